#!/usr/bin/env bash
# The conversion job on every core, each figure beside its reference in the
# same run:
#   ten 2048 x 2048 bitmaps (24-bit, 8-bit palette, 32-bit alpha):
#     extract -f png                     against extract -f bmp + convert on every core (xargs -P)
#     PNG bytes at -j 1                  against the default worker count (tIME, tEXt aside)
#     PNG size, true colour              against convert -define png:compression-level=9
#     PNG size, palette                  against one libpng stream, as PNG files were written before
#   forty such bitmaps (368 MiB):
#     extract -f bmp                     against cp -r of its output tree
#     extract -f png at the default      against -j 1 (the speed-up), and its peak resident memory
#   5,000 small entries: extract         against cp -r of its output tree
# Times are medians of RUNS runs (default 3; -j 1 of the forty bitmaps runs
# once), each into a fresh folder; copies are timed after a sync. The load
# average is printed first: other work on the machine shows in every figure.
# Expects the normal build in build/ (make bench builds it first). ARCHIVES
# names a folder where `png_timing archives` already wrote them (they take a
# minute to make and 500 MB).
# Usage: [ARCHIVES=DIR] bench/parallel_bench.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-${RUNS:-3}}

bin=$PWD/build/bin
for program in "$bin/marivent" "$bin/png_timing"; do
  [[ -x "$program" ]] || { echo "missing $program (build first)" >&2; exit 1; }
done
magick=/usr/bin/convert
[[ -x "$magick" ]] || scripts/install-deps.sh imagemagick
[[ -x /usr/bin/time ]] || scripts/install-deps.sh time
cores=$(nproc)

work=$(mktemp -d "$PWD/build/parallel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $cores cores"
archives=${ARCHIVES:-}
if [[ -z "$archives" ]]; then
  archives=$work
  echo "Generating the archives in $work ..."
  "$bin/png_timing" archives "$work"
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
now() { date +%s.%N; }
since() { awk -v s="$1" -v e="$(now)" 'BEGIN { printf "%.3f", e - s }'; }

# Median seconds of N runs of "marivent extract -q -o OUT ARGS..." under
# /usr/bin/time; the last output stays. Sets seconds and peak_kib.
timed_extract() {
  local n=$1 out=$2
  shift 2
  local report="$work/time.txt" times=() peaks=()
  for _ in $(seq "$n"); do
    rm -rf "$out"
    /usr/bin/time -f '%e %M' -o "$report" "$bin/marivent" extract -q -o "$out" "$@" 2>"$work/err.txt" ||
      { cat "$work/err.txt" >&2; exit 1; }
    read -r t m < "$report"
    times+=("$t")
    peaks+=("$m")
  done
  seconds=$(printf '%s\n' "${times[@]}" | median)
  peak_kib=$(printf '%s\n' "${peaks[@]}" | median)
}

timed_copy() {
  local times=()
  for _ in $(seq "$runs"); do
    rm -rf "$work/copy"
    sync
    times+=("$( { /usr/bin/time -f %e cp -r "$1" "$work/copy"; } 2>&1 )")
  done
  rm -rf "$work/copy"
  printf '%s\n' "${times[@]}" | median
}

# Every PNG file's chunks but tIME and tEXt, as "type length crc" lines.
png_chunks() {
  python3 - "$1" <<'EOF'
import os, struct, sys, zlib
root = sys.argv[1]
for folder, _, files in sorted(os.walk(root)):
    for name in sorted(files):
        data = open(os.path.join(folder, name), 'rb').read()
        pos = 8
        while pos + 8 <= len(data):
            length, kind = struct.unpack('>I4s', data[pos:pos + 8])
            if kind not in (b'tIME', b'tEXt'):
                print(os.path.relpath(os.path.join(folder, name), root), kind.decode(), length,
                      zlib.crc32(data[pos + 8:pos + 8 + length]))
            pos += 12 + length
EOF
}

echo
echo "== ten 2048 x 2048 bitmaps"
timed_extract "$runs" "$work/png" -f png "$archives/ten.arc"
png_seconds=$seconds
# The reference: BMP files, then convert on every core.
times=()
for _ in $(seq "$runs"); do
  rm -rf "$work/bmp"
  start=$(now)
  "$bin/marivent" extract -q -o "$work/bmp" -f bmp "$archives/ten.arc"
  find "$work/bmp" -name '*.bmp' -print0 |
    xargs -0 -P "$cores" -I{} "$magick" {} -define png:compression-level=9 {}.magick.png
  times+=("$(since "$start")")
done
reference=$(printf '%s\n' "${times[@]}" | median)
printf 'extract -f png %8.2f s   extract -f bmp + convert -P %s %8.2f s   ratio %s (target <= 0.25)\n' \
  "$png_seconds" "$cores" "$reference" "$(ratio "$png_seconds" "$reference")"

timed_extract 1 "$work/png1" -f png -j 1 "$archives/ten.arc"
if cmp -s <(png_chunks "$work/png") <(png_chunks "$work/png1"); then same=identical; else same=DIFFERENT; fi
printf 'PNG chunks at -j 1 (%.2f s) against the default: %s (tIME, tEXt aside)\n' "$seconds" "$same"

worst_true=0 worst_palette=0
printf '%-16s %11s %11s %7s\n' image ours reference size
for png in "$work"/png/ten_arc/*.png; do
  name=$(basename "$png" .png)
  ours=$(stat -c %s "$png")
  if [[ $name == *_8 ]]; then
    "$bin/png_timing" single "$work/bmp/ten_arc/$name.bmp" "$work/single.png"
    theirs=$(stat -c %s "$work/single.png")
    worst_palette=$(awk -v w="$worst_palette" -v r="$(ratio "$ours" "$theirs")" 'BEGIN { print (r > w ? r : w) }')
  else
    theirs=$(stat -c %s "$work/bmp/ten_arc/$name.bmp.magick.png")
    worst_true=$(awk -v w="$worst_true" -v r="$(ratio "$ours" "$theirs")" 'BEGIN { print (r > w ? r : w) }')
  fi
  printf '%-16s %11s %11s %7s\n' "$name" "$ours" "$theirs" "$(ratio "$ours" "$theirs")"
done
echo "PNG size, true colour: at most $worst_true x convert level 9 (target <= 1.003)"
echo "PNG size, palette: at most $worst_palette x one libpng stream (target <= 1)"

rm -rf "$work/png" "$work/png1" "$work/bmp"

echo
echo "== forty 2048 x 2048 bitmaps"
timed_extract "$runs" "$work/bmp40" -f bmp "$archives/forty.arc"
bmp_seconds=$seconds
copy=$(timed_copy "$work/bmp40")
printf 'extract -f bmp %8.2f s   cp -r of its output (%s MiB) %6.2f s   ratio %s (target <= 1.5)\n' \
  "$bmp_seconds" "$(du -sm "$work/bmp40" | cut -f1)" "$copy" "$(ratio "$bmp_seconds" "$copy")"
rm -rf "$work/bmp40"
timed_extract "$runs" "$work/png40" -f png "$archives/forty.arc"
png_seconds=$seconds png_peak=$peak_kib
timed_extract 1 "$work/png40" -f png -j 1 "$archives/forty.arc"
speedup=$(ratio "$seconds" "$png_seconds")
printf 'extract -f png %8.2f s   -j 1 %8.2f s   speed-up %s (target >= %s)\n' "$png_seconds" "$seconds" "$speedup" \
  "$(awk -v c="$cores" 'BEGIN { printf "%.1f", 0.6 * c }')"
printf 'peak RSS, -f png: %s MiB (target <= 576)\n' "$(awk -v k="$png_peak" 'BEGIN { printf "%.1f", k / 1024 }')"
rm -rf "$work/png40"

echo
echo "== 5,000 small entries"
timed_extract "$runs" "$work/small" "$archives/small.arc"
small_seconds=$seconds
copy=$(timed_copy "$work/small")
printf 'extract %8.2f s   cp -r of its output %6.2f s   ratio %s (target <= 1.2)\n' \
  "$small_seconds" "$copy" "$(ratio "$small_seconds" "$copy")"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
