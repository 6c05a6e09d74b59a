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
exec wine "$@"
