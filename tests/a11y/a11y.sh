#!/usr/bin/env bash
# Sonmara as a screen reader sees it: the AT-SPI tree of the real window under Xvfb, in a
# D-Bus session of its own, read by a11y.py; then the contrast of its captions and glyphs under
# a dark desktop theme. Usage: a11y.sh SONMARA ARTIFACTS
set -euo pipefail
sonmara=$(realpath "$1") artifacts=$(realpath -m "$2") here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artifacts"
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ "${SONMARA_A11Y_SESSION:-}" != 1 ]; then
  SONMARA_A11Y_SESSION=1 exec dbus-run-session -- "$0" "$@" 2>"$artifacts/dbus.log"
fi
work=$(mktemp -d /tmp/sonmara-a11y-XXXXXX)
source "$here/../../scripts/waits.sh"
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; stop_display; rm -rf "$work"; }
trap cleanup EXIT
start_display 1366x768 "$work" || { echo "a11y: no display"; exit 1; }
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
cd "$work"
sox -n -r 44100 -c 2 -b 16 tone.wav synth 2 sine 440 vol 0.5
"$sonmara" tone.wav >"$artifacts/sonmara.log" 2>&1 &
pid=$!
# Debian's python, which has the AT-SPI bindings, whatever python3 comes first on the PATH.
check() {
  /usr/bin/python3 "$here/a11y.py" "$pid" "$@" 2>&1 && return 0
  import -window root "$artifacts/failure.png" 2>/dev/null || true
  exit 1
}
check
kill "$pid"
wait "$pid" 2>/dev/null || true
# Under a dark desktop theme the window keeps its own light colours with dark text.
QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark "$sonmara" tone.wav >"$artifacts/dark.log" 2>&1 &
pid=$!
check --contrast
import -window root "$artifacts/dark-theme.png" 2>/dev/null || true
