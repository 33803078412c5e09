#!/usr/bin/env bash
# Prints the benchmark figures of a release build: the sample passes beside memcpy.
set -euo pipefail
build=${1:-build-release}
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2)"
"$build/bin/passes_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
