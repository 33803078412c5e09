#!/usr/bin/env bash
# Drives the real window under Xvfb with the test sound server for a long time: record, stop,
# play, zoom, each edit, Save, Undo and new record files in a random but seeded order. After each
# step every wave file must be readable (libsndfile) with header sizes that agree with its length;
# at the end the process's resident memory and open files must not have grown beyond their level
# after the first round.
# Usage: soak.sh SONMARA SFCHECK [MINUTES=20] [SEED=1]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sonmara=$(realpath "$1") sfcheck=$(realpath "$2") minutes=${3:-20} seed=${4:-1}
work=$(mktemp -d /tmp/sonmara-soak.XXXXXX)
app="" xvfb_pid="" server=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  stop_display
  [ -n "$server" ] && "$top/scripts/audio-server.sh" stop "$work/pulse" >/dev/null 2>&1
  rm -rf "$work"
}
source "$top/scripts/waits.sh"
trap cleanup EXIT
if [ -z "${PULSE_SERVER:-}" ]; then
  PULSE_SERVER=$("$top/scripts/audio-server.sh" start "$work/pulse") && server=1
  export PULSE_SERVER
fi
start_display 1024x768 "$work" || { echo "soak: no display" >&2; exit 1; }
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"

fail() {
  echo "soak: step $step ($action): $*" >&2
  [ -s "$work/sonmara.log" ] && sed 's/^/soak: sonmara: /' "$work/sonmara.log" >&2
  exit 1
}
click() { xdotool mousemove "$(($1 * 1024 / 753))" "$(($2 * 1024 / 753))" click 1; sleep "${3:-0.6}"; }
type_name() { sleep 1; xdotool type --delay 10 "$1"; xdotool key Return; sleep 1; }
drag() {
  local y=$(($3 * 1024 / 753))
  xdotool mousemove $(($1 * 1024 / 753)) "$y" mousedown 1
  for x in $(seq "$1" 40 "$2"); do xdotool mousemove $((x * 1024 / 753)) "$y"; sleep 0.03; done
  xdotool mouseup 1; sleep 0.4
}
# Answers any of the window's boxes with its default button, and says which.
answer_boxes() {
  for caption in REVERB "SAVE FILE" "FILE ERROR" "FORMAT ERROR" "RECORD FILE" FILENAME \
                 "PLAYBACK FILE" "NO FILENAME"; do
    if xdotool search --name "^$caption\$" >/dev/null 2>&1; then
      echo "soak: step $step ($action): box $caption"
      xdotool key Return; sleep 0.5
    fi
  done
}
check_files() {
  for f in "$work"/*.wav; do
    [ -e "$f" ] || continue
    "$sfcheck" "$f" >/dev/null 2>&1 || fail "libsndfile cannot read $(basename "$f")"
    local length riff data
    length=$(stat -c %s "$f")
    riff=$(od -An -tu4 -j4 -N4 "$f" | tr -d ' ')
    data=$(od -An -tu4 -j40 -N4 "$f" | tr -d ' ')
    [ "$riff" = $((length - 8)) ] && [ "$data" = $((length - 44)) ] ||
      fail "$(basename "$f"): header sizes $riff $data for $length bytes"
  done
}
usage() { echo "$(awk '/VmRSS/ {print $2}' "/proc/$app/status") $(ls "/proc/$app/fd" | wc -l)"; }
# Usage of the idle window: Stop pressed (a zoom's playback or a recording ends), no box open,
# and the open files unchanged for two seconds (a stream closes on a thread of its own), within
# 30 seconds.
idle_usage() {
  click 362 31 0.5
  answer_boxes
  local before now stable=0
  before=$(ls "/proc/$app/fd" | wc -l)
  for _ in $(seq 60); do
    sleep 0.5
    now=$(ls "/proc/$app/fd" | wc -l)
    if [ "$now" = "$before" ]; then stable=$((stable + 1)); else stable=0; fi
    before=$now
    [ $stable -ge 4 ] && { usage; return; }
  done
  fail "the window's open files did not settle within 30 s"
}

cd "$work"
"$sonmara" >"$work/sonmara.log" 2>&1 &
app=$!
wait_for 30 "the Sonmara window" xdotool search --name "Sonmara/Player" ||
  { echo "soak: no window" >&2; exit 1; }
sleep 1
RANDOM=$seed
# The edit commands as the program lists them: key, band or whole, and where its button is.
edits=() && declare -A edit_needs edit_x edit_y
while read -r key needs x y; do
  edits+=("$key") && edit_needs[$key]=$needs edit_x[$key]=$x edit_y[$key]=$y
done < <("$(dirname "$sonmara")/torture_drive" --list 2>/dev/null)
[ ${#edits[@]} -gt 0 ] || { echo "soak: no edit commands listed" >&2; exit 1; }
actions=(record play zoom "${edits[@]}" save undo)
step=0 records=0 saves=0 first="" end=$((SECONDS + minutes * 60))
while [ $SECONDS -lt $end ] || [ -z "$first" ]; do
  step=$((step + 1))
  # The first round takes every action once, in order; then a seeded random one each step.
  if [ $step -le ${#actions[@]} ]; then action=${actions[step - 1]}; else action=${actions[RANDOM % ${#actions[@]}]}; fi
  case $action in
    record) records=$((records + 1)); click 147 132; type_name "$work/take$records"
            click 391 31 "$((1 + RANDOM % 2))"; click 362 31 1.5 ;;
    play)   click 334 31 "$((1 + RANDOM % 2))"; click 362 31 1 ;;
    zoom)   drag 200 $((300 + RANDOM % 300)) 330; click 117 236 1.2; click 117 260 0.8 ;;
    save)   saves=$((saves + 1)); click 268 236; type_name "$work/saved$saves" ;;
    undo)   click 268 260 1.5 ;;
    *)      [ "${edit_needs[$action]}" = band ] && drag 250 $((300 + RANDOM % 200)) 330
            click "${edit_x[$action]}" "${edit_y[$action]}" 2 ;;
  esac
  answer_boxes
  kill -0 "$app" 2>/dev/null || fail "Sonmara is gone"
  check_files
  [ $step -eq ${#actions[@]} ] && first=$(idle_usage) &&
    echo "soak: after the first round, idle: rss_kb fds = $first"
done
last=$(idle_usage)
echo "soak: $step steps in $minutes min (seed $seed); rss_kb fds first round = $first, at the end = $last"
read -r rss0 fds0 <<<"$first"
read -r rss1 fds1 <<<"$last"
[ "$fds1" -le "$fds0" ] || fail "open files grew from $fds0 to $fds1"
[ "$rss1" -le $((rss0 + rss0 / 5 + 20480)) ] || fail "resident memory grew from $rss0 to $rss1 kB"
echo "soak: passed"
