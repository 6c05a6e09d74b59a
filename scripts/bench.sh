#!/usr/bin/env bash
# Runs every benchmark present: the Google Benchmark programs of the normal
# build (build/bin/*_bench), the end-to-end scripts (bench/*_bench.sh) and the
# instruction-count guards (bench/*_callgrind.sh).
# Expects the normal build in build/ (make bench builds it first).
set -euo pipefail
cd "$(dirname "$0")/.."

found=0
for program in build/bin/*_bench; do
  [[ -x "$program" ]] || continue
  found=1
  echo "== $program"
  "$program" "$@"
done
for script in bench/*_bench.sh bench/*_callgrind.sh; do
  [[ -x "$script" ]] || continue
  found=1
  echo "== $script"
  "$script"
done
if [[ $found -eq 0 ]]; then
  echo "no benchmarks built (is libbenchmark-dev installed?)" >&2
  exit 1
fi
