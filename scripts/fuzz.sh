#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz, makes their seed inputs, then
#   scripts/fuzz.sh regress   runs every target once over its seeds and the
#                             inputs that once failed (fuzz/regressions/<target>)
#   scripts/fuzz.sh [fuzz]    fuzzes each target for FUZZ_SECONDS (default 60),
#                             going on past findings, and ends with a table of
#                             executions, executions a second per process and
#                             findings for each target; fails on any finding.
# Findings are written to build-fuzz/findings/.
#   scripts/fuzz.sh rate      fuzzes each target alone (one process, no fork)
#                             for FUZZ_SECONDS over everything it has, leaving
#                             its kept corpus as it was, and prints executions
#                             per CPU-second, the figure that stays put while
#                             others load the machine (the load average beside it).
#   scripts/fuzz.sh coverage  runs each target once over everything it has
#                             (the corpus fuzzing kept, seeds, regressions) in a
#                             build with source coverage (build-fuzz-cov) and
#                             prints the coverage of the target's own modules.
#
# FUZZ_TARGETS (space-separated, e.g. "lzss output") limits the targets;
# FUZZ_WORKERS (default 1) runs that many fuzzing processes per target.
# A long campaign: FUZZ_SECONDS=3600 FUZZ_WORKERS=4 make fuzz.
set -euo pipefail

mode=${1:-fuzz}
seconds=${FUZZ_SECONDS:-60}
workers=${FUZZ_WORKERS:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
corpus="$root/../shared/corpus"

case "$mode" in
  regress|fuzz|rate|coverage) ;;
  *) echo "usage: $0 [regress|fuzz|rate|coverage]" >&2; exit 2 ;;
esac

configure() {
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$1" -G Ninja -DMARIVENT_FUZZ=ON -DMARIVENT_TESTS=OFF \
    -DMARIVENT_BENCH=OFF -DMARIVENT_GUI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_FLAGS:-} "${@:2}" >/dev/null
  # Quiet when it builds; the compiler's lines when it does not.
  local log
  log=$(mktemp)
  if ! cmake --build "$1" -j "${JOBS:-$(nproc)}" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
}
configure "$build"

seeds="$build/seeds"
rm -rf "$seeds"
# Real content for the archive reader, the content tests and the bitmap
# pipeline, when the shared corpus is here.
if [[ -d "$corpus" ]]; then
  "$build/bin/make_fuzz_seeds" "$seeds" "$corpus"
  find "$corpus"/bmpsuite "$corpus"/pngsuite "$corpus"/ogg "$corpus"/wav -type f \
    \( -name '*.bmp' -o -name '*.png' -o -name '*.ogg' -o -name '*.wav' \) \
    -not -path '*/reference/*' -exec cp {} "$seeds/output/" \;
  find "$corpus"/bmpsuite "$corpus"/pngsuite -type f \( -name '*.bmp' -o -name '*.png' \) \
    -not -path '*/reference/*' -exec cp {} "$seeds/repack/" \;
else
  "$build/bin/make_fuzz_seeds" "$seeds"
fi

# The output naming target creates folders; tmpfs keeps it fast.
if [[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# No target needs a block near this size (the output target's largest is
# 64 MiB): one asked for is an input that makes memory out of nothing.
limits=(-malloc_limit_mb=256)

# The sources each target is there to cover.
declare -A modules=(
  [arc_reader]="archive/arc_reader.cpp archive/entry_name.cpp archive/lzss.cpp"
  [lzss]="archive/lzss.cpp archive/lzss_encode.cpp"
  [output]="output/content_kinds.cpp stream/stream_window.cpp output/bitmap.cpp output/bitmap_loader.cpp
            output/bitmap_rle.cpp output/bitmap_convert.cpp output/bmp_writer.cpp output/png_encoder.cpp
            output/png_sink.cpp"
  [paths]="archive/entry_name.cpp paths/path_manager.cpp paths/output_path.cpp"
  [repack]="edit/edited_image.cpp output/png_decoder.cpp output/bitmap_picture.cpp output/bitmap_reencode.cpp output/bitmap_rle.cpp"
)

# Whether FUZZ_TARGETS (a list of names; empty for all) takes target.
wanted() {
  [[ -z "${FUZZ_TARGETS:-}" || " $FUZZ_TARGETS " == *" $1 "* ]]
}

# The inputs target has gathered, into inputs: its seeds, the corpus a
# campaign kept and its regressions.
kept_inputs() {
  inputs=("$seeds/$1")
  local folder
  for folder in "$build/corpus/$1" "$root/fuzz/regressions/$1"; do
    if [[ -d "$folder" ]]; then inputs+=("$folder"); fi
  done
}

if [[ "$mode" == coverage ]]; then
  cov="$root/build-fuzz-cov"
  configure "$cov" "-DCMAKE_CXX_FLAGS=-fprofile-instr-generate -fcoverage-mapping" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate"
  for program in "$cov"/bin/*_fuzz; do
    target=$(basename "$program" _fuzz)
    wanted "$target" || continue
    kept_inputs "$target"
    rm -f "$cov/$target".prof*
    LLVM_PROFILE_FILE="$cov/$target.profraw" "$program" -runs=0 "${inputs[@]}" >"$cov/$target.log" 2>&1
    llvm-profdata-14 merge -o "$cov/$target.profdata" "$cov/$target.profraw"
    sources=()
    for source in ${modules[$target]}; do sources+=("$root/src/$source"); done
    echo "== $target"
    llvm-cov-14 report "$program" -instr-profile="$cov/$target.profdata" "${sources[@]}"
  done
  exit 0
fi

findings="$build/findings"
mkdir -p "$findings"

# CPU seconds (user and system) that a command and the processes it waited
# for took, printed to stdout; the command's own output goes to the file $1.
cpu_seconds() {
  local log=$1 TIMEFORMAT='%U %S' times
  shift
  times=$({ time "$@" >"$log" 2>&1; } 2>&1) || true
  awk '{ printf "%.1f", $1 + $2 }' <<<"$times"
}

status=0
if [[ "$mode" == rate ]]; then
  echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-12s %12s %8s %14s %8s\n' target executions "cpu s" "exec/cpu-s" cov
  for program in "$build"/bin/*_fuzz; do
    target=$(basename "$program" _fuzz)
    wanted "$target" || continue
    kept_inputs "$target"
    # New inputs go to a folder of their own, so that the kept corpus, and so
    # the next measurement, stays the same.
    scratch=$(mktemp -d)
    log="$build/$target.rate.log"
    cpu=$(cpu_seconds "$log" "$program" "$scratch" "${inputs[@]}" -max_total_time="$seconds" \
      "${limits[@]}" -print_final_stats=1 -artifact_prefix="$findings/$target-rate-")
    rm -rf "$scratch"
    executions=$(awk '/^stat::number_of_executed_units:/ { print $2 }' "$log")
    # The coverage of the last status line.
    cov=$(awk '/^#[0-9]+/ { for (i = 1; i <= NF; i++) if ($i == "cov:") c = $(i + 1) }
      END { print c + 0 }' "$log")
    rate=$(awk -v n="${executions:-0}" -v t="$cpu" 'BEGIN { printf "%d", (t > 0 ? n / t : 0) }')
    printf '%-12s %12d %8s %14d %8d\n' "$target" "${executions:-0}" "$cpu" "$rate" "$cov"
    if grep -q '^SUMMARY: \|^==[0-9]*== ERROR' "$log"; then
      echo "$target: stopped by a FINDING, see $log and $findings/$target-rate-*" >&2
      status=1
    fi
  done
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit $status
fi

status=0
summary=()
for program in "$build"/bin/*_fuzz; do
  target=$(basename "$program" _fuzz)
  wanted "$target" || continue
  inputs=("$seeds/$target")
  [[ -d "$root/fuzz/regressions/$target" ]] && inputs+=("$root/fuzz/regressions/$target")
  log="$findings/$target.log"
  if [[ "$mode" == regress ]]; then
    # Every file once; libFuzzer stops at the first failing input.
    files=()
    for folder in "${inputs[@]}"; do files+=("$folder"/*); done
    if "$program" "${limits[@]}" -artifact_prefix="$findings/$target-" "${files[@]}" >"$log" 2>&1; then
      echo "$target: ${#files[@]} inputs passed"
    else
      echo "$target: FAILED, see $log" >&2
      status=1
    fi
  else
    work="$build/corpus/$target"
    mkdir -p "$work"
    rm -f "$findings/$target"-*
    # Fork mode: a finding is kept and the campaign goes on, so that a long run
    # reports every kind of failure it met rather than the first.
    cpu=$(cpu_seconds "$log" "$program" "$work" "${inputs[@]}" -fork="$workers" -ignore_crashes=1 \
      -ignore_ooms=1 -ignore_timeouts=1 -max_total_time="$seconds" "${limits[@]}" \
      -artifact_prefix="$findings/$target-")
    # The last status line: "#EXECUTIONS: cov: ... oom/timeout/crash: O/T/C time: Ns ...".
    read -r executions elapsed < <(awk '/^#[0-9]+: cov:/ { n = substr($1, 2) + 0
        for (i = 1; i <= NF; i++) if ($i == "time:") t = $(i + 1) + 0 }
      END { print n + 0, (t > 0 ? t : 1) }' "$log")
    found=$(shopt -s nullglob; set -- "$findings/$target"-*; echo $#)
    rate=$(( executions / elapsed / workers ))
    perCpu=$(awk -v n="$executions" -v t="$cpu" 'BEGIN { printf "%d", (t > 0 ? n / t : 0) }')
    summary+=("$(printf '%-12s %12d %10d %10s %10d %8d' "$target" "$executions" "$rate" "$cpu" \
      "$perCpu" "$found")")
    if [[ "$found" -gt 0 ]]; then
      echo "$target: $found FINDINGS, see $log and $findings/$target-*" >&2
      status=1
    else
      echo "$target: $executions executions in $elapsed s ($rate a second per process," \
        "$perCpu a CPU-second), no finding"
    fi
  fi
done
if [[ "$mode" == fuzz && ${#summary[@]} -gt 0 ]]; then
  echo
  echo "$seconds s a target, $workers process(es) each; load average now $(cut -d' ' -f1-3 /proc/loadavg):"
  printf '%-12s %12s %10s %10s %10s %8s\n' target executions "exec/s" "cpu s" "exec/cpu-s" \
    findings
  printf '%s\n' "${summary[@]}"
fi
exit $status
