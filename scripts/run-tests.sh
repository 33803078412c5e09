#!/usr/bin/env bash
# Runs the whole suite headless: the format and static checks, the unit and window tests on Qt's
# offscreen platform, the audio tests against a private PulseAudio null sink, then the suite
# built with ASan and UBSan, the end-to-end journey of the real window included, and the threaded
# tests built with ThreadSanitizer.
#   run-tests.sh               the whole suite (make test), from built trees
#   run-tests.sh --quick       the plain build's tests without the slow ones (make check)
#   run-tests.sh --tsan-tests  prints the ThreadSanitizer tests, which the Makefile builds
set -euo pipefail
# The capture, recording, playback and pass tests: the ones that run threads.
tsan_tests="audioin_test recording_test passes_reference_test playback_audio_test"
if [ "${1:-}" = --tsan-tests ]; then echo "$tsan_tests"; exit 0; fi
mode=${1:-full}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/sonmara-test.XXXXXX)
cleanup() { "$top/scripts/audio-server.sh" stop "$work/pulse" || true; rm -rf "$work"; }
trap cleanup EXIT
export PULSE_SERVER=$("$top/scripts/audio-server.sh" start "$work/pulse")
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/xdg"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
jobs=$(nproc)
if [ "$mode" = --quick ]; then
  ctest --test-dir "$top/build" --output-on-failure -j "$jobs" -LE slow
  exit 0
fi
"$top/scripts/check-style.sh" "$top/build"
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"
if [ "${SONMARA_SKIP_SANITIZERS:-}" != 1 ]; then
  export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs" -LE slow
  # The whole window's life under the sanitizers: the end-to-end journey, Exit included.
  ctest --test-dir "$top/build-asan" --output-on-failure -R '^e2e$'
  # Races: the capture, recording, playback and pass tests under ThreadSanitizer. The capture
  # threads run with the paced simulated device; the real-device tone test is left out here, as
  # its player, started from a thread of an instrumented process, is not heard in time.
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tests/tsan.supp"
  for t in $tsan_tests; do
    echo "ThreadSanitizer: $t"
    "$top/build-tsan/bin/$t" --gtest_filter='-*RealDevice*' --gtest_brief=1
  done
fi
