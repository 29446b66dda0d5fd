#!/usr/bin/env bash
# Builds and runs every test: the release build, the build whose 128-bit
# arithmetic is the portable pair of words (with the fuzz corpora replayed
# through it), then the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
preset=dev
san=sanitize
if [ "${CI:-}" = "true" ]; then preset=ci; san=ci-sanitize; fi

start=$SECONDS
echo "=== release build and tests ($preset, at $((SECONDS - start)) s)"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
echo "=== release build and tests: done in $((SECONDS - start)) s"

portable_start=$SECONDS
echo "=== portable 128-bit build, tests and fuzz corpora (portable, at $((SECONDS - start)) s)"
cmake --preset portable >/dev/null
cmake --build --preset portable -j "$jobs"
ctest --preset portable -j "$jobs"
echo "=== portable 128-bit build, tests and fuzz corpora: done in $((SECONDS - portable_start)) s"

san_start=$SECONDS
echo "=== sanitizer build and tests ($san, at $((SECONDS - start)) s)"
cmake --preset "$san" >/dev/null
cmake --build --preset "$san" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --preset "$san" -j "$jobs"
echo "=== sanitizer build and tests: done in $((SECONDS - san_start)) s"
