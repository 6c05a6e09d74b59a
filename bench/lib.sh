# Helpers of the bench/*.sh scripts, sourced by each (never run on its own).
# Sourcing moves to the top of the source tree and sets build (the normal
# build, unless the script names another before calling make_work) and bin.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# A failure inside $(...) ends the script too.
shopt -s inherit_errexit
build=$PWD/build
bin=$build/bin

# Fails unless every named program of the build is there.
need_built() {
  local program
  for program in "$@"; do
    [[ -x "$bin/$program" ]] || { echo "missing $bin/$program (build first)" >&2; exit 1; }
  done
}

# need_command PATH-OR-NAME PACKAGE: installs PACKAGE when the command is missing.
need_command() {
  [[ -x "$1" ]] || command -v "$1" >/dev/null || scripts/install-deps.sh "$2"
}

# A fresh work folder below the build (so that output is written where the
# build is) in work, removed on exit.
make_work() {
  work=$(mktemp -d "$build/$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# Sets archives to $ARCHIVES, a folder where `make_bench_archives parallel`
# already wrote its set, or else writes the set into the work folder.
parallel_archives() {
  archives=${ARCHIVES:-}
  if [[ -z "$archives" ]]; then
    archives=$work
    echo "Generating the archives in $work ..."
    "$bin/make_bench_archives" parallel "$work" > /dev/null
  fi
}

# The median line of lines that start with a number.
median() { sort -n | awk '{ v[NR] = $0 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
now() { date +%s.%N; }
since() { awk -v s="$1" -v e="$(now)" 'BEGIN { printf "%.3f", e - s }'; }

# timed_extract N OUT ARGS...: N runs of "marivent extract -q -o OUT ARGS..."
# under /usr/bin/time, each into a fresh OUT (the last stays). Sets seconds,
# cpu_seconds (user + system) and peak_kib to the medians. The program is
# $marivent when set (another build of it), else the normal build's.
timed_extract() {
  local n=$1 out=$2
  shift 2
  local report="$work/time.txt" times=() peaks=() cpus=() t m u s
  for _ in $(seq "$n"); do
    rm -rf "$out"
    /usr/bin/time -f '%e %M %U %S' -o "$report" "${marivent:-$bin/marivent}" extract -q -o "$out" "$@" \
      2>"$work/err.txt" || { cat "$work/err.txt" >&2; exit 1; }
    read -r t m u s < "$report"
    times+=("$t")
    peaks+=("$m")
    cpus+=("$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }')")
  done
  seconds=$(printf '%s\n' "${times[@]}" | median)
  peak_kib=$(printf '%s\n' "${peaks[@]}" | median)
  cpu_seconds=$(printf '%s\n' "${cpus[@]}" | median)
}

# timed_copy N FROM: median seconds of N runs of cp -r of the tree FROM, each
# after a sync.
timed_copy() {
  local times=()
  for _ in $(seq "$1"); do
    rm -rf "$work/copy"
    sync
    times+=("$( { /usr/bin/time -f %e cp -r "$2" "$work/copy"; } 2>&1 )")
  done
  rm -rf "$work/copy"
  printf '%s\n' "${times[@]}" | median
}

# timed_runs N COMMAND...: median seconds of N runs of COMMAND.
timed_runs() {
  local n=$1 times=() start
  shift
  for _ in $(seq "$n"); do
    start=$(now)
    "$@" > /dev/null
    times+=("$(since "$start")")
  done
  printf '%s\n' "${times[@]}" | median
}
