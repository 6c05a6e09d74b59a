#!/usr/bin/env bash
# Takes a screenshot of the Windows dialog: marivent-convert.exe, copied into
# a folder of its own, runs under Wine on a virtual X display (Xvfb); the
# picture of the screen, cut to the dialog, goes to OUT.
# Usage: scripts/windows-screenshot.sh [BUILD_DIR] [OUT]
#        (defaults build-win32 and docs/dialog-windows.png)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath -m "${1:-build-win32}")
out=$(realpath -m "${2:-docs/dialog-windows.png}")
[[ -f "$build_dir/bin/marivent-convert.exe" ]] || scripts/windows-build.sh "$build_dir"
prefix="$build_dir/wineprefix"
scripts/windows-prefix.sh "$prefix"

work=$(mktemp -d)
xvfb_pid= program_pid=
cleanup() {
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null || true
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/tool"
cp "$build_dir/bin/marivent-convert.exe" "$work/tool/"

# A display number nobody uses.
display=90
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 640x720x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done

(cd "$work/tool" && exec "$OLDPWD/scripts/windows-run.sh" --prefix "$prefix" \
  explorer /desktop=marivent,640x720 marivent-convert.exe) \
  >/dev/null 2>&1 &
program_pid=$!

# The dialog is up once the screen is no longer one colour.
for _ in $(seq 100); do
  sleep 0.2
  colours=$(import -window root -format '%k' info: 2>/dev/null || echo 1)
  [[ $colours -gt 1 ]] && break
done
sleep 1  # let the dialog finish drawing
mkdir -p "$(dirname "$out")"
import -window root -trim +repage "$out"
echo "$out"
