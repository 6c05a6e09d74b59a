#!/usr/bin/env bash
# End-to-end timing of `marivent extract` over generated archives:
#   - a mixed archive of more than 256 MiB: -f bmp beside `cp -r` of its
#     output tree, -f png, and the peak resident memory of both against the
#     largest entry (stored + decoded size + 8 MiB for BMP; for PNG that plus
#     the 32-bit working form of the entry's bitmap);
#   - an archive of 20,000 small raw entries beside `cp -r` of its output tree.
# Times are medians of RUNS runs (default 3; the machine may be shared and
# noisy), each into a fresh folder; the copies are timed after a sync.
# Expects the normal build in build/ (make bench builds it first). The work
# folder lies below build/, so that output is written where the build is.
# Usage: bench/extract_bench.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-${RUNS:-3}}

bin=build/bin
for program in "$bin/marivent" "$bin/make_bench_archives"; do
  [[ -x "$program" ]] || { echo "missing $program (build first)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || scripts/install-deps.sh time

work=$(mktemp -d "$PWD/build/extract-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "Generating the archives in $work ..."
"$bin/make_bench_archives" "$work/mixed.arc" "$work/small.arc" | tee "$work/archives.txt"
decoded=$(sed -n 's/^.*mixed\.arc: [0-9]* entries, \([0-9]*\) bytes decoded.*$/\1/p' "$work/archives.txt")
small_entries=$(sed -n 's/^.*small\.arc: \([0-9]*\) entries.*$/\1/p' "$work/archives.txt")
# The largest entry of the mixed archive, from the listing: name, decoded and stored size.
read -r largest_name largest largest_stored < <("$bin/marivent" list "$work/mixed.arc" |
  awk -F'\t' 'NF >= 4 && $3 + 0 > max { max = $3 + 0; line = $2 " " $3 " " $4 } END { print line }')

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

# Runs marivent extract RUNS times under /usr/bin/time -v into OUT.1, OUT.2, ...
# (the last is kept); sets seconds and peak_kib to the medians.
timed_extract() {
  local out=$1
  shift
  local report="$work/time.txt" times=() peaks=()
  for i in $(seq "$runs"); do
    rm -rf "$out"
    /usr/bin/time -v "$bin/marivent" extract -q -o "$out" "$@" 2> "$report" || { cat "$report" >&2; exit 1; }
    times+=("$(awk -F': ' '/Elapsed \(wall clock\)/ {
      n = split($2, part, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + part[i]; print s }' "$report")")
    peaks+=("$(awk -F': ' '/Maximum resident set size/ {print $2}' "$report")")
  done
  seconds=$(printf '%s\n' "${times[@]}" | median)
  peak_kib=$(printf '%s\n' "${peaks[@]}" | median)
}

# Median seconds of RUNS copies of the tree FROM.
timed_copy() {
  local times=()
  for i in $(seq "$runs"); do
    rm -rf "$work/copy"
    sync
    times+=("$( { /usr/bin/time -f %e cp -r "$1" "$work/copy"; } 2>&1 )")
  done
  rm -rf "$work/copy"
  printf '%s\n' "${times[@]}" | median
}

timed_extract "$work/bmp" -f bmp "$work/mixed.arc"
bmp_seconds=$seconds bmp_peak=$peak_kib
bmp_copy=$(timed_copy "$work/bmp")

timed_extract "$work/png" -f png "$work/mixed.arc"
png_seconds=$seconds png_peak=$peak_kib

timed_extract "$work/small" "$work/small.arc"
small_seconds=$seconds
small_copy=$(timed_copy "$work/small")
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
printf '  extract -f bmp %8.2f s   cp -r of its output %6.2f s   ratio %5s   peak RSS %7s MiB (bound %s MiB)\n' \
  "$bmp_seconds" "$bmp_copy" "$(ratio "$bmp_seconds" "$bmp_copy")" "$(mib $((bmp_peak * 1024)))" "$(mib "$bmp_bound")"
printf '  extract -f png %8.2f s   (level 9)                                 peak RSS %7s MiB (bound %s MiB)\n' \
  "$png_seconds" "$(mib $((png_peak * 1024)))" "$(mib "$png_bound")"
printf 'small archive: %s entries in %.2f s = %s entries/s   cp -r of its output %.2f s   ratio %s\n' \
  "$small_entries" "$small_seconds" "$rate" "$small_copy" "$(ratio "$small_seconds" "$small_copy")"
