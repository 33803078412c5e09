#!/usr/bin/env bash
# Sonmara on a desktop with a window manager (openbox) and a 30-pixel top panel (tint2) under
# Xvfb: the window and its title bar lie below the panel, the title bar drags the window, two
# Sonmara processes run side by side in one folder, and the box about a missing file named on
# the command line stands over the shown window, Space after Undo never reaches Exit, its keys
# work through the window manager, and a file dragged onto it from another program is shown.
# Usage: desktop.sh SONMARA ARTIFACTS DRAG_SOURCE
set -euo pipefail
sonmara=$(realpath "$1") artifacts=$(realpath -m "$2") drag_source=$(realpath "$3")
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/sonmara-desktop-XXXXXX)
pids=()
source "$(dirname "$0")/../../scripts/waits.sh"
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  stop_display
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "desktop: $*"; import -window root "$artifacts/failure.png" 2>/dev/null || true; exit 1; }
# The shared wait, failing the test with what never came.
wait_for_or_fail() { wait_for "$@" 2>/dev/null || fail "$2 never came within $1 s"; }

start_display 1280x1024 "$work" || fail "no display"
export QT_QPA_PLATFORM=xcb
cat >"$work/tint2rc" <<'RC'
panel_items = T
panel_position = top center horizontal
panel_size = 100% 30
strut_policy = follow_size
panel_background_id = 0
wm_menu = 0
panel_dock = 0
RC
openbox --sm-disable >"$artifacts/openbox.log" 2>&1 &
wm=$!
pids+=($wm)
# The window manager's mark on the root window, or its end with what it printed.
wm_or_end() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" || ! kill -0 "$wm"; }
wait_for_or_fail 30 "the window manager" wm_or_end
kill -0 "$wm" 2>/dev/null || fail "openbox ended at start: $(cat "$artifacts/openbox.log")"
tint2 -c "$work/tint2rc" >/dev/null 2>&1 &
pids+=($!)
# The first desktop's work area: x y width height.
workarea() { xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g' | cut -d' ' -f1-4; }
below_panel() { read -r _ y _ _ < <(workarea) && [ "${y:-0}" -ge 30 ]; }
wait_for_or_fail 30 "the panel's strut in the work area" below_panel
read -r area_x area_y area_w area_h < <(workarea)

cd "$work"
window_of() { xdotool search --all --pid "$1" --name "Sonmara/Player" 2>/dev/null | head -n 1; }
# The client area's place and size on the screen: X Y WIDTH HEIGHT.
client_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
# The frame's top-left corner on the screen, title bar included: the client's corner less the
# frame's extents that the window manager states.
frame_corner() {
  read -r cx cy _ _ < <(client_geometry "$1")
  xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g' |
    awk -v x="$cx" -v y="$cy" '{ print x - $1, y - $3 }'
}

"$sonmara" >"$artifacts/first.log" 2>&1 &
first=$!; pids+=($first)
wait_for_or_fail 30 "the first Sonmara window" window_of "$first"
win=$(window_of "$first")
sleep 1
import -window root "$artifacts/01-below-panel.png" 2>/dev/null || true
read -r x y < <(frame_corner "$win")
read -r X Y WIDTH HEIGHT < <(client_geometry "$win")
title_height=$((Y - y))
echo "desktop: work area $area_x,$area_y ${area_w}x$area_h; frame at $x,$y; client at $X,$Y"
[ "$y" -ge "$area_y" ] || fail "the title bar starts at y=$y, under the panel (work area from $area_y)"
[ "$x" -ge "$area_x" ] || fail "the frame starts at x=$x, left of the work area"
[ $((Y + HEIGHT)) -le $((area_y + area_h)) ] || fail "the window ends below the work area"

# The title bar drags the window.
grab_x=$((X + WIDTH / 2)) grab_y=$((y + title_height / 2))
xdotool mousemove "$grab_x" "$grab_y" mousedown 1
for step in 1 2 3 4 5; do xdotool mousemove "$((grab_x + step * 20))" "$((grab_y + step * 20))"; sleep 0.05; done
xdotool mouseup 1
moved() { read -r _ now _ _ < <(client_geometry "$win"); [ "$now" -gt $((Y + 50)) ]; }
wait_for_or_fail 10 "a move of the window dragged by its title bar" moved

# A second process in the same folder: both windows stand and answer.
"$sonmara" >"$artifacts/second.log" 2>&1 &
second=$!; pids+=($second)
wait_for_or_fail 30 "the second Sonmara window" window_of "$second"
sleep 1
import -window root "$artifacts/02-two-windows.png" 2>/dev/null || true
kill -0 "$first" 2>/dev/null || fail "the first Sonmara ended when the second started"
# Each window's "Exit", clicked where it stands on the screen.
for p in "$second" "$first"; do
  w=$(window_of "$p")
  xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowraise "$w"
  read -r cx cy cw _ < <(client_geometry "$w")
  xdotool mousemove "$((cx + 713 * cw / 753))" "$((cy + 28 * cw / 753))" click 1
  for _ in $(seq 300); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$p" 2>/dev/null && fail "Sonmara $p did not close within 30 s"
  wait "$p" || fail "Sonmara $p ended with status $?"
done
# A file named on the command line that does not exist: the box stands over the shown window.
"$sonmara" missing.wav >"$artifacts/third.log" 2>&1 &
third=$!; pids+=($third)
box_of() { xdotool search --all --pid "$1" --name "PLAYBACK FILE" 2>/dev/null | head -n 1; }
wait_for_or_fail 30 "the box \"File not found\"" box_of "$third"
box=$(box_of "$third")
main=$(xdotool search --all --onlyvisible --pid "$third" --name "Sonmara/Player" 2>/dev/null | head -n 1)
[ -n "$main" ] || fail "the box came before the main window was on the screen"
transient=$(xprop -id "$box" WM_TRANSIENT_FOR | sed 's/.*# //')
[ "$((transient))" = "$((main))" ] || fail "the box stands over $transient, not the window $main"
sleep 0.5
import -window root "$artifacts/03-file-not-found.png" 2>/dev/null || true
kill "$third"

# By keyboard after a click: Undo goes off when pressed, and Space pressed twice after it never
# reaches Exit; the window still runs.
sox -n -r 44100 -c 2 -b 16 tone.wav synth 1 sine 440 vol 0.5
"$sonmara" tone.wav >"$artifacts/fourth.log" 2>&1 &
fourth=$!; pids+=($fourth)
wait_for_or_fail 30 "the fourth Sonmara window" window_of "$fourth"
w=$(window_of "$fourth")
xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowraise "$w"
read -r cx cy cw _ < <(client_geometry "$w")
click_at() { xdotool mousemove "$((cx + $1 * cw / 753))" "$((cy + $2 * cw / 753))" click 1; }
click_at 341 108 # Normalise
wait_for_or_fail 30 "the working copy of Normalise" test -s temp.wav
sleep 1
click_at 268 260 # Undo
sleep 1
xdotool key space
sleep 1
xdotool key space
sleep 2
kill -0 "$fourth" 2>/dev/null || fail "Space after Undo reached Exit: the window closed"
import -window root "$artifacts/04-after-undo.png" 2>/dev/null || true

# Keys through the window manager: Ctrl+O opens the file dialog and Esc closes it; Ctrl+Q exits.
dialog_of() { xdotool search --all --onlyvisible --pid "$fourth" --name "Playback File" 2>/dev/null | head -n 1; }
xdotool key ctrl+o
wait_for_or_fail 30 "the file dialog of Ctrl+O" dialog_of
xdotool key Escape
wait_for_or_fail 30 "the file dialog's end after Esc" sh -c "! xdotool search --all --onlyvisible --pid $fourth --name 'Playback File'"
xdotool key ctrl+q
wait_for_or_fail 30 "the end of Sonmara after Ctrl+Q" sh -c "! kill -0 $fourth"
wait "$fourth" || fail "Sonmara ended by Ctrl+Q with status $?"

# Files dragged from another program onto a window that shows nothing yet: a wave file is shown,
# its waveform red on the charts' pixels; a folder gets a box.
"$sonmara" >"$artifacts/fifth.log" 2>&1 &
fifth=$!; pids+=($fifth)
wait_for_or_fail 30 "the fifth Sonmara window" window_of "$fifth"
w=$(window_of "$fifth")
# Pixels of the window in the series' red.
red_pixels() {
  import -window "$1" -depth 8 ppm:- 2>/dev/null | python3 -c '
import sys
magic, width, height, top, pixels = sys.stdin.buffer.read().split(maxsplit=4)
print(sum(1 for i in range(0, len(pixels) - 2, 3)
          if pixels[i] > 200 and pixels[i + 1] < 60 and pixels[i + 2] < 60))'
}
[ "$(red_pixels "$w")" -lt 200 ] || fail "the charts were red before any drop"
source_of() { xdotool search --all --onlyvisible --pid "$1" --name "drag source" 2>/dev/null | head -n 1; }
# Drags the files from the drag source, in the screen's lower right corner, to the window's
# middle, as a hand on the mouse does.
drag() {
  "$drag_source" "$@" >"$work/drag.txt" 2>&1 &
  local src=$!
  pids+=($src)
  wait_for_or_fail 30 "the drag source's window" source_of "$src"
  local s; s=$(source_of "$src")
  xdotool windowmove --sync "$s" 1100 860 2>/dev/null || xdotool windowmove "$s" 1100 860
  xdotool windowactivate --sync "$s" 2>/dev/null || xdotool windowraise "$s"
  read -r sx sy sw sh < <(client_geometry "$s")
  read -r tx ty tw th < <(client_geometry "$w")
  local fx=$((sx + sw / 2)) fy=$((sy + sh / 2)) gx=$((tx + tw / 2)) gy=$((ty + th / 2))
  xdotool mousemove "$fx" "$fy" mousedown 1
  for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove "$((fx + (gx - fx) * step / 10))" "$((fy + (gy - fy) * step / 10))"
    sleep 0.1
  done
  xdotool mouseup 1
  wait_for_or_fail 30 "the end of the drag" grep -q "^drop" "$work/drag.txt"
}
drag tone.wav
grep -q "drop copied" "$work/drag.txt" || fail "the window refused the dropped wave file"
shows_waveform() { [ "$(red_pixels "$w")" -gt 1000 ]; }
wait_for_or_fail 30 "the dropped file's waveform on the charts" shows_waveform
import -window root "$artifacts/05-dropped.png" 2>/dev/null || true
mkdir -p folder
drag folder
box_over() { xdotool search --all --onlyvisible --pid "$fifth" --name "PLAYBACK FILE" 2>/dev/null | grep -q .; }
wait_for_or_fail 30 "the box about a dropped folder" box_over

echo "desktop: the window lies below the panel, drags by its title bar, runs twice, keeps the focus by Undo, answers its keys, and takes a dropped file"
