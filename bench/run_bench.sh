#!/usr/bin/env bash
# Whole-process benchmark of quelmorn.v2 on three grids (regional 101 x 51,
# legacy 1001 x 799, global 3601 x 1801). In the same run and alternating with
# it: the write limit, dd writing exactly as many bytes in blocks of 8192, and,
# when gdal_translate is on PATH, GDAL's XYZ export of the same raw grid read
# through an EHdr header. Every output goes to the same directory and is
# removed before each run, so no run replaces an existing file.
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
cmake --build "$build" -j "$(nproc)" --target quelmorn.v2 make_bench_grid >/dev/null
tool=${TOOL:-$build/quelmorn.v2}
make_grid=$build/bench/make_bench_grid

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

printf '%-8s %9s %11s %10s %10s %8s %11s %9s %8s %10s %10s\n' \
  grid nodes bytes "tool ms" "dd ms" tool/dd "GDAL ms" GDAL/tool ns/node "RSS MiB" "limit MiB"

bench_grid() {  # name nx ny ymin ymax xmin xmax runs
  local name=$1 nx=$2 ny=$3 answers="$4 $5"$'\n'"$6 $7"$'\n0\n' n=$8
  local nodes=$((nx * ny))
  local bytes=$((57 + 32 * nodes))
  "$make_grid" "$name.bin" "$nx" "$ny"
  # The same raw grid for GDAL: 32-bit little-endian floats, north row first.
  cat > "$name.hdr" <<EOF
NROWS $ny
NCOLS $nx
NBANDS 1
NBITS 32
PIXELTYPE FLOAT
BYTEORDER I
LAYOUT BIL
ULXMAP $6
ULYMAP $5
XDIM 0.1
YDIM 0.1
EOF

  local tool_us=() dd_us=() gdal_us=() i first_sum="" t
  for ((i = 0; i < n; i++)); do
    # Rotate the order so that no program always follows the same one.
    for step in 0 1 2; do
      case $(((i + step) % 3)) in
        0)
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
        1)
          dd_us+=("$(run_dd "$bytes")")
          rm -f dd.out
          ;;
        2)
          if [ -n "$gdal" ]; then
            gdal_us+=("$(run_gdal "$name")")
            rm -f gdal.xyz
          fi
          ;;
      esac
    done
  done

  local tool_med dd_med ratio gdal_med="n/a" gdal_ratio="n/a" ns rss limit
  tool_med=$(printf '%s\n' "${tool_us[@]}" | median)
  dd_med=$(printf '%s\n' "${dd_us[@]}" | median)
  ratio=$(for ((i = 0; i < n; i++)); do awk -v a="${tool_us[i]}" -v b="${dd_us[i]}" 'BEGIN { print a / b }'; done | median)
  if [ -n "$gdal" ]; then
    gdal_med=$(printf '%s\n' "${gdal_us[@]}" | median)
    gdal_ratio=$(for ((i = 0; i < n; i++)); do awk -v a="${gdal_us[i]}" -v b="${tool_us[i]}" 'BEGIN { print a / b }'; done | median)
    gdal_med=$(awk -v v="$gdal_med" 'BEGIN { printf "%.1f", v / 1000 }')
    gdal_ratio=$(awk -v v="$gdal_ratio" 'BEGIN { printf "%.1f", v }')
  fi
  ns=$(awk -v t="$tool_med" -v n="$nodes" 'BEGIN { printf "%.1f", t * 1000 / n }')

  rm -f "$name.txt"
  rss=$(printf '%s' "$answers" | peak_kib "$tool" "$name.bin" "$name.txt")
  rm -f "$name.txt"
  limit=$(awk -v n="$nodes" 'BEGIN { printf "%.1f", (4 * n + 16 * 1048576) / 1048576 }')
  if [ "$rss" != "n/a" ]; then rss=$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }'); fi

  printf '%-8s %9d %11d %10.2f %10.2f %8.2f %11s %9s %8s %10s %10s\n' "$name" "$nodes" "$bytes" \
    "$(awk -v v="$tool_med" 'BEGIN { print v / 1000 }')" "$(awk -v v="$dd_med" 'BEGIN { print v / 1000 }')" \
    "$ratio" "$gdal_med" "$gdal_ratio" "$ns" "$rss" "$limit"
  rm -f "$name.bin" "$name.hdr"
}

bench_grid regional 101 51 0 5 0 10 $((3 * runs))
bench_grid legacy 1001 799 0 79.8 0 100 $((3 * runs))
bench_grid global 3601 1801 -90 90 -180 180 "$runs"

if [ -z "$gdal" ]; then echo "(gdal_translate not on PATH: GDAL columns skipped; Debian package gdal-bin)"; fi
echo "runs: $runs for global, $((3 * runs)) for regional and legacy; ratios are medians of the pairwise ratios"
