#!/usr/bin/env bash
# Blocks what review would: a file not in the checked-in format anywhere in the tree, and in
# app/, audioin/, controls/, platform/ and core/ a long function, a bug-prone pattern or memory
# owned by hand (.clang-tidy). Takes the build folder whose compile_commands.json clang-tidy
# reads.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
cd "$top"
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"
mapfile -t checked < <(git ls-files 'app/*.cpp' 'audioin/*.cpp' 'controls/*.cpp' \
  'platform/*/*.cpp' 'core/*.cpp')
# The compiler's own warning flags that clang does not know are not findings.
printf '%s\n' "${checked[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet \
    --extra-arg=-Wno-unknown-warning-option 2>/dev/null
echo "Format and static checks: clean"
