#!/usr/bin/env bash
# Runs every benchmark present: the table of figures beside their references
# (bench/table_bench.sh), the Google Benchmark programs of the normal build
# (build/bin/*_bench), the other end-to-end scripts (bench/*_bench.sh) and the
# instruction-count guards (bench/*_callgrind.sh).
# Expects the normal build in build/ (make bench builds it first).
set -euo pipefail
cd "$(dirname "$0")/.."

# The table first, so that no other benchmark's failure keeps it from being printed.
table=bench/table_bench.sh
echo "== $table"
"$table"
for program in build/bin/*_bench; do
  [[ -x "$program" ]] || continue
  echo "== $program"
  "$program" "$@"
done
for script in bench/*_bench.sh bench/*_callgrind.sh; do
  [[ -x "$script" && $script != "$table" ]] || continue
  echo "== $script"
  "$script"
done
