#!/usr/bin/env bash
# Installs what the 32-bit Windows build needs, when any of it is missing:
# the MinGW-w64 cross compiler (posix thread model), Windows zlib, Wine with
# its fonts and the Japanese fonts, the ja_JP.UTF-8 locale and Xvfb; then a
# static libpng and a static libdeflate cross-built from Debian's own source
# packages, and the CLI11 headers, into BUILD_DIR/deps (kept there; rebuilt only when missing).
# Usage: scripts/install-windows-deps.sh [BUILD_DIR]   (default build-win32)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=$(realpath -m "${1:-build-win32}")
deps="$build_dir/deps"

packages=(
  build-essential cmake ninja-build dpkg-dev
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  libz-mingw-w64-dev libdeflate-dev libcpp-httplib-dev googletest libcli11-dev nlohmann-json3-dev
  wine wine32:i386 fonts-wine fonts-ipafont-gothic
  locales xvfb xauth imagemagick unzip
)

source scripts/debian-source.sh

# --- Debian packages -----------------------------------------------------

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
  updated=no
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  apt_update
  # Without recommends: Wine's would pull in a desktop's worth of packages.
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Wine behaves like a Japanese Windows (code page 932) under this locale.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8'; then
  "${sudo[@]}" sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo[@]}" locale-gen >/dev/null
fi

# --- CLI11 and JSON (header-only: the same headers serve both targets) -------

mkdir -p "$deps/include"
[[ -e "$deps/include/CLI" ]] || ln -s /usr/include/CLI "$deps/include/CLI"
[[ -e "$deps/include/nlohmann" ]] || ln -s /usr/include/nlohmann "$deps/include/nlohmann"

# --- libpng, static, from Debian's source package -----------------------------

stamp="$deps/libpng.stamp"
if [[ ! -f "$deps/lib/libpng16.a" || ! -f "$stamp" ]]; then
  version=$(known_source_version libpng1.6)
  echo "Cross-building libpng $version into $deps"
  work="$deps/libpng-src"
  unpack_source libpng1.6 "$version" "$work"
  cmake -S "$source_dir" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DSKIP_INSTALL_PROGRAMS=ON >/dev/null
  cmake --build "$work/build" -j "${JOBS:-$(nproc)}" >/dev/null
  cmake --install "$work/build" >/dev/null
  rm -rf "$work"
  echo "$version" >"$stamp"
fi

# --- libdeflate, static, from Debian's source package --------------------------

stamp="$deps/libdeflate.stamp"
if [[ ! -f "$deps/lib/libdeflate.a" || ! -f "$stamp" ]]; then
  version=$(known_source_version libdeflate)
  echo "Cross-building libdeflate $version into $deps"
  work="$deps/libdeflate-src"
  unpack_source libdeflate "$version" "$work"
  # Its own makefile names the static library for Windows libdeflatestatic.lib.
  make -s -C "$source_dir" -j "${JOBS:-$(nproc)}" CC=i686-w64-mingw32-gcc AR=i686-w64-mingw32-ar     CFLAGS="-O2 -msse2" libdeflatestatic.lib >/dev/null
  mkdir -p "$deps/lib" "$deps/include"
  cp "$source_dir/libdeflatestatic.lib" "$deps/lib/libdeflate.a"
  cp "$source_dir/libdeflate.h" "$deps/include/"
  rm -rf "$work"
  echo "$version" >"$stamp"
fi

# --- cpp-httplib's single header, from Debian's source package ------------------

take_httplib_header "$deps/include"
