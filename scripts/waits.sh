# Waits with a budget, for the test scripts (sourced). A wait that runs out fails with a message
# that names what never came; nothing is started before what it needs is there.

# wait_for SECONDS WHAT COMMAND...: runs COMMAND every 0.1 s until it succeeds; after SECONDS,
# prints "WHAT never came within SECONDS s" on standard error and returns 1.
wait_for() {
  local budget=$1 what=$2
  shift 2
  local tries=$((budget * 10))
  for _ in $(seq "$tries"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "${what} never came within ${budget} s" >&2
  return 1
}

# start_display WIDTHxHEIGHT FOLDER: starts Xvfb on a free display, waits (30 s each) for it to
# name the display and accept clients, and exports DISPLAY. Sets xvfb_pid. The server never
# resets: by default it does when its last client leaves, and refuses connections meanwhile, so
# a program started just after the readiness probe left could not connect.
start_display() {
  local size=$1 folder=$2
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$folder/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  wait_for 30 "a display number from Xvfb" test -s "$folder/display" || return 1
  export DISPLAY=:$(head -n 1 "$folder/display")
  wait_for 30 "the display $DISPLAY accepting clients" xdpyinfo || return 1
}

# stop_display: ends the Xvfb that start_display started and waits (30 s, then a kill) until it
# has gone, so that the next test's server never meets this one's sockets and lock.
stop_display() {
  [ -n "${xvfb_pid:-}" ] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  wait_for 30 "the end of Xvfb $xvfb_pid" sh -c "! kill -0 $xvfb_pid" || kill -9 "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}
