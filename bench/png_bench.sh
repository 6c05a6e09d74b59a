#!/usr/bin/env bash
# PNG encoding of two 2048 x 2048 synthetic photographs (24-bit, and 32-bit with
# varying alpha) at level 9, side by side with ImageMagick's convert, and the
# BMP rewrite of the same images against a plain copy of their bytes. Times are
# medians of RUNS runs (the machine may be shared and noisy).
# Usage: bench/png_bench.sh [build dir, default build] [runs, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${2:-5}

# ImageMagick itself: a convert earlier on the PATH may be a wrapper of it.
magick=/usr/bin/convert
[[ -x "$magick" ]] || scripts/install-deps.sh imagemagick
cmake --build "$build" --target png_timing >/dev/null
timing="$build/bin/png_timing"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$timing" synth "$work"

median_convert_ms() {
  local times=() start end
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$magick" "$1" -define png:compression-level=9 "$2"
    end=$(date +%s%N)
    times+=("$(( (end - start) / 1000 ))")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

printf '%-10s %9s %9s %7s %11s %11s %7s\n' image ours_ms magick_ms time ours_bytes magick_bytes size
for name in photo24 photo32a; do
  ours=$("$timing" encode "$work/$name.bmp" "$work/$name.ours.png" 9 "$runs")
  magick_ms=$(median_convert_ms "$work/$name.bmp" "$work/$name.magick.png")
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
