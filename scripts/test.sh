#!/usr/bin/env bash
# Builds and runs every test: the release build, then the sanitizer build.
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

san_start=$SECONDS
echo "=== sanitizer build and tests ($san, at $((SECONDS - start)) s)"
cmake --preset "$san" >/dev/null
cmake --build --preset "$san" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --preset "$san" -j "$jobs"
echo "=== sanitizer build and tests: done in $((SECONDS - san_start)) s"
