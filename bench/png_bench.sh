#!/usr/bin/env bash
# PNG encoding of two 2048 x 2048 synthetic photographs (24-bit, and 32-bit with
# varying alpha) at level 9, side by side with ImageMagick's convert, and the
# BMP rewrite of the same images against a plain copy of their bytes. Times are
# medians of RUNS runs (the machine may be shared and noisy).
# Usage: bench/png_bench.sh [build dir, default build] [runs, default 5]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath "${1:-build}")
bin=$build/bin
runs=${2:-5}

# ImageMagick itself: a convert earlier on the PATH may be a wrapper of it.
magick=/usr/bin/convert
need_command "$magick" imagemagick
cmake --build "$build" --target png_timing make_bench_archives >/dev/null
timing="$bin/png_timing"

make_work png-bench
"$bin/make_bench_archives" bitmaps "$work" > /dev/null

printf '%-10s %9s %9s %7s %11s %11s %7s\n' image ours_ms magick_ms time ours_bytes magick_bytes size
for name in photo24 photo32a; do
  ours=$("$timing" encode "$work/$name.bmp" "$work/$name.ours.png" 9 "$runs")
  magick_ms=$(timed_runs "$runs" "$magick" "$work/$name.bmp" -define png:compression-level=9 "$work/$name.magick.png" |
    awk '{ printf "%.1f", $1 * 1000 }')
  ours_bytes=$(stat -c %s "$work/$name.ours.png")
  magick_bytes=$(stat -c %s "$work/$name.magick.png")
  printf '%-10s %9s %9s %7s %11s %11s %7s\n' "$name" "$ours" "$magick_ms" "$(ratio "$ours" "$magick_ms")" \
    "$ours_bytes" "$magick_bytes" "$(ratio "$ours_bytes" "$magick_bytes")"
done

echo
printf '%-10s %11s %9s %7s\n' image rewrite_ms copy_ms ratio
for name in photo24 photo32a; do
  read -r rewrite copy < <("$timing" rewrite "$work/$name.bmp" "$work/$name.out.bmp" "$runs")
  printf '%-10s %11s %9s %7s\n' "$name" "$rewrite" "$copy" "$(ratio "$rewrite" "$copy")"
done
