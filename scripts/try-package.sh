#!/usr/bin/env bash
# Tries the Debian package for real, on a machine where it may be installed
# and removed (as root): dpkg -i; both programs on PATH answer --version; the
# installed dialog, run by the unprivileged user nobody, converts the archive
# on its command line into that user's documents folder; dpkg -r leaves none
# of the package's files behind.
# Usage: scripts/try-package.sh [PACKAGE.deb] [BUILD_DIR]   (after make package)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${2:-build}
package=${1:-$(ls "$build"/packages/marivent_*.deb | tail -1)}
[[ $(id -u) -eq 0 ]] || { echo "try-package: run as root (it installs $package)" >&2; exit 2; }
if dpkg-query -W marivent >/dev/null 2>&1; then
  echo "try-package: a package marivent is installed already; remove it first" >&2
  exit 2
fi

files=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')
dpkg -i "$package"
trap 'dpkg -r marivent >/dev/null 2>&1 || true' EXIT
for program in marivent marivent-convert; do
  [[ $(command -v "$program") == /usr/bin/$program ]] || { echo "try-package: $program is not on PATH" >&2; exit 1; }
  "$program" --version
  man -w "$program" >/dev/null || { echo "try-package: man does not find $program's page" >&2; exit 1; }
done
tests/install/install_test.sh "$build" dialog /usr

dpkg -r marivent
trap - EXIT
for file in $files; do
  [[ ! -e $file ]] || { echo "try-package: $file is still there after dpkg -r" >&2; exit 1; }
done
echo "try-package: $package installed, worked and was removed cleanly"
