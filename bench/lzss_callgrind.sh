#!/usr/bin/env bash
# Instructions per decoded byte of both LZSS decoders, counted by callgrind on
# one decode of a 2 MiB sample of each kind of content. Instruction counts do
# not depend on the machine's load, so this guards the fast decoder against
# regressions where timings cannot: the script fails when the fast decoder
# needs more instructions per byte than the limit of its kind below.
# Usage: bench/lzss_callgrind.sh [build dir, default build]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath "${1:-build}")

# Fast decoder limits, instructions per decoded byte, about a quarter above
# what it needed when they were set (g++ 12, RelWithDebInfo): 9.63, 6.67, 4.50,
# 4.41 and 3.38.
declare -A limit=(
  [photo24]=12.0
  [flat24]=8.3
  [palette8]=5.6
  [text]=5.5
  [random]=4.2
)
kinds=(photo24 flat24 palette8 text random)

need_command valgrind valgrind
cmake --build "$build" --target lzss_decode_driver >/dev/null
driver="$build/bin/lzss_decode_driver"

make_work lzss-callgrind

# Instructions of one decode, from callgrind's summary line.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" --toggle-collect='*DecodeOnce*' \
    "$driver" decode "$1" "$2" "$3" 2>&1 | awk '/Collected :/ { print $NF }'
}

failed=0
printf '%-9s %10s %10s %13s %13s %7s %s\n' kind bytes stored fast_ir/byte ref_ir/byte ratio limit
for kind in "${kinds[@]}"; do
  "$driver" synth "$kind" "$work/$kind.raw"
  "$driver" encode "$work/$kind.raw" "$work/$kind.lz"
  size=$(stat -c %s "$work/$kind.raw")
  fast=$(instructions fast "$work/$kind.lz" "$size")
  reference=$(instructions reference "$work/$kind.lz" "$size")
  per_fast=$(awk -v i="$fast" -v n="$size" 'BEGIN { printf "%.2f", i / n }')
  per_ref=$(awk -v i="$reference" -v n="$size" 'BEGIN { printf "%.2f", i / n }')
  verdict=ok
  if awk -v a="$per_fast" -v b="${limit[$kind]}" 'BEGIN { exit !(a > b) }'; then
    verdict="ABOVE LIMIT"
    failed=1
  fi
  printf '%-9s %10s %10s %13s %13s %7s %s %s\n' "$kind" "$size" "$(stat -c %s "$work/$kind.lz")" "$per_fast" "$per_ref" \
    "$(awk -v a="$per_ref" -v b="$per_fast" 'BEGIN { printf "%.2f", a / b }')" "${limit[$kind]}" "$verdict"
done
exit "$failed"
