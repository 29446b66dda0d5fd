#!/usr/bin/env bash
# Builds and runs every test: the release build, then the sanitizer build;
# then the reader and end-to-end tests of a build whose decimal conversion
# is the C library's strtod, the fallback for libraries without from_chars.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
preset=dev
san=sanitize
fallback=fallback
if [ "${CI:-}" = "true" ]; then preset=ci; san=ci-sanitize; fallback=ci-fallback; fi

start=$SECONDS
echo "=== release build and tests ($preset, at $((SECONDS - start)) s)"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
echo "=== release build and tests: done in $((SECONDS - start)) s"

san_start=$SECONDS
echo "=== sanitizer build and tests ($san, at $((SECONDS - start)) s)"
cmake --preset "$san" >/dev/null
cmake --build --preset "$san" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --preset "$san" -j "$jobs"
echo "=== sanitizer build and tests: done in $((SECONDS - san_start)) s"

fallback_start=$SECONDS
echo "=== strtod fallback build and tests ($fallback, at $((SECONDS - start)) s)"
cmake --preset "$fallback" >/dev/null
cmake --build --preset "$fallback" -j "$jobs"
ctest --preset "$fallback" -j "$jobs"
echo "=== strtod fallback build and tests: done in $((SECONDS - fallback_start)) s"
