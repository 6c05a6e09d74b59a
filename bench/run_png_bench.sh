#!/usr/bin/env bash
# PNG encoding of two 2048 x 2048 synthetic photographs (24-bit, and 32-bit with
# varying alpha) at level 9, side by side with ImageMagick, and the BMP rewrite
# of the same images against a plain copy of their bytes.
# Usage: bench/run_png_bench.sh [build dir, default build] [runs, default 3]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${2:-3}

if ! command -v convert >/dev/null; then
  scripts/install-deps.sh imagemagick
fi
cmake --build "$build" --target png_bench >/dev/null
bench="$build/bin/png_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" synth "$work"

now_ms() { date +%s%N | awk '{ printf "%.1f", $1 / 1e6 }'; }
best_convert_ms() {
  local best="" start end t
  for _ in $(seq "$runs"); do
    start=$(now_ms)
    convert "$1" -define png:compression-level=9 "$2"
    end=$(now_ms)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
    if [[ -z "$best" ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

printf '%-14s %10s %10s %8s %12s %12s\n' image ours_ms magick_ms ratio ours_bytes magick_bytes
for name in photo24 photo32a; do
  ours=$("$bench" encode "$work/$name.bmp" "$work/$name.ours.png" 9 "$runs")
  magick=$(best_convert_ms "$work/$name.bmp" "$work/$name.magick.png")
  ratio=$(awk -v a="$ours" -v b="$magick" 'BEGIN { printf "%.2f", a / b }')
  printf '%-14s %10s %10s %8s %12s %12s\n' "$name" "$ours" "$magick" "$ratio" \
    "$(stat -c %s "$work/$name.ours.png")" "$(stat -c %s "$work/$name.magick.png")"
done

echo
printf '%-14s %12s %10s %8s\n' image rewrite_ms copy_ms ratio
for name in photo24 photo32a; do
  read -r rewrite copy < <("$bench" rewrite "$work/$name.bmp" "$work/$name.out.bmp" "$runs")
  printf '%-14s %12s %10s %8s\n' "$name" "$rewrite" "$copy" "$(awk -v a="$rewrite" -v b="$copy" 'BEGIN { printf "%.2f", a / b }')"
done
