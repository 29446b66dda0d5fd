#!/usr/bin/env bash
# Builds the tool and converts the sample grid shipped in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset dev -DQUELMORN_TESTS=OFF >/dev/null
cmake --build --preset dev -j "$(nproc)" --target quelmorn.v2
rm -f build/sample.txt
build/dev/quelmorn.v2 examples/sample.bin build/sample.txt < examples/sample.answers
head -n 3 build/sample.txt
