#!/usr/bin/env bash
# Creates the Wine prefix DIR in which the Windows programs and tests run, when
# it does not exist yet, and prints nothing on success. The prefix behaves like
# a Japanese Windows: the dialog font maps to the IPA fonts, and a crashing
# program ends instead of showing Wine's crash dialog (nobody could close it
# under Xvfb or in CI). Without an X display windows go to the null driver.
# Usage: scripts/windows-prefix.sh DIR
set -euo pipefail
prefix=$(realpath -m "${1:?usage: windows-prefix.sh DIR}")
[[ -f "$prefix/.marivent-ready" ]] && exit 0

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[[ -f "$prefix/.marivent-ready" ]] && exit 0

export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all
# No Mono or Gecko installer on first start.
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
unset DISPLAY

rm -rf "$prefix"
wineboot --init >/dev/null 2>&1
# The first start goes on updating the prefix in the background; let it finish.
wineserver -w
reg() { wine reg add "$@" /f >/dev/null 2>&1; }
fonts='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
reg "$fonts" /v 'ＭＳ Ｐゴシック' /d 'IPAPGothic'
reg "$fonts" /v 'MS PGothic' /d 'IPAPGothic'
reg "$fonts" /v 'MS UI Gothic' /d 'IPAPGothic'
reg "$fonts" /v 'ＭＳ ゴシック' /d 'IPAGothic'
reg "$fonts" /v 'MS Gothic' /d 'IPAGothic'
# Window captions draw their buttons with Wine's Marlett, which this Wine
# only finds in the prefix's font folder.
cp /usr/share/wine/fonts/marlett.ttf "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
reg 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0
reg 'HKCU\Software\Wine\Drivers' /v Graphics /d 'x11,null'
wineserver -w
grep -qa 'IPAPGothic' "$prefix/system.reg" || { echo "windows-prefix.sh: font settings missing in $prefix" >&2; exit 1; }
touch "$prefix/.marivent-ready"
