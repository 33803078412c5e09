#!/usr/bin/env bash
# Runs the whole suite headless: the format and static checks, the unit and window tests on Qt's offscreen platform, the audio
# tests against a private PulseAudio null sink, then the suite built with ASan and UBSan, the
# end-to-end journey of the real window included.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/sonmara-test.XXXXXX)
cleanup() { "$top/scripts/audio-server.sh" stop "$work/pulse" || true; rm -rf "$work"; }
trap cleanup EXIT
export PULSE_SERVER=$("$top/scripts/audio-server.sh" start "$work/pulse")
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/xdg"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
jobs=$(nproc)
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
  # The list is the Makefile's (TSAN_TESTS), which builds them.
  for t in ${TSAN_TESTS:?run through make test, which names the ThreadSanitizer tests}; do
    echo "ThreadSanitizer: $t"
    "$top/build-tsan/bin/$t" --gtest_filter='-*RealDevice*' --gtest_brief=1
  done
fi
