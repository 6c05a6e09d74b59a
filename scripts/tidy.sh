#!/usr/bin/env bash
# Runs clang-tidy with the root's .clang-tidy over the library and the command
# line (src/, but for the other platform's files and the Qt window, which need
# their own toolkit's build), and fails on any finding.
# Usage: scripts/tidy.sh [BUILD_DIR]   (default build; configured by make build)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
scripts/install-deps.sh clang-tidy-14
[[ -f "$build_dir/compile_commands.json" ]] || { echo "tidy: run make build first" >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
find src -name '*.cpp' ! -name '*_win32.cpp' ! -path 'src/gui/*' | sort |
  xargs -P "${JOBS:-$(nproc)}" -n 4 clang-tidy-14 -p "$build_dir" --quiet >"$out" 2>/dev/null || true
if grep -q 'warning:' "$out"; then
  grep -A3 'warning:' "$out"
  echo "tidy: $(grep -c 'warning:' "$out") findings" >&2
  exit 1
fi
echo "tidy: clean"
