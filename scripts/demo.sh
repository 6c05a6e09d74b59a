#!/usr/bin/env bash
# The README's first command: makes the sample archive, lists it, converts it
# into a fresh demo-output/ and shows what was written there.
# Expects the normal build in build/ (make demo builds it first).
set -euo pipefail
cd "$(dirname "$0")/.."

mkdir -p build/examples
build/bin/make_sample build/examples/sample.arc
echo "Entries of build/examples/sample.arc:"
build/bin/marivent list build/examples/sample.arc

rm -rf demo-output
mkdir demo-output
echo
echo "Converting it into demo-output/ (bitmaps with an alpha channel as PNG, the rest as BMP):"
status=0
build/bin/marivent extract -q -f alpha -o demo-output build/examples/sample.arc || status=$?

echo
echo "Written below demo-output/ (size in bytes, path):"
(cd demo-output && find . -type f -printf '%s\t%P\n' | sort -k2)
echo "$(find demo-output -type f | wc -l) files, $(du -sb demo-output | cut -f1) bytes."
exit "$status"
