#!/usr/bin/env bash
# Runs a Windows program under Wine in the given prefix (created on first use),
# as on a Japanese Windows (code page 932), with Wine's own diagnostics off.
# The program's exit code is this script's.
# Usage: scripts/windows-run.sh [--prefix DIR] PROGRAM [ARGS...]
set -euo pipefail
here=$(dirname "$0")
prefix=${WINEPREFIX:-}
if [[ ${1:-} == --prefix ]]; then
  prefix=$2
  shift 2
fi
[[ -n $prefix ]] || { echo "windows-run.sh: no Wine prefix (--prefix DIR or WINEPREFIX)" >&2; exit 2; }
prefix=$(realpath -m "$prefix")
"$here/windows-prefix.sh" "$prefix"

export WINEPREFIX="$prefix" WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
[[ -n ${MARIVENT_WINE_RETRY:-} ]] || exec wine "$@"

# Under a test run (windows-test.sh sets MARIVENT_WINE_RETRY): Wine itself now
# and then dies of SIGSEGV as a program ends, under heavy parallel load, when
# the program has done its work. A crash of the Windows program ends it with
# the exception's code instead (5 for an access violation), so only Wine's own
# crash, status 139, runs the program again; its output is kept back until the
# run that counts, and the retry is reported.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  status=0
  wine "$@" >"$out" 2>"$err" || status=$?
  [[ $status -eq 139 ]] || break
  echo "windows-run.sh: Wine crashed (SIGSEGV) running $1 (try $attempt); running it again" >&2
done
cat "$out"
cat "$err" >&2
exit "$status"
