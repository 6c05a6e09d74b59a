#!/usr/bin/env bash
# Runs the whole test suite built for Windows under Wine: ctest runs each test
# program through scripts/windows-run.sh. One persistent Wine server serves
# every test (a fresh one per test costs seconds); it is ended afterwards.
# Usage: scripts/windows-test.sh [BUILD_DIR]   (after scripts/windows-build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath -m "${1:-build-win32}")
prefix="$build_dir/wineprefix"

scripts/windows-prefix.sh "$prefix"
export WINEPREFIX="$prefix"
# The GUI tests need no display: without one, Wine's null driver holds the windows.
unset DISPLAY
# (A server that already runs for this prefix is used as it is.)
wineserver -p >/dev/null 2>&1 || true
trap 'WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true' EXIT
# The first program starts Wine's own services, which keep the output of the
# program that started them open: start them here, not inside a test.
scripts/windows-run.sh --prefix "$prefix" cmd /c exit 0 </dev/null >/dev/null 2>&1
export MARIVENT_WINE_RETRY=1
ctest --test-dir "$build_dir" --output-on-failure -j "${JOBS:-$(nproc)}"
