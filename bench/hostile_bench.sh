#!/usr/bin/env bash
# End-to-end measurements of `marivent extract` and `list` on hostile archives
# (written by make_bench_archives hostile): the time for 20,000 entries of one
# name and for listing an index of a million entries without data, and the time, peak resident memory and bytes written for the
# pixel-count and fan-out bombs under the default limits, but for the fan-out
# bomb's file limit: FANOUT_FILES, by default 100,000, a tenth of the default
# (whose million files take ten times as long to write, count and remove),
# and the peak resident memory of twelve RLE bitmaps within the pixel limit
# at -j 1 and -j 12.
# Every run is under a file-size limit (ulimit -f), so that a regression cannot
# fill the disk.
# Expects the normal build in build/ (make bench builds it first).
# Usage: [FANOUT_FILES=N] bench/hostile_bench.sh
set -euo pipefail
source "$(dirname "$0")/lib.sh"

need_built marivent make_bench_archives
need_command /usr/bin/time time

make_work hostile-bench
"$bin/make_bench_archives" hostile "$work" > /dev/null

# Runs marivent with ARGS in a fresh folder; prints seconds, peak KiB, files and bytes written.
measure() {
  local out="$work/out"
  rm -rf "$out"
  mkdir "$out"
  local report="$work/time.txt"
  # 1 GiB at most per file; the status is 1 when lines were reported, as the bombs' are.
  ( ulimit -f 1048576; cd "$out" && /usr/bin/time -f '%e %M' -o "$report" "$bin/marivent" "$@" \
      > /dev/null 2> "$work/err.txt" ) || true
  # time puts a line about a non-zero status first.
  read -r seconds peak < <(tail -n 1 "$report")
  local files bytes
  read -r files bytes < <(find "$out" -type f -printf '%s\n' | awk '{ n++; b += $1 } END { printf "%d %.0f\n", n, b }')
  local args="$*"
  printf '%-50s %7.2f s  peak %7d KiB  %8d files  %12d bytes  %s lines\n' "${args//$work\//}" "$seconds" "$peak" \
    "$files" "$bytes" "$(wc -l < "$work/err.txt")"
}

measure extract -q "$work/same_name.arc"
measure extract -q "$work/size_bomb.arc"
measure extract -q -f png "$work/size_bomb.arc"
# Memory at one worker and at twelve: the budget must hold it, whatever the cores.
for format in bmp png; do
  for jobs in 1 12; do
    measure extract -q -f "$format" -j "$jobs" "$work/rle_bomb.arc"
  done
done
measure extract -q --max-files "${FANOUT_FILES:-100000}" "$work/fanout_bomb.arc"
measure list "$work/fanout_bomb.arc"
measure list "$work/empty_index.arc"
