#!/usr/bin/env bash
# The table of the deflate, small-entry and listing work: each figure beside
# its reference, measured in this one run, times the medians of RUNS runs
# (default 3), each into a fresh folder; copies are timed after a sync.
#   CPU-seconds, extract -f png of the ten 2048 x 2048 bitmaps   the reference commit, same archive
#   total PNG bytes, the same run                                the reference commit
#   every true-colour PNG's size                                 convert, png:compression-level=9
#   wall time, the same archive                                  extract -f bmp + convert on every core
#   5,000 small entries (16 KiB), extract                        cp -r of the output tree
#   forty bitmaps to BMP                                         cp -r of the output tree
#   list of the forty bitmaps' archive                           the reference commit
#   peak RSS, forty bitmaps to PNG                               the job's budget, 576 MiB
# The reference commit (REFERENCE, default 7908ffd, where this work started)
# is built from git in a worktree of its own below build/, once. The load
# average is printed before and after: other work on the machine shows in
# every figure. ARCHIVES names a folder where `make_bench_archives parallel`
# already wrote the archives.
# Usage: [ARCHIVES=DIR] [REFERENCE=COMMIT] bench/table_bench.sh [runs]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
runs=${1:-${RUNS:-3}}
reference=${REFERENCE:-7908ffd}

need_built marivent make_bench_archives
magick=/usr/bin/convert
need_command "$magick" imagemagick
need_command /usr/bin/time time
cores=$(nproc)

# The reference commit's program, built once into build/reference-COMMIT/.
reference_tree=$build/reference-$reference
reference_bin=$reference_tree/build/bin/marivent
if [[ ! -x $reference_bin ]]; then
  git rev-parse --verify -q "$reference^{commit}" >/dev/null ||
    { echo "commit $reference is not in this checkout's history" >&2; exit 1; }
  echo "Building $reference into $reference_tree ..."
  # A build folder removed since leaves its worktree registered: pruned first.
  git worktree prune
  [[ -d $reference_tree ]] || git worktree add -q --detach "$reference_tree" "$reference"
  cmake -S "$reference_tree" -B "$reference_tree/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMARIVENT_GUI=OFF -DMARIVENT_BENCH=OFF -DMARIVENT_TESTS=OFF >/dev/null
  cmake --build "$reference_tree/build" -j "${JOBS:-6}" --target marivent >/dev/null
fi

make_work table-bench
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $cores cores; reference $reference"
parallel_archives

rows=()
# row FIGURE OURS REFERENCE RATIO TARGET COMMAND
row() { rows+=("$(printf '| %s | %s | %s | %s | %s | `%s` |' "$@")"); }
png_bytes() { find "$1" -name '*.png' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

# Ten bitmaps to PNG, ours and the reference commit's.
timed_extract "$runs" "$work/png" -f png "$archives/ten.arc"
ours_cpu=$cpu_seconds ours_wall=$seconds ours_bytes=$(png_bytes "$work/png")
marivent=$reference_bin timed_extract "$runs" "$work/png-ref" -f png "$archives/ten.arc"
ref_cpu=$cpu_seconds ref_bytes=$(png_bytes "$work/png-ref")
row "CPU-seconds, extract -f png, ten 2048² bitmaps" "$ours_cpu" "$ref_cpu" \
  "$(ratio "$ours_cpu" "$ref_cpu")" "≤ 0.5" "marivent extract -f png ten.arc"
row "total PNG bytes, the same run" "$ours_bytes" "$ref_bytes" "$(ratio "$ours_bytes" "$ref_bytes")" \
  "≤ 0.97" "marivent extract -f png ten.arc"
rm -rf "$work/png-ref"

# The pipeline of BMP files and convert on every core.
pipeline() {
  rm -rf "$work/bmp"
  "$bin/marivent" extract -q -o "$work/bmp" -f bmp "$archives/ten.arc"
  find "$work/bmp" -name '*.bmp' -print0 |
    xargs -0 -P "$cores" -I{} "$magick" {} -define png:compression-level=9 {}.magick.png
}
pipeline_wall=$(timed_runs "$runs" pipeline)
worst=0 worst_name= worst_ours= worst_magick=
for png in "$work"/png/ten_arc/*.png; do
  name=$(basename "$png" .png)
  [[ $name == *_8 ]] && continue
  ours_size=$(stat -c %s "$png")
  magick_size=$(stat -c %s "$work/bmp/ten_arc/$name.bmp.magick.png")
  r=$(ratio "$ours_size" "$magick_size")
  if awk -v r="$r" -v w="$worst" 'BEGIN { exit !(r > w) }'; then
    worst=$r worst_name=$name worst_ours=$ours_size worst_magick=$magick_size
  fi
done
row "bytes, the true-colour PNG largest against convert's ($worst_name)" "$worst_ours" \
  "$worst_magick" "$worst" "≤ 1.003" "convert X.bmp -define png:compression-level=9 X.png"
row "wall seconds, the same archive" "$ours_wall" "$pipeline_wall" \
  "$(ratio "$ours_wall" "$pipeline_wall")" "≤ 0.12" "extract -f bmp + xargs -P $cores convert"
rm -rf "$work/png" "$work/bmp"

# Small entries and forty bitmaps to BMP, against cp -r of what they wrote.
timed_extract "$runs" "$work/small" "$archives/small16k.arc"
copy=$(timed_copy "$runs" "$work/small")
row "seconds, extract of 5,000 entries of 16 KiB" "$seconds" "$copy" "$(ratio "$seconds" "$copy")" \
  "≤ 1.0" "marivent extract small16k.arc; cp -r"
rm -rf "$work/small"
timed_extract "$runs" "$work/bmp40" -f bmp "$archives/forty.arc"
bmp_seconds=$seconds
copy=$(timed_copy "$runs" "$work/bmp40")
row "seconds, extract -f bmp, forty bitmaps" "$bmp_seconds" "$copy" "$(ratio "$bmp_seconds" "$copy")" \
  "≤ 1.0" "marivent extract -f bmp forty.arc; cp -r"
rm -rf "$work/bmp40"

# Listing, ours and the reference commit's.
ours_list=$(timed_runs "$runs" "$bin/marivent" list "$archives/forty.arc")
ref_list=$(timed_runs "$runs" "$reference_bin" list "$archives/forty.arc")
row "seconds, list of forty bitmaps ($(mib "$(stat -c %s "$archives/forty.arc")") MiB)" "$ours_list" \
  "$ref_list" "$(ratio "$ours_list" "$ref_list")" "≤ 0.1" "marivent list forty.arc"

timed_extract "$runs" "$work/png40" -f png "$archives/forty.arc"
peak=$(mib $((peak_kib * 1024)))
row "peak RSS MiB, extract -f png, forty bitmaps" "$peak" "576" "$(ratio "$peak" 576)" "≤ 1.0" \
  "marivent extract -f png forty.arc"
rm -rf "$work/png40"

echo
echo "| figure | ours | reference | ratio | target | command |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
