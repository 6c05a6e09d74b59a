#!/usr/bin/env bash
# The README's first command: makes the sample archive and lists it.
# Expects the normal build in build/ (make demo builds it first).
set -euo pipefail
cd "$(dirname "$0")/.."

mkdir -p build/examples
build/bin/make_sample build/examples/sample.arc
echo "Entries of build/examples/sample.arc (index, name, decoded size, stored size, content):"
build/bin/marivent list build/examples/sample.arc
