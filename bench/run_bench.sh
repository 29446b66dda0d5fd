#!/usr/bin/env bash
# Whole-process benchmark of quelmorn.v2 on four grids (regional 101 x 51,
# legacy 1001 x 799, global 3601 x 1801, smooth fields, and the global grid
# of random bit patterns). Paired with each run of the tool, in alternating
# order (A B A B), its floor: write_pattern, which reads the same grid into a
# zeroed buffer and writes the same number of bytes in the tool's own write
# calls (8185, then 8192 each) from memory; the ratio reported is the median
# of the pairwise ratios. Beside them: dd writing as many bytes in aligned
# blocks of 8192 and, when gdal_translate is on PATH, GDAL's XYZ export of
# the same raw grid read through an EHdr header. Every output goes to the
# same directory and is removed before each run, so no run replaces an
# existing file.
#
#   bench/run_bench.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/bench (configured and built here, Release);
# TOOL runs another build of the tool instead of BUILD_DIR's.
# RUNS (default 7) runs per grid and program; the regional and legacy grids
# take 3 times as many, being short. WORK is the working directory (default
# BUILD_DIR/bench-work). Prints medians, the medians of the pairwise ratios,
# ns per node and the peak resident memory of one extra run of each.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
# Made absolute: the runs take place in the work directory.
mkdir -p "$build"
build=$(cd "$build" && pwd)
runs=${RUNS:-7}
work=${WORK:-$build/bench-work}

if [ "$runs" -lt 5 ]; then
  echo "run_bench.sh: RUNS must be at least 5" >&2
  exit 2
fi
if [ -z "${EPOCHREALTIME:-}" ]; then
  echo "run_bench.sh: needs bash 5 (EPOCHREALTIME)" >&2
  exit 2
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUELMORN_BENCH=ON -DQUELMORN_TESTS=OFF >/dev/null
cmake --build "$build" -j 8 --target quelmorn.v2 make_bench_grid write_pattern >/dev/null
tool=${TOOL:-$build/quelmorn.v2}
make_grid=$build/bench/make_bench_grid
floor=$build/bench/write_pattern

gdal=""
if command -v gdal_translate >/dev/null 2>&1; then gdal=$(command -v gdal_translate); fi
timer=""
if [ -x /usr/bin/time ]; then timer=/usr/bin/time; fi

mkdir -p "$work"
cd "$work"

# Microseconds since the epoch, without a fork.
now() { local t=$EPOCHREALTIME; echo "${t/[.,]/}"; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One timed run of each program; prints its microseconds.
run_tool() {  # name answers
  rm -f "$1.txt"
  local t0 t1
  t0=$(now)
  printf '%s' "$2" | "$tool" "$1.bin" "$1.txt" >/dev/null
  t1=$(now)
  echo $((t1 - t0))
}
run_floor() {  # name nodes
  rm -f floor.txt
  local t0 t1
  t0=$(now)
  "$floor" "$1.bin" "$2" floor.txt
  t1=$(now)
  echo $((t1 - t0))
}
run_dd() {  # bytes
  rm -f dd.out
  local t0 t1
  t0=$(now)
  dd if=/dev/zero of=dd.out bs=8192 count="$1" iflag=count_bytes status=none
  t1=$(now)
  echo $((t1 - t0))
}
run_gdal() {  # name
  rm -f gdal.xyz
  local t0 t1
  t0=$(now)
  "$gdal" -q -of XYZ "$1.bin" gdal.xyz >/dev/null
  t1=$(now)
  echo $((t1 - t0))
}

# Peak resident set of one more run, in KiB ("n/a" without GNU time).
peak_kib() {  # command...
  if [ -z "$timer" ]; then echo "n/a"; return; fi
  "$timer" -f '%M' -o peak.txt "$@" >/dev/null
  tail -n 1 peak.txt
}

printf '%-14s %9s %11s %9s %9s %10s %8s %8s %8s %9s %8s %8s %9s\n' \
  grid nodes bytes "tool ms" "floor ms" tool/floor "dd ms" tool/dd "GDAL ms" GDAL/tool ns/node "RSS MiB" "limit MiB"

# Median of the pairwise ratios a[i] / b[i] of two lists of microseconds.
ratio_median() {  # "a list" "b list"
  paste <(printf '%s\n' $1) <(printf '%s\n' $2) | awk '{ print $1 / $2 }' | median
}

bench_grid() {  # name kind nx ny ymin ymax xmin xmax runs
  local name=$1 kind=$2 nx=$3 ny=$4 answers="$5 $6"$'\n'"$7 $8"$'\n0\n' n=$9
  local nodes=$((nx * ny))
  local bytes=$((57 + 32 * nodes))
  "$make_grid" "$name.bin" "$nx" "$ny" "$kind"
  # The same raw grid for GDAL: 32-bit little-endian floats, north row first.
  cat > "$name.hdr" <<EOF
NROWS $ny
NCOLS $nx
NBANDS 1
NBITS 32
PIXELTYPE FLOAT
BYTEORDER I
LAYOUT BIL
ULXMAP $7
ULYMAP $6
XDIM 0.1
YDIM 0.1
EOF

  local tool_us=() floor_us=() dd_us=() gdal_us=() i first_sum="" t order
  for ((i = 0; i < n; i++)); do
    # Tool and floor side by side, their order swapped every time, and the
    # other two likewise, so that no program always follows the same one.
    if ((i % 2 == 0)); then order="tool floor dd gdal"; else order="floor tool gdal dd"; fi
    for step in $order; do
      case $step in
        tool)
          t=$(run_tool "$name" "$answers")
          tool_us+=("$t")
          if [ "$(stat -c %s "$name.txt")" -ne "$bytes" ]; then
            echo "run_bench.sh: $name.txt is not $bytes bytes" >&2
            exit 1
          fi
          # Every run writes the same bytes.
          local sum
          sum=$(cksum < "$name.txt")
          if [ -z "$first_sum" ]; then first_sum=$sum; elif [ "$sum" != "$first_sum" ]; then
            echo "run_bench.sh: $name.txt differs between runs" >&2
            exit 1
          fi
          rm -f "$name.txt"
          ;;
        floor)
          floor_us+=("$(run_floor "$name" "$nodes")")
          if [ "$(stat -c %s floor.txt)" -ne "$bytes" ]; then
            echo "run_bench.sh: the floor did not write $bytes bytes" >&2
            exit 1
          fi
          rm -f floor.txt
          ;;
        dd)
          dd_us+=("$(run_dd "$bytes")")
          rm -f dd.out
          ;;
        gdal)
          if [ -n "$gdal" ]; then
            gdal_us+=("$(run_gdal "$name")")
            rm -f gdal.xyz
          fi
          ;;
      esac
    done
  done

  local tool_med floor_med dd_med floor_ratio dd_ratio gdal_med="n/a" gdal_ratio="n/a" ns rss limit
  tool_med=$(printf '%s\n' "${tool_us[@]}" | median)
  floor_med=$(printf '%s\n' "${floor_us[@]}" | median)
  dd_med=$(printf '%s\n' "${dd_us[@]}" | median)
  floor_ratio=$(ratio_median "${tool_us[*]}" "${floor_us[*]}")
  dd_ratio=$(ratio_median "${tool_us[*]}" "${dd_us[*]}")
  if [ -n "$gdal" ]; then
    gdal_med=$(printf '%s\n' "${gdal_us[@]}" | median)
    gdal_ratio=$(ratio_median "${gdal_us[*]}" "${tool_us[*]}")
    gdal_med=$(awk -v v="$gdal_med" 'BEGIN { printf "%.1f", v / 1000 }')
    gdal_ratio=$(awk -v v="$gdal_ratio" 'BEGIN { printf "%.1f", v }')
  fi
  ns=$(awk -v t="$tool_med" -v n="$nodes" 'BEGIN { printf "%.1f", t * 1000 / n }')

  rm -f "$name.txt"
  rss=$(printf '%s' "$answers" | peak_kib "$tool" "$name.bin" "$name.txt")
  rm -f "$name.txt"
  limit=$(awk -v n="$nodes" 'BEGIN { printf "%.1f", (4 * n + 16 * 1048576) / 1048576 }')
  if [ "$rss" != "n/a" ]; then rss=$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }'); fi

  printf '%-14s %9d %11d %9.2f %9.2f %10.2f %8.2f %8.2f %8s %9s %8s %8s %9s\n' "$name" "$nodes" "$bytes" \
    "$(awk -v v="$tool_med" 'BEGIN { print v / 1000 }')" "$(awk -v v="$floor_med" 'BEGIN { print v / 1000 }')" \
    "$floor_ratio" "$(awk -v v="$dd_med" 'BEGIN { print v / 1000 }')" "$dd_ratio" "$gdal_med" "$gdal_ratio" "$ns" \
    "$rss" "$limit"
  rm -f "$name.bin" "$name.hdr"
}

bench_grid regional smooth 101 51 0 5 0 10 $((3 * runs))
bench_grid legacy smooth 1001 799 0 79.8 0 100 $((3 * runs))
bench_grid global smooth 3601 1801 -90 90 -180 180 "$runs"
bench_grid global-random random 3601 1801 -90 90 -180 180 "$runs"

if [ -z "$gdal" ]; then echo "(gdal_translate not on PATH: GDAL columns skipped; Debian package gdal-bin)"; fi
echo "runs: $runs for the global grids, $((3 * runs)) for regional and legacy; ratios are medians of the pairwise ratios"
