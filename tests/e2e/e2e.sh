#!/usr/bin/env bash
# Drives the real Sonmara window under Xvfb as a person would: records a tone played into the
# test sound server, plays it, selects, deletes, normalises, adds reverb, saves and undoes.
# Usage: e2e.sh SONMARA SFCHECK ARTIFACTS   (PULSE_SERVER must name the test sound server)
set -euo pipefail
sonmara=$(realpath "$1") sfcheck=$(realpath "$2") artifacts=$(realpath -m "$3")
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/sonmara-e2e-XXXXXX)
source "$(dirname "$0")/../../scripts/waits.sh"
app="" xvfb_pid="" other=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "${loop:-}" ] && pactl unload-module "$loop" 2>/dev/null
  [ -n "$other" ] && pactl unload-module "$other" 2>/dev/null || true
  stop_display; rm -rf "$work"
}
trap cleanup EXIT
start_display 1024x768 "$work" || { echo "e2e: no display"; exit 1; }
export QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config"

fail() { echo "e2e: $*"; shot failure; exit 1; }
shot() { import -window root "$artifacts/$1.png" 2>/dev/null || true; }
# Design coordinates of the form, scaled as the window is fitted to 1024 pixels.
click() { xdotool mousemove "$(($1 * 1024 / 753))" "$(($2 * 1024 / 753))" click 1; sleep "${3:-0.6}"; }
type_name() { sleep 2; xdotool type --delay 60 "$1"; sleep 1; xdotool key Return; sleep 1; }
header_sizes() { od -An -tu4 -j4 -N4 "$1" | tr -d ' '; od -An -tu4 -j40 -N4 "$1" | tr -d ' '; }

cd "$work"
sox -n -r 44100 -c 1 -b 16 tone.wav synth 8 sine 500 vol 0.5
"$sonmara" >"$artifacts/sonmara.log" 2>&1 &
app=$!
wait_for 30 "the Sonmara window" xdotool search --name "Sonmara/Player" || fail "no window"
sleep 1
shot 01-start

# Format: mono, 8 bit, 22050 samples per second.
click 30 32; click 94 32; click 158 56
# "Record Filename": a new name, typed as a full path.
click 147 132
type_name "$work/take"
paplay tone.wav &
player=$!
sleep 0.5
click 391 31 3.2        # Record, about three seconds
shot 02-recording
click 362 31 1.5        # Stop: the recording is drawn
wait "$player" || true
shot 03-recorded
[ -f take.wav ] || fail "no record file"
read -r info < <("$sfcheck" take.wav)
set -- $info
[ "$1 $2 $3" = "1 22050 8" ] || fail "record file format: $info"
[ "$4" -ge $((22050 * 2)) ] && [ "$4" -le $((22050 * 5)) ] || fail "record length: $4 frames"
sizes=$(header_sizes take.wav | xargs)
length=$(stat -c %s take.wav)
[ "$sizes" = "$((length - 8)) $((length - 44))" ] || fail "header sizes $sizes for $length bytes"
freq=$(sox take.wav -n stat -freq 2>&1 | awk '/Rough   frequency/ {print $3}')
[ "${freq:-0}" -ge 440 ] && [ "${freq:-0}" -le 560 ] || fail "recorded tone at ${freq:-?} Hz"

# Play, while the sink's monitor is recorded: the same tone comes back, at real-time pace.
parec --device=sonmara_sink.monitor --format=s16le --rate=22050 --channels=1 > played.raw &
monitor=$!
sleep 0.3
click 334 31 1.5        # Play: the cursor crosses the chart
shot 04-playing
sleep 3
kill "$monitor"; wait "$monitor" 2>/dev/null || true
raw="-t raw -r 22050 -e signed -b 16 -c 1"
sox $raw played.raw heard.wav silence 1 0.02 5% reverse silence 1 0.02 5% reverse
heard=$(sox --i -D heard.wav)
recorded=$(sox --i -D take.wav)
awk -v h="$heard" -v r="$recorded" 'BEGIN { exit !(h > r * 0.8 && h < r + 0.4) }' ||
  fail "played ${heard}s of a ${recorded}s recording"
echo "e2e: heard ${heard}s of the ${recorded}s recording played back"
freq=$(sox heard.wav -n stat -freq 2>&1 | awk '/Rough   frequency/ {print $3}')
[ "${freq:-0}" -ge 440 ] && [ "${freq:-0}" -le 560 ] || fail "played tone at ${freq:-?} Hz"
# Drag across the middle of the (mono, double-height) chart, then Delete.
y=330
xdotool mousemove $((250 * 1024 / 753)) $((y * 1024 / 753)) mousedown 1
for x in 300 350 400 450 500; do xdotool mousemove $((x * 1024 / 753)) $((y * 1024 / 753)); sleep 0.05; done
xdotool mouseup 1
sleep 0.5
shot 05-selected
click 204 236 1.5       # Delete
[ -f temp.wav ] || fail "Delete wrote no working copy"
[ "$(stat -c %s temp.wav)" -lt "$length" ] || fail "Delete did not shorten the copy"
cmp -s take.wav temp.wav && fail "the chosen file was changed"
click 341 108 1.5       # Normalise
# The larger of the two extremes reaches the target, 120 of 128.
peak=$(sox temp.wav -n stat 2>&1 | awk '/(Maximum|Minimum) amplitude/ {v = $3 < 0 ? -$3 : $3; if (v > p) p = v} END {print p}')
awk -v p="$peak" 'BEGIN { exit !(p > 0.9 && p < 0.96) }' || fail "normalised peak $peak"
# Preset "Short Echo" (the seventh item), then Add Reverb.
click 628 218 0.8
xdotool key Home Down Down Down Down Down Down Return
sleep 0.5
click 459 218 2
shot 06-reverb
before_save=$(md5sum < temp.wav)
click 268 236           # Save as a new name
type_name "$work/final"
[ -f final.wav ] || fail "Save wrote nothing"
[ "$(md5sum < final.wav)" = "$before_save" ] || fail "saved file differs from the working copy"
[ -f temp.wav ] && fail "Save left the working copy"
click 341 108 1.5       # one more edit, then Undo returns to the saved file
click 268 260 1.5
shot 07-undone
read -r info < <("$sfcheck" final.wav)
set -- $info
[ "$1 $2 $3" = "1 22050 8" ] || fail "saved file format: $info"
sox final.wav -n stat >/dev/null 2>&1 || fail "sox cannot read the saved file"
[ "$(sox --i -s final.wav)" = "$4" ] || fail "sox and libsndfile disagree on the length"
[ "$(md5sum < final.wav)" = "$before_save" ] || fail "Undo or the next edit changed the saved file"
click 714 28 1          # Exit
wait_for 30 "the end of Sonmara after Exit" sh -c "! kill -0 $app" || fail "Exit did not close Sonmara"
wait "$app"; status=$?
app=""
[ "$status" = 0 ] || fail "exit code $status"

# Killed in the middle of a recording: every delivered buffer is on disk behind the header.
"$sonmara" >>"$artifacts/sonmara.log" 2>&1 &
app=$!
wait_for 30 "the second Sonmara window" xdotool search --pid "$app" --name "Sonmara/Player" ||
  fail "no window"
sleep 1
click 147 132
type_name "$work/killed"
click 391 31 0.5
# Killed once the take has reached the disk: on a busy machine its start may take seconds.
wait_for 60 "the killed take's first buffer on disk" \
  sh -c '[ "$(stat -c %s killed.wav 2>/dev/null || echo 0)" -gt 44 ]' ||
  fail "the take into killed.wav never wrote a buffer"
sleep 1
kill -9 "$app"; wait "$app" 2>/dev/null || true
app=""
killed=$(stat -c %s killed.wav)
[ "$killed" -gt 44 ] && [ $(((killed - 44) % 4096)) = 0 ] ||
  fail "killed recording holds $killed bytes, not whole 4096-byte buffers"

# A second input with a tone of its own: chosen in the Input list, it is what a take records, and
# the next start records from it again.
other=$(pactl load-module module-null-sink sink_name=sonmara_other rate=44100 \
  sink_properties=device.description=Other)
# Small blocks from its monitor, as the server's own sink gives: a low-latency client, a capture.
loop=$(pactl load-module module-loopback source=sonmara_other.monitor sink=sonmara_loop \
  latency_msec=20)
timeout 1 parec -d sonmara_other.monitor >/dev/null 2>&1 || true
sox -n -r 44100 -c 1 -b 16 high.wav synth 30 sine 1000 vol 0.5
paplay -d sonmara_other high.wav &
high=$!
take_from_other() {
  "$sonmara" >>"$artifacts/sonmara.log" 2>&1 &
  app=$!
  wait_for 30 "a Sonmara window" xdotool search --pid "$app" --name "Sonmara/Player" ||
    fail "no window"
  sleep 1
  if [ "$1" = choose ]; then
    click 464 252 1       # the Input list opens, made afresh; the last item is the new input
    xdotool key End Return
    sleep 0.5
    shot 08-input-chosen
  fi
  click 147 132
  type_name "$work/$2"
  click 391 31 3.2
  click 362 31 1.5
  click 714 28 1
  wait_for 30 "the end of Sonmara after Exit" sh -c "! kill -0 $app" || fail "Exit did not close"
  app=""
  freq=$(sox "$2.wav" -n remix 1 stat -freq 2>&1 | awk '/Rough   frequency/ {print $3}')
  [ "${freq:-0}" -ge 900 ] && [ "${freq:-0}" -le 1100 ] ||
    fail "$2.wav holds a tone at ${freq:-?} Hz, not the chosen input's 1000 Hz"
}
take_from_other choose chosen
grep -qx "input.id=pulse:sonmara_other.monitor" "$XDG_CONFIG_HOME/sonmara/settings" ||
  fail "the choice was not stored"
take_from_other keep remembered
kill "$high" 2>/dev/null || true
pactl unload-module "$loop"; pactl unload-module "$other"; loop="" other=""
echo "e2e: passed"
