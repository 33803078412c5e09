#!/usr/bin/env bash
# Runs a test binary as the unprivileged user nobody (root ignores file modes), from a copy of
# the build's programs that nobody can read.
set -euo pipefail
bin_dir=$(dirname "$(realpath "$1")"); test=$(basename "$1"); shift
copy=$(mktemp -d /tmp/sonmara-nobody-XXXXXX)
trap 'rm -rf "$copy"' EXIT
cp "$bin_dir/$test" "$bin_dir"/*.so* "$copy/"
mkdir -p "$copy/xdg" && chmod 700 "$copy/xdg"
chown -R 65534:65534 "$copy" && chmod 755 "$copy"
cd "$copy"
exec setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$copy" XDG_RUNTIME_DIR="$copy/xdg" \
  QT_QPA_PLATFORM=offscreen "$copy/$test" "$@"
