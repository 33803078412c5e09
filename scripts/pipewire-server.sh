#!/usr/bin/env bash
# Starts or stops a private PipeWire (with its session manager and its PulseAudio-protocol
# server) with a null sink whose monitor is the default source, as a PipeWire desktop plays and
# records, beside the private PulseAudio of audio-server.sh.
#   pipewire-server.sh start DIR   prints the PULSE_SERVER value to export
#   pipewire-server.sh stop DIR
set -euo pipefail
cmd=${1:?start or stop}; dir=${2:?folder for the server}
case "$cmd" in
start)
  mkdir -p "$dir/runtime" && chmod 700 "$dir/runtime"
  export XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir" DISPLAY=
  # The session manager needs a session bus: one of its own.
  { read -r DBUS_SESSION_BUS_ADDRESS; read -r bus_pid; } < <(dbus-daemon --session --fork \
    --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS
  echo "$bus_pid" > "$dir/pids"
  for daemon in pipewire wireplumber pipewire-pulse; do
    "$daemon" >"$dir/$daemon.log" 2>&1 &
    echo $! >> "$dir/pids"
    sleep 0.5
  done
  export PULSE_SERVER="unix:$dir/runtime/pulse/native"
  for _ in $(seq 300); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl info >/dev/null || { echo "pipewire-server: no answer within 30 s" >&2; exit 1; }
  pactl load-module module-null-sink sink_name=sonmara_sink rate=44100 >/dev/null
  for _ in $(seq 100); do
    pactl list short sinks | grep -q sonmara_sink && break
    sleep 0.1
  done
  pactl set-default-sink sonmara_sink 2>/dev/null || true
  pactl set-default-source sonmara_sink.monitor 2>/dev/null || true
  echo "$PULSE_SERVER"
  ;;
stop)
  [ -f "$dir/pids" ] && kill $(tac "$dir/pids") 2>/dev/null || true
  rm -f "$dir/pids"
  ;;
esac
