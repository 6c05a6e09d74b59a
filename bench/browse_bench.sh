#!/usr/bin/env bash
# The browser's figures through its HTTP interface: a 5,000-entry archive's
# tree, the first preview of a 2048 x 2048 bitmap (24-bit photograph), and
# the server's peak memory. Times are medians of RUNS runs.
# Usage: bench/browse_bench.sh [build dir, default build] [runs, default 5]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath "${1:-build}")
bin=$build/bin
runs=${2:-5}
cmake --build "$build" --target browse_timing make_bench_archives >/dev/null
make_work browse-bench
"$bin/make_bench_archives" bitmaps "$work" > /dev/null
"$bin/browse_timing" "$work" "$work/photo24.bmp" "$runs"
