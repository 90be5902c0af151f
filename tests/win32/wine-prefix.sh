#!/bin/sh
# Makes a Wine prefix in which the Windows client looks as on a Chinese
# Windows: Debian's CJK fonts copied into its Fonts folder, the Windows face
# names substituted by them, font smoothing on. Used by the tests' runner
# (wine-run.sh) and by scripts/screenshot --windows.
# Usage: wine-prefix.sh PREFIX
set -eu
prefix=$1
wine=${QUORRIN_WINE64:-/usr/lib/wine/wine64}
wineserver=${QUORRIN_WINESERVER:-/usr/lib/wine/wineserver64}

rm -rf "$prefix"
mkdir -p "$prefix"
export WINEPREFIX="$(cd "$prefix" && pwd)"
# No debug chatter, no offer to install Mono or Gecko, no window.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
unset WAYLAND_DISPLAY
trap '"$wineserver" -k 2>/dev/null || true' EXIT

if ! "$wine" wineboot --init >"$prefix.log" 2>&1; then
  cat "$prefix.log"
  echo "wine-prefix: making the Wine prefix failed"
  exit 1
fi
rm -f "$prefix.log"
cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc /usr/share/fonts/truetype/arphic/ukai.ttc \
  "$WINEPREFIX/drive_c/windows/Fonts/"

# Wine's default face would fall back to the Kai face: the faces Windows
# dialogs name go to the sans face with CJK, the Kai face keeps its own.
reg=$WINEPREFIX/drive_c/fonts.reg
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n'
  for face in "MS Shell Dlg" "MS Shell Dlg 2" "MS Sans Serif" "Tahoma" "SimSun"; do
    printf '"%s"="WenQuanYi Micro Hei"\r\n' "$face"
  done
  printf '"楷体_GB2312"="AR PL UKai CN"\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n'
  printf '"FontSmoothing"="2"\r\n"FontSmoothingType"=dword:00000002\r\n\r\n'
  # Wine's stand-in browser starts none of the host's browsers.
  printf '[HKEY_CURRENT_USER\\Software\\Wine\\WineBrowser]\r\n'
  printf '"Browsers"="quorrin-no-browser"\r\n"Mailers"="quorrin-no-mailer"\r\n'
} | iconv -f UTF-8 -t UTF-16 >"$reg"
"$wine" regedit /S 'C:\fonts.reg'
rm -f "$reg"
if ! "$wine" reg query 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v Tahoma >/dev/null; then
  echo "wine-prefix: the font substitutes did not reach the registry"
  exit 1
fi
"$wineserver" -w
