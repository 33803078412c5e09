#!/usr/bin/env bash
# Prints Sonmara's benchmark table from one run: showing and editing files through the main
# window's handlers, beside a plain copy of the same bytes (dd bs=4M, the floor; cp printed too)
# and beside sox; the sample passes beside memcpy; the recording, playback and drawing handlers.
# Each row: name median min max unit, then ref=<reference> ratio=N.NN.
set -euo pipefail
build=$(realpath "${1:-build-release}")
top=$(cd "$(dirname "$0")/.." && pwd)
bench="$build/bin/command_bench"
edits=$("$bench" --list 2>/dev/null | awk '{print $1}')
runs=${BENCH_RUNS:-3}
work=$(mktemp -d /tmp/sonmara-bench-XXXXXX)
busy=""
show10="" steady10=""
# The busy loop of the long recording must not outlive a run that stops early.
servers=""
pipewire=""
trap '[ -n "$busy" ] && kill "$busy" 2>/dev/null; [ -n "$servers" ] && "$top/scripts/audio-server.sh" stop "$servers"; [ -n "$pipewire" ] && "$top/scripts/pipewire-server.sh" stop "$pipewire"; rm -rf "$work"' EXIT
cd "$work"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/xdg"
mkdir -p xdg && chmod 700 xdg

echo "machine: $(nproc) cores,$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2), $(free -g | awk '/Mem:/ {print $2}') GiB"
echo "runs per figure: $runs (median, min, max)"
printf '%-34s %10s %10s %10s %-5s %s\n' name median min max unit "reference and ratio"

now() { date +%s.%N; }
# Prints "median min max" of the numbers on standard input.
stats() { sort -g | awk '{v[NR]=$1} END {m = NR % 2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2; printf "%.6f %.6f %.6f", m, v[1], v[NR]}'; }
# Times a shell command, runs times, in seconds.
time_cmd() { for _ in $(seq "$runs"); do s=$(now); eval "$1" >/dev/null 2>&1; e=$(now); echo "$e - $s" | bc -l; done | stats; }
# Runs command_bench, runs times; its own figure (seconds) each time.
time_bench() { for _ in $(seq "$runs"); do settle; "$bench" "$@" 2>/dev/null | awk '{print $1}'; done | stats; }
# Every timed copy or edit starts alike: no earlier output left, and nothing waiting to be
# written back, which would slow the writes of whichever run came next.
settle() { rm -f copy.wav temp.wav out.wav; sync; }
# The file's pages out of the page cache, and only the file's: the program's own stay, as they
# would for a user editing a file not read lately.
drop_file() { sync; dd if="$1" iflag=nocache count=0 status=none; }
# Seconds of a copy of the file by dd into a new file; "cold" drops the file's pages first.
time_dd() { for _ in $(seq "$runs"); do settle; [ "${2:-}" = cold ] && drop_file "$1"; s=$(now); dd if="$1" of=copy.wav bs=4M 2>/dev/null; e=$(now); echo "$e - $s" | bc -l; done | stats; }
peak_kb() { "$bench" "$@" 2>/dev/null | awk '{print $2}'; }
drop_caches() { sync; echo 3 > /proc/sys/vm/drop_caches 2>/dev/null; }
row() { # name "median min max" unit refname refmedian
  read -r med min max <<<"$2"
  local ratio=""
  [ -n "${5:-}" ] && ratio=$(echo "$med / $5" | bc -l | awk '{printf($1 < 0.01 ? "ratio=%.4f" : "ratio=%.2f", $1)}')
  printf '%-34s %10.6f %10.6f %10.6f %-5s ref=%s %s\n' "$1" "$med" "$min" "$max" "$3" "${4:--}" "$ratio"
}
median() { echo "$1" | awk '{print $1}'; }

# BENCH_LARGE=1 adds a file of the format's whole 4 GiB (4,294,966,476 bytes; about 17 GB free).
sizes=${BENCH_SIZES:-10 200 1500}
[ "${BENCH_LARGE:-}" = 1 ] && sizes="$sizes 4096"
for size in $sizes; do
  seconds=$(echo "$size * 1000000 / 176400" | bc)
  [ "$size" = 4096 ] && seconds=$(echo "scale=6; 1073741608 / 44100" | bc)
  need=$((size * 4 + 64))
  free_mb=$(df -Pm "$work" | awk 'NR==2 {print $4}')
  if [ "$free_mb" -lt "$need" ]; then echo "skipped ${size}MB: needs ${need} MB free, ${free_mb} MB here"; continue; fi
  "$bench" generate "in$size.wav" "$seconds"
  f="in$size.wav"
  header=$(time_bench header "$f")
  row "header-read-${size}MB" "$header" s
  warm=$(time_bench show "$f")
  row "show-warm-${size}MB" "$warm" s header-read "$(median "$header")"
  [ "$size" = 10 ] && show10=$(median "$warm")
  # Beside the 10 MB figure only where this run measured it.
  [ "$size" != 10 ] && [ -n "$show10" ] && row "show-warm-${size}MB-vs-10MB" "$warm" s show-warm-10MB "$show10"
  # The same, in a window that has shown a file already: no first-use costs of the process.
  steady=$(time_bench show-steady "$f")
  [ "$size" = 10 ] && steady10=$(median "$steady")
  if [ -n "$steady10" ]; then row "show-steady-${size}MB" "$steady" s show-steady-10MB "$steady10"
  else row "show-steady-${size}MB" "$steady" s; fi
  if drop_caches; then
    cold=$(for _ in $(seq "$runs"); do drop_caches; "$bench" show "$f" 2>/dev/null | awk '{print $1}'; done | stats)
    row "show-cold-${size}MB" "$cold" s show-warm "$(median "$warm")"
  else
    echo "skipped show-cold-${size}MB: cannot drop the page cache here"
  fi
  cat "$f" >/dev/null
  # One copy untimed: the first large write after the file was made ran several times slower
  # here than each one after it (2.0 s against 0.25 s for 1.5 GB).
  settle; dd if="$f" of=copy.wav bs=4M 2>/dev/null
  dd=$(time_dd "$f")
  row "copy-dd-${size}MB" "$dd" s
  # The read pass an edit that measures first adds: the file read once from the cache, by dd.
  read=$(time_cmd "dd if=$f of=/dev/null bs=4M")
  row "read-dd-${size}MB" "$read" s
  row "copy-cp-${size}MB" "$(time_cmd "cp $f copy.wav")" s copy-dd "$(median "$dd")"
  rm -f copy.wav
  # An edit's own input and output alone: the file streamed unchanged through the edit's block
  # into a new file that replaces the working copy.
  stream=$(time_bench stream-copy "$f")
  rm -f temp.wav
  row "copy-stream-${size}MB" "$stream" s copy-dd "$(median "$dd")"
  # The memory of a window that shows the file: what an edit's peak is measured above.
  idle_kb=$(peak_kb show "$f")
  printf '%-34s %10d %10d %10d %-5s ref=-\n' "peak-memory-show-${size}MB" "$idle_kb" "$idle_kb" "$idle_kb" kB
  cold_dd=$(time_dd "$f" cold)
  row "copy-dd-cold-${size}MB" "$cold_dd" s
  # Sox's nearest equivalents; the middle half is 1/4 to 3/4 of the file's length.
  q=$(echo "$seconds / 4" | bc -l); h=$(echo "$seconds / 2" | bc -l)
  qh=$(echo "$q + $h" | bc -l)
  declare -A sox=(
    [normalise]="sox $f out.wav norm"
    [reverb]="sox $f out.wav echo 1 1 300 0.3"
    [delete]="sox $f out.wav trim 0 =$q =$qh"
    [clear]="sox '|sox $f -p trim 0 $q' '|sox $f -p trim 0 $h vol 0' '|sox $f -p trim $qh' out.wav"
  )
  for cmd in $edits; do
    t=$(time_bench "$cmd" "$f")
    row "$cmd-${size}MB" "$t" s copy-dd "$(median "$dd")"
    if [ -n "${sox[$cmd]:-}" ]; then
      s=$(time_cmd "${sox[$cmd]}")
      row "$cmd-${size}MB-vs-sox" "$t" s "sox($cmd)=$(median "$s" | xargs printf '%.3f')" "$(median "$s")"
    fi
    if [ "$cmd" = normalise ] || [ "$cmd" = reverb ]; then
      row "$cmd-${size}MB-vs-dd-and-read" "$t" s copy-dd+read-dd "$(echo "$(median "$dd") + $(median "$read")" | bc -l)"
    fi
    c=$(for _ in $(seq "$runs"); do settle; drop_file "$f"; "$bench" "$cmd" "$f" 2>/dev/null | awk '{print $1}'; done | stats)
    row "$cmd-cold-${size}MB" "$c" s copy-dd-cold "$(median "$cold_dd")"
    # The bound: 160 MB above the window showing the file, whatever the file's length.
    kb=$(peak_kb "$cmd" "$f")
    printf '%-34s %10d %10d %10d %-5s ref=show+160MB ratio=%.2f\n' "peak-memory-$cmd-${size}MB" \
      "$kb" "$kb" "$kb" kB "$(echo "$kb / ($idle_kb + 163840)" | bc -l)"
    rm -f out.wav temp.wav
  done
  rm -f "$f"
done

read -r frames_stereo frames_mono <<<"$("$bench" buffer-frames)"
period_stereo=$(echo "$frames_stereo / 44100" | bc -l); period_mono=$(echo "$frames_mono / 44100" | bc -l)
row "record-handler-stereo-$frames_stereo" "$(time_bench record-handler)" s buffer-period "$period_stereo"
row "record-handler-mono-$frames_mono" "$(time_bench record-handler-mono)" s buffer-period "$period_mono"
read -r lat_med lat_worst cpu <<<"$("$bench" capture-latency 2>/dev/null)"
printf '%-34s %10.6f %10s %10.6f %-5s ref=buffer-period(%s frames) ratio=%.4f\n' \
  capture-completion-to-OnSample "$lat_med" - "$lat_worst" s "$frames_mono" "$(echo "$lat_med / $period_mono" | bc -l)"
printf '%-34s %10.6f %10s %10s %-5s ref=buffer-period(%s frames) ratio=%.4f\n' \
  capture-cpu-per-buffer "$cpu" - - s "$frames_mono" "$(echo "$cpu / $period_mono" | bc -l)"
# From a press to the first frame heard (Play, at the test sink's monitor) or captured (Record),
# on a private sound server, beside the latency the stream itself reports in the same run.
"$top/scripts/audio-server.sh" start "$work/pulse" >"$work/pulse-server"
servers="$work/pulse"
declare -A on_pulseaudio
for what in play record; do
  read -r l_med l_worst l_stream <<<"$(PULSE_SERVER=$(cat "$work/pulse-server") "$bench" "$what-latency" 11 2>/dev/null || echo 0 0 0)"
  on_pulseaudio[$what]=$l_med
  printf '%-34s %10.6f %10s %10.6f %-5s ref=stream-reported-latency(%.6f) ratio=%.2f\n' \
    "$what-press-to-first-frame" "$l_med" - "$l_worst" s "$l_stream" "$(echo "$l_med / ($l_stream + 0.000001)" | bc -l)"
done
# The same presses on a private PipeWire through its PulseAudio-protocol server (a PipeWire
# desktop's way), beside the PulseAudio rows just above.
if command -v pipewire-pulse >/dev/null && command -v wireplumber >/dev/null; then
  pipewire_server=$("$top/scripts/pipewire-server.sh" start "$work/pipewire")
  pipewire="$work/pipewire"
  for what in play record; do
    read -r l_med l_worst l_stream <<<"$(XDG_RUNTIME_DIR="$work/pipewire/runtime" PULSE_SERVER=$pipewire_server "$bench" "$what-latency" 11 2>/dev/null || echo 0 0 0)"
    printf '%-34s %10.6f %10s %10.6f %-5s ref=on-pulseaudio(%.6f) ratio=%.2f\n' \
      "$what-first-frame-pipewire" "$l_med" - "$l_worst" s "${on_pulseaudio[$what]}" \
      "$(echo "$l_med / (${on_pulseaudio[$what]} + 0.000001)" | bc -l)"
  done
  "$top/scripts/pipewire-server.sh" stop "$work/pipewire"
  pipewire=""
fi
# The inputs the desktop names, listed as the input list lists them, beside the server's own
# listing command.
inputs=$(for _ in $(seq "$runs"); do PULSE_SERVER=$(cat "$work/pulse-server") "$bench" list-inputs 2>/dev/null | awk '{print $1}'; done | stats)
listing=$(PULSE_SERVER=$(cat "$work/pulse-server") time_cmd "pactl list sources")
row "list-inputs" "$inputs" s pactl-list-sources "$(median "$listing")"
"$top/scripts/audio-server.sh" stop "$work/pulse" >/dev/null
servers=""
long=${BENCH_LONG_SECONDS:-600}
if [ "$long" -gt 0 ]; then
  sh -c 'while :; do :; done' & busy=$!
  read -r frames wrong <<<"$("$bench" long-record "$long" 2>/dev/null)"
  kill "$busy"
  busy=""
  printf '%-34s %10d %10s %10s %-5s ref=frames-out-of-sequence=%d (0: no buffer lost, file exact)\n' \
    "record-${long}s-one-core-busy" "$frames" - - frames "$wrong"
fi
tick=$(time_bench timer-tick)
row playback-timer-tick "$tick" s timer-interval-1ms 0.001
row paint-chart-23039-points "$(time_bench paint-chart)" s
row band-draw-and-erase "$(time_bench band)" s
row cursor-draw-both-charts "$(time_bench cursor)" s

echo
echo "sample passes on 256 MB of 16-bit stereo (Google Benchmark; ratio to memcpy); pass/set runs"
echo "one kernel set of those this CPU runs, the pass without a set the one it chooses:"
# The repetitions of all passes in a random order, so that a busy spell of the machine falls on
# several passes and memcpy alike rather than on every repetition of one; rows in the list's order.
order=$("$build/bin/passes_bench" --benchmark_list_tests 2>/dev/null | tr '\n' ' ')
"$build/bin/passes_bench" --benchmark_repetitions="$((runs > 1 ? runs : 2))" --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true --benchmark_format=csv 2>/dev/null |
  awk -F, -v order="$order" '/_median/ {gsub(/"/,"",$1); sub(/_median/,"",$1); t[$1]=$3}
  END {n=split(order,o," "); for (i=1;i<=n;i++) if (o[i] in t)
    printf "%-34s %10.2f %10s %10s %-5s ref=memcpy ratio=%.2f\n", "pass-" o[i], t[o[i]], "-", "-", "ms", t[o[i]]/t["Memcpy"]}'
