#!/usr/bin/env bash
# The conversion job on every core, each figure beside its reference in the
# same run:
#   ten 2048 x 2048 bitmaps (24-bit, 8-bit palette, 32-bit alpha), one of
#   them a 24-bit fine grain (fine_24) that takes zlib many seconds at level 9:
#     extract -f png                     against extract -f bmp + convert on every core (xargs -P)
#     PNG bytes at -j 1                  against the default worker count (tIME, tEXt aside)
#     PNG size, true colour              against convert -define png:compression-level=9
#     PNG size, palette                  against one libpng stream, as PNG files were written before
#   forty photographs of the three kinds (368 MiB):
#     extract -f bmp                     against cp -r of its output tree
#     extract -f png at the default      against -j 1 (the speed-up), and its peak resident memory
#   5,000 small entries: extract         against cp -r of its output tree
# The slowest convert of the reference is named with its time, and fine_24 is
# written once more as one libpng stream, for its time and size.
# Times are medians of RUNS runs (default 3; -j 1 of the forty bitmaps runs
# once), each into a fresh folder; copies are timed after a sync. The load
# average is printed first: other work on the machine shows in every figure.
# Expects the normal build in build/ (make bench builds it first). ARCHIVES
# names a folder where `make_bench_archives parallel` already wrote them (they
# take a minute to make and 500 MB).
# Usage: [ARCHIVES=DIR] bench/parallel_bench.sh [runs]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
runs=${1:-${RUNS:-3}}

need_built marivent png_timing make_bench_archives
magick=/usr/bin/convert
need_command "$magick" imagemagick
need_command /usr/bin/time time
cores=$(nproc)

make_work parallel-bench
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $cores cores"
parallel_archives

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
# The reference: BMP files, then convert on every core, each convert timed
# on its own as well (a line "seconds file" a convert in converts.txt).
reference_run() {
  rm -rf "$work/bmp" "$work/converts.txt"
  "$bin/marivent" extract -q -o "$work/bmp" -f bmp "$archives/ten.arc"
  find "$work/bmp" -name '*.bmp' -print0 |
    xargs -0 -P "$cores" -I{} /usr/bin/time -a -o "$work/converts.txt" -f '%e {}' \
      "$magick" {} -define png:compression-level=9 {}.magick.png
  sort -n "$work/converts.txt" | tail -n 1 >> "$work/slowest.txt"
}
reference=$(timed_runs "$runs" reference_run)
printf 'extract -f png %8.2f s   extract -f bmp + convert -P %s %8.2f s   ratio %s (target <= 0.25)\n' \
  "$png_seconds" "$cores" "$reference" "$(ratio "$png_seconds" "$reference")"
read -r slowest slowest_file < <(median < "$work/slowest.txt")
printf 'slowest convert: %s %s s (median over the runs)\n' "$(basename "$slowest_file")" "$slowest"

timed_extract 1 "$work/png1" -f png -j 1 "$archives/ten.arc"
if cmp -s <(png_chunks "$work/png") <(png_chunks "$work/png1"); then same=identical; else same=DIFFERENT; fi
printf 'PNG chunks at -j 1 (%.2f s) against the default: %s (tIME, tEXt aside)\n' "$seconds" "$same"

worst_true=0 worst_palette=0
printf '%-16s %11s %11s %7s\n' image ours reference size
for png in "$work"/png/ten_arc/*.png; do
  name=$(basename "$png" .png)
  ours=$(stat -c %s "$png")
  if [[ $name == *_8 ]]; then
    "$bin/png_timing" single "$work/bmp/ten_arc/$name.bmp" "$work/single.png" > /dev/null
    theirs=$(stat -c %s "$work/single.png")
    worst_palette=$(awk -v w="$worst_palette" -v r="$(ratio "$ours" "$theirs")" 'BEGIN { print (r > w ? r : w) }')
  else
    theirs=$(stat -c %s "$work/bmp/ten_arc/$name.bmp.magick.png")
    worst_true=$(awk -v w="$worst_true" -v r="$(ratio "$ours" "$theirs")" 'BEGIN { print (r > w ? r : w) }')
  fi
  printf '%-16s %11s %11s %7s\n' "$name" "$ours" "$theirs" "$(ratio "$ours" "$theirs")"
done
# The fine grain image once more, as one stream on one core.
fine=fine_24
single_ms=$("$bin/png_timing" single "$work/bmp/ten_arc/$fine.bmp" "$work/single.png")
single_bytes=$(stat -c %s "$work/single.png")
ours=$(stat -c %s "$work/png/ten_arc/$fine.png")
printf '%s as one libpng stream (level 9): %.2f s, %s bytes; ours %s bytes, %s x that\n' "$fine" \
  "$(awk -v ms="$single_ms" 'BEGIN { print ms / 1000 }')" "$single_bytes" "$ours" "$(ratio "$ours" "$single_bytes")"
echo "PNG size, true colour: at most $worst_true x convert level 9 (target <= 1.003)"
echo "PNG size, palette: at most $worst_palette x one libpng stream (target <= 1)"

rm -rf "$work/png" "$work/png1" "$work/bmp"

echo
echo "== forty 2048 x 2048 bitmaps"
timed_extract "$runs" "$work/bmp40" -f bmp "$archives/forty.arc"
bmp_seconds=$seconds
copy=$(timed_copy "$runs" "$work/bmp40")
printf 'extract -f bmp %8.2f s   cp -r of its output (%s MiB) %6.2f s   ratio %s (target <= 1.5)\n' \
  "$bmp_seconds" "$(du -sm "$work/bmp40" | cut -f1)" "$copy" "$(ratio "$bmp_seconds" "$copy")"
rm -rf "$work/bmp40"
timed_extract "$runs" "$work/png40" -f png "$archives/forty.arc"
png_seconds=$seconds png_peak=$peak_kib
timed_extract 1 "$work/png40" -f png -j 1 "$archives/forty.arc"
speedup=$(ratio "$seconds" "$png_seconds")
printf 'extract -f png %8.2f s   -j 1 %8.2f s   speed-up %s (target >= %s)\n' "$png_seconds" "$seconds" "$speedup" \
  "$(awk -v c="$cores" 'BEGIN { printf "%.1f", 0.6 * c }')"
printf 'peak RSS, -f png: %s MiB (target <= 576)\n' "$(mib $((png_peak * 1024)))"
rm -rf "$work/png40"

echo
echo "== 5,000 small entries"
timed_extract "$runs" "$work/small" "$archives/small.arc"
small_seconds=$seconds
copy=$(timed_copy "$runs" "$work/small")
printf 'extract %8.2f s   cp -r of its output %6.2f s   ratio %s (target <= 1.2)\n' \
  "$small_seconds" "$copy" "$(ratio "$small_seconds" "$copy")"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
