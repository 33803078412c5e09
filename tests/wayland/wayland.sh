#!/usr/bin/env bash
# Sonmara under a Wayland compositor (weston, on a virtual X display for its output and seat):
# the window, with the title bar the compositor leaves to it, lies whole on the output, its
# right chart's time axis included; a file dragged onto it from another Wayland client is shown.
# Usage: wayland.sh SONMARA ARTIFACTS DRAG_SOURCE
set -euo pipefail
sonmara=$(realpath "$1") artifacts=$(realpath -m "$2") here=$(cd "$(dirname "$0")" && pwd)
drag_source=$(realpath "$3")
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/sonmara-wayland-XXXXXX)
source "$here/../../scripts/waits.sh"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; stop_display; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "wayland: $*"; cp "$work/screen.png" "$artifacts/failure.png" 2>/dev/null || true; cp "$work/drag.txt" "$artifacts/" 2>/dev/null || true; exit 1; }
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

# A drop between two Wayland clients, through weston's data device: a window that shows nothing
# yet, and a drag source (magenta) with the tone; the pointer moves on weston's output window.
for p in "${pids[@]:1}"; do kill "$p" 2>/dev/null || true; done
QT_QPA_PLATFORM=wayland "$sonmara" >"$artifacts/sonmara-drop.log" 2>&1 &
pids+=($!)
# "x y" of the middle of the pixels of a kind: magenta (the source), teal (the charts), red (a
# waveform: then also their count). Nothing when there are too few.
middle_of() {
  import -window root -depth 8 ppm:"$work/screen.ppm" 2>/dev/null || return 1
  /usr/bin/python3 - "$work/screen.ppm" "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
magic, width, height, top, pixels = data.split(maxsplit=4)
width = int(width)
kinds = {"magenta": lambda r, g, b: r > 240 and g < 20 and b > 240,
         "teal": lambda r, g, b: r < 40 and 100 < g < 150 and 100 < b < 150,
         "red": lambda r, g, b: r > 200 and g < 60 and b < 60}
test = kinds[sys.argv[2]]
xs, ys = [], []
for i in range(0, len(pixels) - 2, 3):
    if test(pixels[i], pixels[i + 1], pixels[i + 2]):
        xs.append(i // 3 % width)
        ys.append(i // 3 // width)
if len(xs) > 500:
    xs.sort(), ys.sort()
    print(xs[len(xs) // 2], ys[len(ys) // 2], len(xs))
PY
}
found() { [ -n "$(middle_of "$1")" ]; }
wait_for 30 "the empty window's charts" found teal || fail "the second window never showed"
sleep 1
# Started once the window is up, so that weston stacks it above the window.
QT_QPA_PLATFORM=wayland "$drag_source" tone.wav >"$work/drag.txt" 2>&1 &
pids+=($!)
wait_for 30 "the drag source on weston's output" found magenta || fail "the drag source never showed"
sleep 1
found red && fail "a waveform before any drop"
read -r sx sy _ < <(middle_of magenta)
read -r tx ty _ < <(middle_of teal)
xdotool mousemove "$sx" "$sy" mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove "$((sx + (tx - sx) * step / 10))" "$((sy + (ty - sy) * step / 10))"
  sleep 0.1
done
xdotool mouseup 1
wait_for 30 "the end of the drag" grep -q "^drop" "$work/drag.txt" || fail "the drag never ended"
grep -q "drop copied" "$work/drag.txt" || fail "the window refused the dropped file"
wait_for 30 "the dropped file's waveform" found red || fail "the dropped file was never shown"
convert "$work/screen.ppm" "$artifacts/dropped.png" 2>/dev/null || true
echo "wayland: a file dragged from another client is shown"
