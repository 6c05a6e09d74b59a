#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing, and
# takes cpp-httplib's single header from its source package into
# build-deps/httplib (kept there; `make distclean` removes it).
# Usage: scripts/install-deps.sh [extra packages...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/debian-source.sh"

packages=(
  build-essential cmake ninja-build pkg-config
  libpng-dev zlib1g-dev libdeflate-dev libcli11-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-translations-l10n fonts-ipafont-gothic
  pngcheck python3 python3-pil
  librsvg2-bin help2man dpkg-dev desktop-file-utils shared-mime-info libglib2.0-bin man-db file
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  chromium chromium-driver python3-selenium vorbis-tools firefox-esr
  dosfstools fusefat fuse3
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  apt_update
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

take_httplib_header "$root/build-deps/httplib"
