#!/bin/sh
# Runs a cross-compiled Windows program under Wine, as the Windows build's
# CTest emulator: in a throw-away prefix of its own (a copy of one template
# prefix, made once per build folder by wine-prefix.sh), with the zh_CN locale,
# whose ANSI code page Wine gives as 936. QtTest programs write their report
# to a file (Wine gives them no pipe), which is printed at the end.
# Usage: wine-run.sh WORKDIR DLLDIRS PROGRAM [ARGUMENTS...]
#   WORKDIR  the folder of the template and the runs' prefixes
#   DLLDIRS  the folders of Qt's and MinGW's DLLs, :-separated (may be empty)
# A PROGRAM ending in .sh is a shell script run in that prefix instead, with
# WINE64 and WINESERVER set (the installer's test).
set -eu
workdir=$1 dlldirs=$2 exe=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
wine=${QUORRIN_WINE64:-/usr/lib/wine/wine64}
wineserver=${QUORRIN_WINESERVER:-/usr/lib/wine/wineserver64}

if [ ! -f "$exe" ]; then
  echo "wine-run: no program at $exe (it is built with the rest)"
  exit 1
fi
mkdir -p "$workdir"
workdir=$(cd "$workdir" && pwd)
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")

# The template: remade when the script that makes it changes.
template=$workdir/template-$(cksum "$here/wine-prefix.sh" | cut -d' ' -f1)
(
  flock 9
  if [ ! -f "$template/.made" ]; then
    rm -rf "$workdir"/template-*
    start=$(date +%s)
    sh "$here/wine-prefix.sh" "$template"
    touch "$template/.made"
    echo "wine-run: template prefix made in $(($(date +%s) - start)) s"
  fi
  # The C library's zh_CN.UTF-8 locale, made here rather than in the system:
  # Wine takes the encoding of Unix file names from it.
  if [ ! -d "$workdir/locale/zh_CN.UTF-8" ]; then
    mkdir -p "$workdir/locale"
    localedef -c -i zh_CN -f UTF-8 "$workdir/locale/zh_CN.UTF-8"
  fi
) 9>"$workdir/template.lock"

prefix=$(mktemp -d "$workdir/run.XXXXXX")
cleanup() {
  WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
# Hard links, as the template is large (Wine's DLLs, 700 MB); the registry
# files, which Wine rewrites, are copies. The template stays as made.
cp -al "$template/." "$prefix/"
for reg in "$prefix"/*.reg; do
  rm "$reg"
  cp "$template/${reg##*/}" "$reg"
done
export WINEPREFIX="$prefix"
winepath=
for dir in $(echo "$dlldirs" | tr ':' ' '); do
  winepath="$winepath${winepath:+;}Z:$(echo "$dir" | tr '/' '\\')"
done
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPATH="$winepath"
# Wine hands no QT_ variable over; it renames WINEQT_ ones to QT_. The
# offscreen platform finds the fonts in the prefix's Fonts folder.
for name in $(env | sed -n 's/^\(QT_[A-Za-z0-9_]*\)=.*/\1/p'); do
  export "WINE$name=$(printenv "$name")"
done
export WINEQT_QPA_FONTDIR='C:\windows\Fonts'
export DISPLAY=
unset WAYLAND_DISPLAY

export LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8 LOCPATH=$workdir/locale
case $exe in
*.sh)
  status=0
  WINE64=$wine WINESERVER=$wineserver sh "$exe" "$@" || status=$?
  exit $status
  ;;
esac
report=$prefix/drive_c/report.txt
status=0
"$wine" "$exe" "$@" -o 'C:\report.txt,txt' || status=$?
[ -f "$report" ] && cat "$report"
exit $status
