#!/usr/bin/env bash
# Builds and runs every test: the release build, then the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
preset=dev
san=sanitize
if [ "${CI:-}" = "true" ]; then preset=ci; san=ci-sanitize; fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
cmake --preset "$san" >/dev/null
cmake --build --preset "$san" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --preset "$san" -j "$jobs"
