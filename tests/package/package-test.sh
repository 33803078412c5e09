#!/usr/bin/env bash
# Sonmara as users install it: `cmake --install` into a prefix, and the Debian package built
# from the same build, unpacked into a scratch root. Each must start with a wave file given and
# print nothing; the desktop entry, AppStream data and manual page must pass their validators;
# lintian must find no error in the package; the window carries the icon and the entry's class.
# Usage: package-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1") source=$(realpath "$2")
work=$(mktemp -d /tmp/sonmara-package-XXXXXX)
xvfb_pid=""
cleanup() { stop_display; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "package-test: $*"; exit 1; }
id=org.sonmara.Sonmara
source "$source/scripts/waits.sh"

sox -n -r 22050 -c 1 -b 16 "$work/tone.wav" synth 0.5 sine 440
export XDG_RUNTIME_DIR="$work/xdg" && mkdir -m 700 "$XDG_RUNTIME_DIR"

# Starts an installed Sonmara on the offscreen platform with the tone (or the arguments given); it
# must still be running
# after two seconds and have printed nothing.
starts_quietly() {
  local program=$1 status=0
  shift
  [ $# -gt 0 ] || set -- tone.wav
  (cd "$work" && QT_QPA_PLATFORM=offscreen timeout 2 "$program" "$@") >"$work/out" 2>&1 ||
    status=$?
  [ "$status" = 124 ] || fail "$program ended with $status: $(cat "$work/out")"
  [ ! -s "$work/out" ] || fail "$program printed: $(cat "$work/out")"
}

# The installed tree: program, private libraries found by its run path, desktop files.
checks_tree() {
  local root=$1
  [ -x "$root/bin/Sonmara" ] || fail "no $root/bin/Sonmara"
  for lib in libcontrols.so libplatform.so; do
    found=$(ldd "$root/bin/Sonmara" | awk -v l="$lib" '$1 == l {print $3}')
    [ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$root/lib/sonmara/$lib")" ] ||
      fail "Sonmara finds $lib at '${found}', not in $root/lib/sonmara"
  done
  desktop-file-validate "$root/share/applications/$id.desktop" || fail "desktop entry"
  appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" >/dev/null ||
    fail "AppStream metainfo"
  grep -q "Sonmara, sonmara - record" <<<"$(MANWIDTH=80 man -l "$root/share/man/man1/sonmara.1.gz" 2>&1)" ||
    fail "manual page (naming both commands)"
  for size in 16 32 48 64 128 256; do
    [ -f "$root/share/icons/hicolor/${size}x${size}/apps/$id.png" ] || fail "no ${size}px icon"
  done
  [ -f "$root/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"
  [ "$("$root/bin/Sonmara" --version)" = "Sonmara 1.0.0" ] || fail "--version"
  [ "$(readlink "$root/bin/sonmara")" = Sonmara ] || fail "no sonmara link beside Sonmara"
  [ "$("$root/bin/sonmara" --version)" = "Sonmara 1.0.0" ] || fail "sonmara --version"
  # Without a display: a plain sentence, no build hint, status 1.
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/sonmara" >"$work/out" 2>&1 ||
    status=$?
  [ "$status" = 1 ] || fail "without a display the status is $status"
  grep -q "needs a graphical display" "$work/out" || fail "without a display: $(cat "$work/out")"
  grep -q "make" "$work/out" && fail "without a display it names a build step: $(cat "$work/out")"
  starts_quietly "$root/bin/Sonmara"
  # "--" ends the options: a file whose name starts with a dash is opened, not refused.
  cp "$work/tone.wav" "$work/-take.wav"
  starts_quietly "$root/bin/sonmara" -- -take.wav
  status=0
  (cd "$work" && QT_QPA_PLATFORM=offscreen "$root/bin/sonmara" -take.wav) >/dev/null 2>&1 ||
    status=$?
  [ "$status" = 2 ] || fail "-take.wav without -- ended with $status, not as an unknown option"
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
checks_tree "$work/prefix"

(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null 2>&1) || fail "cpack"
deb=$(ls "$work"/deb/*.deb)
grep -q libqt6widgets6 <<<"$(dpkg-deb -f "$deb" Depends)" || fail "dependencies not from the libraries"
dpkg-deb -x "$deb" "$work/root"
checks_tree "$work/root/usr"
lintian --fail-on error --suppress-tags initial-upload-closes-no-bugs "$deb" >"$work/lintian" 2>&1 ||
  fail "lintian: $(grep '^E:' "$work/lintian")"

# The real window: its class is the entry's StartupWMClass, and it carries the icon.
# The window, or the program's end with what it printed.
window_or_end() { xdotool search --name "Sonmara/Player" || ! kill -0 "$(cat "$work/pid")"; }
start_display 1366x768 "$work" || fail "no display"
(cd "$work" && QT_QPA_PLATFORM=xcb "$work/root/usr/bin/Sonmara" tone.wav >"$work/window.log" 2>&1 &
 echo $! > "$work/pid")
wait_for 30 "the installed Sonmara's window" window_or_end || fail "no window"
kill -0 "$(cat "$work/pid")" 2>/dev/null ||
  fail "the installed Sonmara ended on $DISPLAY before its window came: $(cat "$work/window.log")"
window=$(xdotool search --name "Sonmara/Player" 2>/dev/null || true)
window=${window%%$'\n'*}
class=$(xprop -id "$window" WM_CLASS | sed 's/.*, "\(.*\)"/\1/')
wanted=$(sed -n 's/^StartupWMClass=//p' "$source/dist/$id.desktop")
[ "$class" = "$wanted" ] || fail "window class $class, the entry names $wanted"
# The icon may be set a moment after the window is mapped. (Whole outputs are read before
# grep: with pipefail, grep -q ending early would fail the pipe.)
icons=""
for _ in $(seq 300); do
  icons=$(xprop -id "$window" _NET_WM_ICON 2>&1 || true)
  grep -q "Icon (48 x 48)" <<<"$icons" && break
  sleep 0.1
done
grep -q "Icon (48 x 48)" <<<"$icons" || fail "the window ${window:-(none found)} has no icon"
kill "$(cat "$work/pid")"
echo "package-test: passed ($(basename "$deb"))"
