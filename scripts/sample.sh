#!/usr/bin/env bash
# Builds the tool and converts the sample grid shipped in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset tool >/dev/null
cmake --build --preset tool -j "$(nproc)" --target quelmorn.v2
rm -f build/sample.txt
build/tool/quelmorn.v2 examples/sample.bin build/sample.txt < examples/sample.answers
echo
head -n 3 build/sample.txt
echo "The text grid file is build/sample.txt: $(($(wc -l < build/sample.txt) - 1)) nodes."
