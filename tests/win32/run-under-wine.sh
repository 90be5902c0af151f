#!/bin/sh
# Runs the cross-compiled Windows test under Wine in a throwaway prefix (made
# in WORKDIR, removed at the end), with the zh_CN locale, whose ANSI code page
# Wine gives as 936. Prints how long making the prefix and the run took.
# Usage: run-under-wine.sh WINE64 WINESERVER TEST_EXE WORKDIR
set -eu
wine=$1 wineserver=$2 exe=$3 workdir=$4

if [ ! -f "$exe" ]; then
  echo "run-under-wine: no test program at $exe (it is built with the rest)"
  exit 1
fi
mkdir -p "$workdir"
# Wine wants absolute paths.
workdir=$(cd "$workdir" && pwd)
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
prefix=$(mktemp -d "$workdir/wineprefix.XXXXXX")
export WINEPREFIX="$prefix"
# No debug chatter, no offer to install Mono or Gecko, no window.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
unset WAYLAND_DISPLAY
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$prefix" "$prefix.log"
}
trap cleanup EXIT

start=$(date +%s)
if ! "$wine" wineboot --init >"$prefix.log" 2>&1; then
  cat "$prefix.log"
  echo "run-under-wine: making the Wine prefix failed"
  exit 1
fi
booted=$(date +%s)
echo "run-under-wine: fresh prefix made in $((booted - start)) s"
status=0
LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8 "$wine" "$exe" || status=$?
echo "run-under-wine: test ran in $(($(date +%s) - booted)) s, exit code $status"
exit $status
