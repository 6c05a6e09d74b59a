#!/usr/bin/env bash
# End-to-end timing of `marivent extract` over generated archives:
#   - a mixed archive of more than 256 MiB: -f bmp beside `cp -r` of its
#     output tree, -f png, and peak resident memory against the largest entry;
#   - an archive of 20,000 small entries: entries per second.
# Expects the normal build in build/ (make bench builds it first). The work
# folder lies below build/, so that output is written where the build is.
set -euo pipefail
cd "$(dirname "$0")/.."

bin=build/bin
for program in "$bin/marivent" "$bin/make_bench_archives"; do
  [[ -x "$program" ]] || { echo "missing $program (build first)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || scripts/install-deps.sh time

work=$(mktemp -d "$PWD/build/extract-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "Generating the archives in $work ..."
"$bin/make_bench_archives" "$work/mixed.arc" "$work/small.arc" | tee "$work/archives.txt"
largest=$(sed -n 's/^.*mixed\.arc: .*largest entry \([0-9]*\) bytes$/\1/p' "$work/archives.txt")
decoded=$(sed -n 's/^.*mixed\.arc: [0-9]* entries, \([0-9]*\) bytes decoded.*$/\1/p' "$work/archives.txt")
small_entries=$(sed -n 's/^.*small\.arc: \([0-9]*\) entries.*$/\1/p' "$work/archives.txt")

# Runs marivent extract under /usr/bin/time -v; sets seconds and peak_kib.
timed_extract() {
  local report="$work/time.txt"
  /usr/bin/time -v "$bin/marivent" extract -q "$@" 2> "$report" || { cat "$report" >&2; exit 1; }
  seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ {
    n = split($2, part, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + part[i]; print s }' "$report")
  peak_kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$report")
}

mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

timed_extract -f bmp -o "$work/bmp" "$work/mixed.arc"
bmp_seconds=$seconds bmp_peak=$peak_kib
sync
cp_seconds=$( { /usr/bin/time -f %e cp -r "$work/bmp" "$work/bmp-copy"; } 2>&1 )
rm -rf "$work/bmp-copy"

timed_extract -f png -o "$work/png" "$work/mixed.arc"
png_seconds=$seconds png_peak=$peak_kib

timed_extract -o "$work/small" "$work/small.arc"
small_seconds=$seconds
rate=$(awk -v n="$small_entries" -v s="$small_seconds" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }')

echo
echo "mixed archive: $(mib "$decoded") MiB decoded, largest entry $(mib "$largest") MiB"
printf '  extract -f bmp   %8.2f s   (cp -r of its output: %s s)   peak RSS %s MiB\n' \
  "$bmp_seconds" "$cp_seconds" "$(mib $((bmp_peak * 1024)))"
printf '  extract -f png   %8.2f s   (level 9)                    peak RSS %s MiB\n' \
  "$png_seconds" "$(mib $((png_peak * 1024)))"
printf 'small archive: %s entries in %.2f s = %s entries/s\n' "$small_entries" "$small_seconds" "$rate"
