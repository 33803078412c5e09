#!/usr/bin/env bash
# Starts or stops a private PulseAudio server with a null sink whose monitor is the default
# source, so that capture and playback run at real-time pace on machines with no sound card.
#   audio-server.sh start DIR   prints the PULSE_SERVER value to export
#   audio-server.sh stop DIR
set -euo pipefail
cmd=${1:?start or stop}; dir=${2:?folder for the server}
mkdir -p "$dir"
case "$cmd" in
start)
  cat > "$dir/default.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
load-module module-null-sink sink_name=sonmara_sink rate=44100 norewinds=1
load-module module-null-sink sink_name=sonmara_loop rate=44100
set-default-sink sonmara_sink
set-default-source sonmara_sink.monitor
load-module module-loopback source=sonmara_sink.monitor sink=sonmara_loop latency_msec=20
PA
  export PULSE_RUNTIME_PATH="$dir/runtime" HOME="$dir"
  mkdir -p "$PULSE_RUNTIME_PATH"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --disallow-exit \
    --use-pid-file=false -F "$dir/default.pa" >"$dir/server.log" 2>&1 &
  echo $! > "$dir/pid"
  for _ in $(seq 300); do
    [ -S "$dir/native" ] && PULSE_SERVER="unix:$dir/native" pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  PULSE_SERVER="unix:$dir/native" pactl info >/dev/null ||
    { echo "audio-server: the sound server did not answer within 30 s" >&2; exit 1; }
  # A short capture lets the sink deliver in small blocks from then on.
  PULSE_SERVER="unix:$dir/native" timeout 1 parec -d sonmara_sink.monitor >/dev/null 2>&1 || true
  echo "unix:$dir/native"
  ;;
stop)
  [ -f "$dir/pid" ] && kill "$(cat "$dir/pid")" 2>/dev/null || true
  rm -f "$dir/pid"
  ;;
esac
