#!/usr/bin/env bash
# End-to-end measurements of `marivent extract` and `list` on hostile archives
# (written by make_hostile_archives): the time for 20,000 entries of one name,
# and the time, peak resident memory and bytes written for the pixel-count
# and fan-out bombs under the default limits. Every run is under a file-size
# limit (ulimit -f), so that a regression cannot fill the disk.
# Expects the normal build in build/ (make bench builds it first).
set -euo pipefail
cd "$(dirname "$0")/.."

bin="$PWD/build/bin"
for program in "$bin/marivent" "$bin/make_hostile_archives"; do
  [[ -x "$program" ]] || { echo "missing $program (build first)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || scripts/install-deps.sh time

work=$(mktemp -d "$PWD/build/hostile-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bin/make_hostile_archives" "$work" > /dev/null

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
  files=$(find "$out" -type f | wc -l)
  bytes=$(du -sb "$out" | cut -f1)
  printf '%-40s %7.2f s  peak %7d KiB  %8d files  %12d bytes  %s lines\n' "$*" "$seconds" "$peak" "$files" "$bytes" \
    "$(wc -l < "$work/err.txt")"
}

measure extract -q "$work/same_name.arc"
measure extract -q "$work/size_bomb.arc"
measure extract -q -f png "$work/size_bomb.arc"
measure extract -q "$work/fanout_bomb.arc"
measure list "$work/fanout_bomb.arc"
