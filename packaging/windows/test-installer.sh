#!/bin/sh
# The installer under Wine, run by tests/win32/wine-run.sh in a fresh prefix
# (WINEPREFIX, WINE64 and WINESERVER set): a silent per-user install, the
# program started from the installed folder until it has written its settings,
# then the uninstaller, which removes the program and its Start menu entry and
# leaves the settings.
# Usage: test-installer.sh SETUP_EXE
set -eu
setup=$1
fail() {
  echo "FAIL: $*"
  exit 1
}
[ -f "$setup" ] || fail "no installer at $setup (it is built with the rest)"
profile=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n1)
installed=$profile/AppData/Local/Programs/Quorrin
shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quorrin.lnk"
settings='HKCU\Software\mervane'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorrin'

"$WINE64" "$setup" /S
"$WINESERVER" -w
[ -f "$installed/quorrin.exe" ] || fail "no quorrin.exe in $installed"
[ -f "$shortcut" ] || fail "no Start menu entry"
"$WINE64" reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1 || fail "no uninstall entry"
echo "PASS installed in ${installed#"$WINEPREFIX"/}"

# The program from the installed folder, with nothing but what was installed
# (no WINEPATH), on the offscreen platform: started, it makes its settings
# key with a client code. Polls for that key, for at most a minute.
WINEPATH= WINEQT_QPA_PLATFORM=offscreen "$WINE64" "$installed/quorrin.exe" &
program=$!
started=
for _ in $(seq 300); do
  if "$WINE64" reg query "$settings" /v rndcode >/dev/null 2>&1; then
    started=yes
    break
  fi
  kill -0 "$program" 2>/dev/null || break
  sleep 0.2
done
"$WINESERVER" -k
wait "$program" 2>/dev/null || true
[ -n "$started" ] || fail "quorrin.exe from the installed folder did not start"
echo "PASS quorrin.exe started from the installed folder"

"$WINE64" "$installed/uninstall.exe" /S
# The uninstaller runs from a copy of itself: wait until it has ended.
"$WINESERVER" -w
[ ! -e "$installed" ] || fail "the installed folder is still there: $(ls "$installed")"
[ ! -e "$shortcut" ] || fail "the Start menu entry is still there"
! "$WINE64" reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstall entry is still there"
"$WINE64" reg query "$settings" /v rndcode >/dev/null 2>&1 || fail "the uninstaller removed the settings"
echo "PASS uninstalled, the settings kept"
