#!/usr/bin/env bash
# Builds the fuzzers with clang, replays the committed corpora, then fuzzes
# each harness for a short time (FUZZ_SECONDS, default 30) in parallel.
# Fails on any finding; the inputs that found it are kept under build/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
# The run harness writes its scratch files for every input: memory is faster.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
build=build/fuzz
cc=$(command -v clang-14 || command -v clang)
cxx=$(command -v clang++-14 || command -v clang++)
fuzzers=(reader fields run)

# Warnings are errors in CI, as for the other builds.
werror=OFF
[ "${CI:-}" != true ] || werror=ON
CC=$cc CXX=$cxx cmake -S . -B "$build" -DQUELMORN_FUZZ=ON -DQUELMORN_TESTS=OFF -DQUELMORN_WERROR=$werror >/dev/null
targets=()
for f in "${fuzzers[@]}"; do targets+=("fuzz_$f" "replay_$f"); done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

# Every committed input (seeds and past findings) must still pass.
for f in "${fuzzers[@]}"; do
  "$build/fuzz/replay_$f" "fuzz/corpus/$f" 2>&1 | sed "s/^/fuzz_$f: /"
done

# New inputs go to a scratch corpus; the committed one is only read.
work="$build/smoke"
rm -rf "$work"
pids=()
for f in "${fuzzers[@]}"; do
  mkdir -p "$work/$f" "$work/findings-$f"
  dict=()
  [ "$f" = fields ] || dict=(-dict=fuzz/reader.dict)  # answers are text; the fields fuzzer reads float bits
  "$build/fuzz/fuzz_$f" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    "${dict[@]}" -artifact_prefix="$work/findings-$f/" \
    "$work/$f" "fuzz/corpus/$f" >"$work/$f.log" 2>&1 &
  pids+=($!)
done

failed=0
passed=0
for i in "${!fuzzers[@]}"; do
  f=${fuzzers[$i]}
  if wait "${pids[$i]}"; then
    passed=$((passed + 1))
    echo "fuzz_$f: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$f.log" | tail -n 1)"
  else
    failed=$((failed + 1))
    echo "fuzz_$f found a fault; its inputs are in $work/findings-$f:" >&2
    tail -n 40 "$work/$f.log" >&2
  fi
done
echo "fuzzers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
