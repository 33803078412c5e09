#!/usr/bin/env bash
# Sonmara under a Wayland compositor (weston, on a virtual X display for its output and seat):
# the window, with the title bar the compositor leaves to it, lies whole on the output, its
# right chart's time axis included. Usage: wayland.sh SONMARA ARTIFACTS
set -euo pipefail
sonmara=$(realpath "$1") artifacts=$(realpath -m "$2") here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/sonmara-wayland-XXXXXX)
source "$here/../../scripts/waits.sh"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; stop_display; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "wayland: $*"; cp "$work/screen.png" "$artifacts/failure.png" 2>/dev/null || true; exit 1; }
start_display 1366x768 "$work" || fail "no display"
export XDG_RUNTIME_DIR="$work/xdg" WAYLAND_DISPLAY=wl-sonmara
mkdir -m 700 "$XDG_RUNTIME_DIR"
weston --backend=x11-backend.so --width=1366 --height=768 --socket="$WAYLAND_DISPLAY" \
  --idle-time=0 --no-config --use-pixman >"$artifacts/weston.log" 2>&1 &
pids+=($!)
wait_for 30 "weston answering its clients" weston-info || fail "weston never answered"
cd "$work"
sox -n -r 44100 -c 2 -b 16 tone.wav synth 2 sine 440 vol 0.5
QT_QPA_PLATFORM=wayland "$sonmara" tone.wav >"$artifacts/sonmara.log" 2>&1 &
pids+=($!)
# Rows of the output that show the window: its greys (red, green and blue alike) and its charts'
# teal; weston's own background is a brownish grey. Prints "first last" of the rows with many
# such pixels, and the count of such pixels in the output's last row.
window_rows() {
  import -window root -depth 8 ppm:"$work/screen.ppm" 2>/dev/null || return 1
  convert "$work/screen.ppm" "$work/screen.png"
  /usr/bin/python3 - "$work/screen.ppm" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
magic, width, height, top, pixels = data.split(maxsplit=4)
width, height = int(width), int(height)
def ours(r, g, b):
    return (r == g == b and r >= 150) or (g == b and g > r + 30)
counts = []
for y in range(height):
    row = pixels[y * width * 3:(y + 1) * width * 3]
    counts.append(sum(ours(row[i], row[i + 1], row[i + 2]) for i in range(0, len(row), 3)))
rows = [y for y, n in enumerate(counts) if n >= 300]
print(rows[0] if rows else -1, rows[-1] if rows else -1, counts[-1])
PY
}
shown() { read -r first _ _ < <(window_rows) && [ "$first" -ge 0 ]; }
wait_for 30 "the window on weston's output" shown || fail "the window never showed: $(cat "$artifacts/sonmara.log")"
sleep 1
read -r first last bottom < <(window_rows)
cp "$work/screen.png" "$artifacts/weston.png"
echo "wayland: the window spans rows $first to $last of 768; $bottom of its pixels in the last row"
[ "$bottom" -lt 10 ] || fail "the window runs past the output's bottom ($bottom of its pixels in the last row)"
[ $((last - first)) -gt 500 ] || fail "the window shows only rows $first to $last"
