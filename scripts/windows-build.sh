#!/usr/bin/env bash
# Builds the programs and the test suite for 32-bit Windows into BUILD_DIR
# (default build-win32), installing what the cross build needs when it is
# missing. The programs land in BUILD_DIR/bin, and the zip to hand out (both
# programs, the README, the licences) in BUILD_DIR/packages.
# Usage: scripts/windows-build.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath -m "${1:-build-win32}")
scripts/install-windows-deps.sh "$build_dir"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw32.cmake" \
  -DMARIVENT_WIN32_DEPS="$build_dir/deps" -DMARIVENT_WINE_PREFIX="$build_dir/wineprefix" \
  -DMARIVENT_BENCH=OFF ${CMAKE_FLAGS:-}
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}"
cmake --build "$build_dir" --target package >/dev/null
scripts/check-package.sh "$build_dir"/packages/marivent-*-win32.zip
