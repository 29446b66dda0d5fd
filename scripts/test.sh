#!/usr/bin/env bash
# Builds and runs every test: the release build; the build whose 128-bit
# arithmetic is the portable pair of words, with the fuzz corpora replayed
# through it; the sanitizer build; then the reader and end-to-end tests of a
# build whose decimal conversion is the C library's strtod, the fallback for
# libraries without from_chars. QUELMORN_JOBS sets the parallel jobs (by
# default the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QUELMORN_JOBS:-$(nproc)}
preset=dev
portable=portable
san=sanitize
fallback=fallback
# The raster companion is built wherever GDAL's development files are. CI
# installs them while these builds run, so there it is left out of them
# (every build the same, whatever the install has reached), and .ci/run
# builds and tests it in a phase of its own.
companion=()
if [ "${CI:-}" = "true" ]; then
  preset=ci; portable=ci-portable; san=ci-sanitize; fallback=ci-fallback; companion=(-DQUELMORN_FROM_RASTER=OFF)
fi

start=$SECONDS
# One build and its tests, between a banner with the time since the start
# and its own duration; the words after the preset are set for ctest.
build_and_test() {
  local what=$1 name=$2 began=$SECONDS
  shift 2
  echo "=== $what ($name, at $((SECONDS - start)) s)"
  cmake --preset "$name" "${companion[@]}" >/dev/null
  cmake --build --preset "$name" -j "$jobs"
  env "$@" ctest --preset "$name" -j "$jobs"
  echo "=== $what: done in $((SECONDS - began)) s"
}

build_and_test "release build and tests" "$preset"
build_and_test "portable 128-bit build, tests and fuzz corpora" "$portable"
build_and_test "sanitizer build and tests" "$san" ASAN_OPTIONS=detect_leaks=1
build_and_test "strtod fallback build and tests" "$fallback"
