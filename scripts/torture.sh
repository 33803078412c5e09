#!/usr/bin/env bash
# Kills the editing commands with SIGKILL at random moments and checks what a kill may leave:
# the chosen file untouched, the working copy the old or the new file whole, a saved file whole
# or absent (never both it and the working copy gone), and a new start in the same folder that
# works and leaves no temporary behind.
# Usage: torture.sh DRIVE [KILLS=100] [SEED=1] [MEGABYTES=40]
set -euo pipefail
drive=$(realpath "$1") kills=${2:-100} seed=${3:-1} megabytes=${4:-40}
work=$(mktemp -d /tmp/sonmara-torture.XXXXXX)
shm=$(mktemp -d /dev/shm/sonmara-torture.XXXXXX)
trap 'rm -rf "$work" "$shm"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"
RANDOM=$seed

# A stereo 16-bit file of the given size, with a header of sizes that match.
python3 - "$work/master.wav" "$megabytes" <<'PY'
import struct, sys, random
path, mb = sys.argv[1], int(sys.argv[2])
frames = mb * 1024 * 1024 // 4
rng = random.Random(7)
block = bytes(rng.getrandbits(8) for _ in range(1 << 16))
data = (block * (frames * 4 // len(block) + 1))[: frames * 4]
header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 1, 2,
                     44100, 44100 * 4, 4, 16, b"data", len(data))
open(path, "wb").write(header + data)
PY

mapfile -t commands < <("$drive" --list 2>/dev/null | awk '{print $1}')
[ ${#commands[@]} -gt 0 ] || { echo "torture: $drive lists no edit commands" >&2; exit 1; }
commands+=(save save-across)
declare -A result duration
fail() { echo "torture: $*" >&2; exit 1; }

# A fresh folder for one run: the chosen file, and for Save the working copy it moves.
prepare() {
  local dir=$1 command=$2
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$work/master.wav" "$dir/a.wav"
  if [[ $command == save* ]]; then cp "$work/normalised.wav" "$dir/temp.wav"; fi
  rm -f "$shm"/*
}
target_of() { [ "$1" = save-across ] && echo "$shm/saved.wav" || echo saved.wav; }
verb_of() { [[ $1 == save* ]] && echo save || echo "$1"; }

# Unkilled runs: each command's result and how long it takes.
prepare "$work/clean" normalise
(cd "$work/clean" && "$drive" normalise) || fail "normalise does not run"
cp "$work/clean/temp.wav" "$work/normalised.wav"
for command in "${commands[@]}"; do
  prepare "$work/clean" "$command"
  start=$(date +%s%N)
  (cd "$work/clean" && "$drive" "$(verb_of "$command")" "$(target_of "$command")") ||
    fail "$command does not run"
  duration[$command]=$(( ($(date +%s%N) - start) / 1000000 ))
  if [[ $command == save* ]]; then
    result[$command]=$(cd "$work/clean" && sha256sum < "$(target_of "$command")")
  else
    result[$command]=$(sha256sum < "$work/clean/temp.wav")
  fi
done
master=$(sha256sum < "$work/master.wav")
normalised=$(sha256sum < "$work/normalised.wav")

sum_of() { [ -f "$1" ] && sha256sum < "$1" || echo absent; }
for ((i = 1; i <= kills; i++)); do
  command=${commands[RANDOM % ${#commands[@]}]}
  dir="$work/run"
  prepare "$dir" "$command"
  target=$(target_of "$command")
  delay=$(( RANDOM % (duration[$command] + 1) ))
  (cd "$dir" && exec "$drive" "$(verb_of "$command")" "$target" 2>/dev/null) &
  pid=$!
  sleep "$(printf '0.%03d' "$delay")"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  cd "$dir"
  [ "$(sum_of a.wav)" = "$master" ] || fail "run $i ($command at ${delay} ms): the chosen file changed"
  copy=$(sum_of temp.wav)
  if [[ $command == save* ]]; then
    saved=$(sum_of "$target")
    [ "$saved" = absent ] || [ "$saved" = "${result[$command]}" ] ||
      fail "run $i ($command at ${delay} ms): the saved file is not whole"
    [ "$copy" = absent ] || [ "$copy" = "$normalised" ] ||
      fail "run $i ($command at ${delay} ms): the working copy is not whole"
    [ "$saved" != absent ] || [ "$copy" != absent ] ||
      fail "run $i ($command at ${delay} ms): both the working copy and the saved file are gone"
  else
    [ "$copy" = absent ] || [ "$copy" = "${result[$command]}" ] ||
      fail "run $i ($command at ${delay} ms): the working copy is neither the old nor the new"
  fi
  # A new start in the same folder: the command works and no temporary stays.
  prepare_again=$command
  [[ $command == save* ]] && { rm -f "$target"; cp "$work/normalised.wav" temp.wav; }
  "$drive" "$(verb_of "$prepare_again")" "$target" 2>/dev/null ||
    fail "run $i ($command at ${delay} ms): the next start fails"
  left=$(find . "$shm" -name '*.partial' | wc -l)
  [ "$left" -eq 0 ] || fail "run $i ($command at ${delay} ms): a temporary stays behind"
  cd "$work"
  echo "run $i: $command killed at ${delay} ms of ${duration[$command]}: whole"
done
echo "torture: $kills kills, every file whole"
