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
  regress|fuzz|coverage) ;;
  *) echo "usage: $0 [regress|fuzz|coverage]" >&2; exit 2 ;;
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

if [[ "$mode" == coverage ]]; then
  cov="$root/build-fuzz-cov"
  configure "$cov" "-DCMAKE_CXX_FLAGS=-fprofile-instr-generate -fcoverage-mapping" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate"
  for program in "$cov"/bin/*_fuzz; do
    target=$(basename "$program" _fuzz)
    if [[ -n "${FUZZ_TARGETS:-}" && " $FUZZ_TARGETS " != *" $target "* ]]; then continue; fi
    inputs=("$seeds/$target")
    for folder in "$build/corpus/$target" "$root/fuzz/regressions/$target"; do
      [[ -d "$folder" ]] && inputs+=("$folder")
    done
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
status=0
summary=()
for program in "$build"/bin/*_fuzz; do
  target=$(basename "$program" _fuzz)
  if [[ -n "${FUZZ_TARGETS:-}" && " $FUZZ_TARGETS " != *" $target "* ]]; then continue; fi
  inputs=("$seeds/$target")
  [[ -d "$root/fuzz/regressions/$target" ]] && inputs+=("$root/fuzz/regressions/$target")
  log="$findings/$target.log"
  if [[ "$mode" == regress ]]; then
    # Every file once; libFuzzer stops at the first failing input.
    files=()
    for folder in "${inputs[@]}"; do files+=("$folder"/*); done
    if "$program" -artifact_prefix="$findings/$target-" "${files[@]}" >"$log" 2>&1; then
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
    "$program" "$work" "${inputs[@]}" -fork="$workers" -ignore_crashes=1 -ignore_ooms=1 \
      -ignore_timeouts=1 -max_total_time="$seconds" -artifact_prefix="$findings/$target-" \
      >"$log" 2>&1 || true
    # The last status line: "#EXECUTIONS: cov: ... oom/timeout/crash: O/T/C time: Ns ...".
    read -r executions elapsed < <(awk '/^#[0-9]+: cov:/ { n = substr($1, 2) + 0
        for (i = 1; i <= NF; i++) if ($i == "time:") t = $(i + 1) + 0 }
      END { print n + 0, (t > 0 ? t : 1) }' "$log")
    found=$(shopt -s nullglob; set -- "$findings/$target"-*; echo $#)
    rate=$(( executions / elapsed / workers ))
    summary+=("$(printf '%-12s %12d %10d %8d' "$target" "$executions" "$rate" "$found")")
    if [[ "$found" -gt 0 ]]; then
      echo "$target: $found FINDINGS, see $log and $findings/$target-*" >&2
      status=1
    else
      echo "$target: $executions executions in $elapsed s ($rate a second per process), no finding"
    fi
  fi
done
if [[ "$mode" == fuzz && ${#summary[@]} -gt 0 ]]; then
  echo
  echo "$seconds s a target, $workers process(es) each:"
  printf '%-12s %12s %10s %8s\n' target executions "exec/s" findings
  printf '%s\n' "${summary[@]}"
fi
exit $status
