#!/usr/bin/env bash
# End-to-end timing of `marivent extract` over generated archives:
#   - a mixed archive of more than 256 MiB (photographs, PNG images, data):
#     -f bmp beside `cp -r` of its output tree, and -f png with one worker.
#     The peak resident memory of one worker (-j 1) is held against the
#     largest entry (stored + decoded size + 8 MiB for BMP; for PNG that plus
#     the 32-bit working form of the entry's bitmap), that of the default in
#     BMP mode against the job's memory budget and 64 MiB (576 MiB);
#   - an archive of 20,000 small entries beside `cp -r` of its output tree.
# Times are medians of RUNS runs (default 3; the machine may be shared and
# noisy), each into a fresh folder; the copies are timed after a sync. The
# -j 1 runs run once.
# Expects the normal build in build/ (make bench builds it first).
# Usage: bench/extract_bench.sh [runs]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
runs=${1:-${RUNS:-3}}

need_built marivent make_bench_archives
need_command /usr/bin/time time

make_work extract-bench
echo "Generating the archives in $work ..."
"$bin/make_bench_archives" extract "$work" | tee "$work/archives.txt"
decoded=$(sed -n 's/^.*mixed\.arc: [0-9]* entries, \([0-9]*\) bytes decoded.*$/\1/p' "$work/archives.txt")
small_entries=$(sed -n 's/^.*many\.arc: \([0-9]*\) entries.*$/\1/p' "$work/archives.txt")
# The largest entry of the mixed archive, from the listing: name, decoded and stored size.
read -r largest_name largest largest_stored < <("$bin/marivent" list "$work/mixed.arc" |
  awk 'NF == 5 && $2 ~ /^[0-9]+$/ && $2 + 0 > max { max = $2 + 0; line = $5 " " $2 " " $3 } END { print line }')

timed_extract "$runs" "$work/bmp" -f bmp "$work/mixed.arc"
bmp_seconds=$seconds bmp_peak=$peak_kib
bmp_copy=$(timed_copy "$runs" "$work/bmp")
timed_extract 1 "$work/bmp1" -f bmp -j 1 "$work/mixed.arc"
bmp_peak1=$peak_kib
rm -rf "$work/bmp1"

# One worker, once: the default's PNG time and peak are parallel_bench.sh's.
timed_extract 1 "$work/png" -f png -j 1 "$work/mixed.arc"
png_seconds=$seconds png_peak1=$peak_kib
rm -rf "$work/png"

timed_extract "$runs" "$work/small" "$work/many.arc"
small_seconds=$seconds
small_copy=$(timed_copy "$runs" "$work/small")
rate=$(awk -v n="$small_entries" -v s="$small_seconds" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }')

# The 32-bit working form of the largest entry, when it is a 16-, 24- or 32-bit bitmap.
working=0
largest_bmp="$work/bmp/mixed_arc/${largest_name%.*}.bmp"
if [[ -f "$largest_bmp" ]]; then
  read -r width height bits < <(od -An -t d4 -j 18 -N 8 "$largest_bmp" | tr '\n' ' '; od -An -t u2 -j 28 -N 2 "$largest_bmp")
  if (( bits >= 16 )); then working=$(( 54 + 4 * width * (height < 0 ? -height : height) )); fi
fi
bmp_bound=$(( largest_stored + largest + 8 * 1048576 ))
png_bound=$(( bmp_bound + working ))

echo
echo "mixed archive: $(mib "$decoded") MiB decoded; largest entry $largest_name:" \
  "$(mib "$largest") MiB decoded, $(mib "$largest_stored") MiB stored, 32-bit form $(mib "$working") MiB"
printf '  extract -f bmp %8.2f s   cp -r of its output %6.2f s   ratio %s\n' \
  "$bmp_seconds" "$bmp_copy" "$(ratio "$bmp_seconds" "$bmp_copy")"
printf '  extract -f png -j 1 %8.2f s (level 9)\n' "$png_seconds"
printf '  peak RSS, -f bmp: -j 1 %7s MiB (bound %s MiB)   default %7s MiB (bound 576 MiB)\n' \
  "$(mib $((bmp_peak1 * 1024)))" "$(mib "$bmp_bound")" "$(mib $((bmp_peak * 1024)))"
printf '  peak RSS, -f png: -j 1 %7s MiB (bound %s MiB)\n' "$(mib $((png_peak1 * 1024)))" "$(mib "$png_bound")"
printf 'small archive: %s entries in %.2f s = %s entries/s   cp -r of its output %.2f s   ratio %s\n' \
  "$small_entries" "$small_seconds" "$rate" "$small_copy" "$(ratio "$small_seconds" "$small_copy")"
