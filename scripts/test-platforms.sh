#!/usr/bin/env bash
# The tool on the other platforms, tested from Linux: the Debian architectures
# cross-built with Debian's cross compilers, the whole suite under qemu-user
# on aarch64, s390x (big-endian; under CI with libc6:s390x also installed
# through multiarch), i386 and armhf (32-bit); the sample
# and a global grid converted on the big-endian ones and alpha as here; 64-bit
# Windows under wine with its suite, the end-to-end tables and a full disk
# at every fill point; clang with libc++, macOS's compiler and C++ library,
# with every test; then the same sessions through every build, which must
# give the same bytes. The architectures are those of cmake/architectures.txt.
# Installs what it needs (root, no standard input), like .ci/run;
# --install-only does that alone, so that CI can install while it tests.
# QUELMORN_JOBS sets the parallel jobs (by default the cores, at most 8).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
jobs=${QUELMORN_JOBS:-$jobs}
werror=OFF
native=dev
if [ "${CI:-}" = "true" ]; then werror=ON; native=ci; fi
sessions=${QUELMORN_SESSIONS:-300}
start=$SECONDS

# Each phase opens with a banner and closes with its own duration.
phase_name=""
phase_start=0
phase() {
  if [ -n "$phase_name" ]; then echo "=== $phase_name: done in $((SECONDS - phase_start)) s"; fi
  phase_name=$1
  phase_start=$SECONDS
  [ -z "$phase_name" ] || echo "=== $phase_name"
}

# The Linux builds, from the one list of them (cmake/architectures.txt):
# arch_names, arch_triplet, arch_qemu, arch_tests, arch_grids and emulator.
# shellcheck source=scripts/architectures.sh
source scripts/architectures.sh

phase install
need=()
# clang with libc++ is the C++ library of macOS, tried here in a tree of its own.
packages=(qemu-user g++-mingw-w64-x86-64 wine wine64 clang-14 libc++-14-dev libc++abi-14-dev)
for arch in "${arch_names[@]}"; do packages+=("g++-${arch_triplet[$arch]}"); done
for pkg in "${packages[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ "${#need[@]}" -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" </dev/null
fi
if [ "${1:-}" = --install-only ]; then
  phase ""
  exit 0
fi

# The cross builds' logs and the conversions; gone before the Windows part.
work=$(mktemp -d /tmp/quelmorn-cross-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The install check runs the installed binary itself, without the emulator.
not_emulated='^(install_gives_binary_and_manual|man_page_renders_cleanly)$'

# ---- the native build (the README's test command has built it) -------------
phase "native build"
cmake --preset "$native" >/dev/null
cmake --build --preset "$native" -j "$jobs" >/dev/null
native_tool=$root/build/$native/quelmorn.v2

# ---- the Linux cross builds, and macOS's compiler and C++ library -----------
phase "cross builds: ${#arch_names[@]} Linux architectures side by side, and clang with libc++"
# One make over all the trees shares one pool of $jobs jobs between them, so
# that one tree's serial steps (configuring, linking, listing the tests under
# qemu) leave no core idle. Each tree's log is shown only when it fails.
#
# The libcxx tree is macOS's toolchain on this machine: clang with libc++
# (whose version 14, like Apple's until lately, has no from_chars for a
# double), configured as a user would, with nothing but the compilers and
# the flags; the tree itself finds that the installed GoogleTest, built for
# libstdc++, does not link, and builds its own. Clang's warnings are errors.
cat >"$work/cross.mk" <<'EOF'
.PHONY: all libcxx $(trees)
all: $(trees) libcxx
$(trees):
	+@cmake -S . -B build/$@ -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-linux-gnu.cmake -DQUELMORN_TRIPLET=$(triplet_$@) \
	  -DCMAKE_BUILD_TYPE=Release -DQUELMORN_WERROR=$(werror) -DQUELMORN_TESTS=$(tests_$@) >$(logs)/$@.log 2>&1 && \
	  cmake --build build/$@ >>$(logs)/$@.log 2>&1 || { cat $(logs)/$@.log; echo "build for $@ failed"; exit 1; }
libcxx:
	+@cmake -S . -B build/libcxx -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ -DQUELMORN_WERROR=ON >$(logs)/$@.log 2>&1 && \
	  cmake --build build/libcxx >>$(logs)/$@.log 2>&1 || { cat $(logs)/$@.log; echo "build for $@ failed"; exit 1; }
EOF
make_vars=(werror="$werror" logs="$work")
for arch in "${arch_names[@]}"; do
  make_vars+=("triplet_$arch=${arch_triplet[$arch]}" "tests_$arch=$([ "${arch_tests[$arch]}" = suite ] && echo ON || echo OFF)")
done
make -j "$jobs" -f "$work/cross.mk" "trees=${arch_names[*]}" "${make_vars[@]}"

# ---- every test of clang with libc++ ------------------------------------------
phase "clang with libc++: every test"
ctest --test-dir build/libcxx -j "$jobs" --output-on-failure

# ---- the whole suite under qemu-user ---------------------------------------
# suite ARCH: the whole suite of a tree under its emulator. The end-to-end
# tests run the tool through the emulator as well: no binfmt handler is
# needed. Two round trips also run the sample-grid tool, which goes without
# the prefix; they run natively.
suite() {
  QUELMORN_TOOL_COMMAND="$(emulator "$1")" ctest --test-dir "build/$1" -j "$jobs" --output-on-failure \
    -E "$not_emulated|^RoundTrip\.(GmtXyz2grd|GdalXyz)"
}
# ---- the s390x suite with the machine's own s390x C library ---------------------
# A developer who cross-builds Debian packages has other architectures'
# libraries installed through multiarch (dpkg --add-architecture s390x,
# libc6:s390x); the emulator must still take the cross sysroot's. Under CI
# (or QUELMORN_MULTIARCH=1), as root, the s390x suite runs with that C
# library installed, which is then taken away with the foreign architecture
# when this added it, even when the suite fails; the other suites, the
# conversions and the sessions run without it.
multiarch_arch=s390x
multiarch_added=()
multiarch_foreign=no
multiarch_undo() {
  if [ "${#multiarch_added[@]}" -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq --allow-remove-essential "${multiarch_added[@]}" </dev/null >/dev/null
    multiarch_added=()
  fi
  if [ "$multiarch_foreign" = added ]; then
    dpkg --remove-architecture "$multiarch_arch"
    apt-get update -qq  # drops the architecture's package lists
    multiarch_foreign=no
  fi
}
foreign_packages() { dpkg-query -W -f '${binary:Package}\n' | grep ":$multiarch_arch\$" || true; }
multiarch_install() {
  [ "$(id -u)" -eq 0 ] || { echo "the multiarch row installs packages: run it as root" >&2; exit 1; }
  trap 'multiarch_undo; rm -rf "$work"' EXIT
  local before
  before=$(foreign_packages)
  if ! dpkg --print-foreign-architectures | grep -qx "$multiarch_arch"; then
    dpkg --add-architecture "$multiarch_arch"
    multiarch_foreign=added
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "libc6:$multiarch_arch" </dev/null >/dev/null
  mapfile -t multiarch_added < <(comm -13 <(sort <<<"$before") <(foreign_packages | sort))
  echo "installed through multiarch: ${multiarch_added[*]:-nothing (libc6:$multiarch_arch was there)}"
}
multiarch=no
if [ "${CI:-}" = true ] || [ "${QUELMORN_MULTIARCH:-}" = 1 ]; then multiarch=yes; fi

for arch in "${arch_names[@]}"; do
  [ "${arch_tests[$arch]}" = suite ] || continue
  if [ "$arch" = "$multiarch_arch" ] && [ "$multiarch" = yes ]; then
    phase "$arch: the whole suite under ${arch_qemu[$arch]}, with libc6:$arch installed through multiarch"
    multiarch_install
    suite "$arch"
    multiarch_undo
    trap 'rm -rf "$work"' EXIT
  else
    phase "$arch: the whole suite under ${arch_qemu[$arch]}"
    suite "$arch"
  fi
done

# ---- the sample and a global grid, byte for byte as here ----------------------
grids=()
for arch in "${arch_names[@]}"; do
  if [ "${arch_grids[$arch]}" = grids ]; then grids+=("$arch"); fi
done
phase "${grids[*]}: the sample and a global grid as on this machine"
mkdir -p "$work/convert"
g++ -std=c++20 -O2 -o "$work/make_bench_grid" bench/make_bench_grid.cpp
# Random bit patterns: every exponent, both signs, subnormals, infinities
# and NaN go through the value field.
"$work/make_bench_grid" "$work/convert/global.bin" 3601 1801 random
# convert BUILD COMMAND...: both grids in a folder of the build's own, under
# the same names (the header line holds the name).
convert() {
  local dir=$work/convert/$1
  shift
  mkdir -p "$dir" && cp examples/sample.bin "$dir/" && ln "$work/convert/global.bin" "$dir/" &&
    (cd "$dir" && "$@" sample.bin sample.txt <"$root/examples/sample.answers" >stdout) &&
    (cd "$dir" && printf -- '-90 90\n-180 180\n0\n' | "$@" global.bin global.txt >>stdout) &&
    rm "$dir/global.bin"
}
# compare BUILD: its files against this machine's; each text grid file is
# 207 MB, so a build's go as soon as they are compared.
compare() {
  local f
  for f in sample.txt global.txt stdout; do
    cmp "$work/convert/native/$f" "$work/convert/$1/$f" || { echo "$1: $f differs from this machine's"; return 1; }
  done
  echo "$1: the sample ($(wc -c <"$work/convert/$1/sample.txt") bytes) and the global grid" \
    "($(wc -c <"$work/convert/$1/global.txt") bytes) as on this machine"
  rm -rf "${work:?}/convert/$1"
}
convert native "$native_tool"
# At most $jobs emulated conversions at once; a failed one leaves a mark.
for arch in "${grids[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  # shellcheck disable=SC2046  # the emulator's words
  { convert "$arch" $(emulator "$arch") "$root/build/$arch/quelmorn.v2" && compare "$arch"; } ||
    touch "$work/convert/$arch.failed" &
done
wait
if compgen -G "$work/convert/*.failed" >/dev/null; then exit 1; fi
rm -rf "$work"

# ---- 64-bit Windows ------------------------------------------------------------
phase "windows: build and the unit tests under wine"

export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/quelmorn-wine-XXXXXX)
scratch=$(mktemp -d /tmp/quelmorn-platforms-XXXXXX)
cleanup() {
  wineserver -k 2>/dev/null || true
  umount "$scratch/small" 2>/dev/null || true
  rm -rf "$WINEPREFIX" "$scratch"
}
trap cleanup EXIT
# Every Windows program runs through this command. A run of the tool that
# wine could not start is made again by the test harness, in the ctest
# tables and in this script's own runs (run_tool), and logged in
# QUELMORN_REPEAT_LOG.
wine_command=$root/tests/platform/wine-tool
run_tool=$root/build/$native/tests/run_tool
export QUELMORN_REPEAT_LOG=$scratch/repeats
# One wineserver for the whole run: a start costs 0.02 s instead of 2 s. Its
# services start here, with no pipe of a test to hold open.
wineserver -p
"$wine_command" wineboot </dev/null >/dev/null 2>&1
# Names reach wine and come back as UTF-8 only in a UTF-8 locale.
export LC_ALL=C.UTF-8

# The build lists each test executable's tests by running it under wine.
cmake -S . -B build/mingw -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQUELMORN_WERROR=$werror -DQUELMORN_WINE="$wine_command" >/dev/null
cmake --build build/mingw -j "$jobs" >/dev/null
windows_tool=$root/build/mingw/quelmorn.v2.exe

# The unit tests that need no fork, pseudo-terminal or mount (the others are
# not built for Windows).
ctest --test-dir build/mingw -j "$jobs" --output-on-failure -E "$not_emulated"

# The end-to-end tables, run by the Linux harness with the Windows tool over
# pipes and files (the cases that need a terminal, /dev/full, closed streams
# or mounts skip themselves), two runs on one name among them, and the rows
# only the Windows tool has (WindowsTool). Left out: the file size limit, a
# Linux resource limit that has no Windows form.
phase "windows: the end-to-end tables through wine"
QUELMORN_TOOL_COMMAND=$wine_command QUELMORN_TOOL=$windows_tool ctest --test-dir "build/$native" -j "$jobs" --output-on-failure \
  -R '^(EndToEnd|Dialogue|Faults|TwoRuns|FastFieldsInTheRun|RoundTrip|WindowsTool)\.' \
  -E '^Faults\.FullDiskLeavesWhatItTookAndSaysSo$' || { cat "$QUELMORN_REPEAT_LOG" 2>/dev/null; exit 1; }

# ---- a full disk, as root ------------------------------------------------------
# A full disk at every fill point: a small file system with a few pages left
# before each run; a new file of 1300 nodes (11 pages), one that replaces an
# old file of one page or of 13, and one that replaces a sparse file of
# 10000 bytes that holds no page. The Windows build leaves the same status,
# standard streams and file as this machine's at each.
phase "windows: a full disk at every fill point"
passed=0
failed=0
# check WHAT EXPECTED ACTUAL: two files, byte for byte.
check() {
  if cmp -s "$2" "$3"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $1"
    diff <(od -c "$2") <(od -c "$3") | head -20 || true
  fi
}
small=$scratch/small
mkdir -p "$small"
if mount -t tmpfs -o size=256k tmpfs "$small"; then
  full_disk_run() {  # BUILD COMMAND-PREFIX TOOL: one run in the small file system
    mkdir -p "$scratch/$1"
    QUELMORN_TOOL_COMMAND=$2 QUELMORN_TOOL=$3 "$run_tool" "$small" "$scratch/answers" pipe \
      "$scratch/$1/out" "$scratch/$1/err" "$scratch/$1/status" in.bin out.txt
    cp "$small/out.txt" "$scratch/$1/file"
  }
  for old in none page pages sparse; do
    for free in 0 1 2 3 4 5 6 7 8 9 10 11 12; do
      for build in linux windows; do
        rm -rf "${small:?}"/*
        head -c 5200 /dev/zero >"$small/in.bin"
        answers='0 0.9\n0 12.9\n0\n'
        case $old in
          page) printf 'old content' >"$small/out.txt" ;;
          pages) head -c 50000 /dev/zero | tr '\0' x >"$small/out.txt" ;;
          sparse) truncate -s 10000 "$small/out.txt" ;;
        esac
        [ "$old" = none ] || answers="out.txt\\n$answers"
        # shellcheck disable=SC2059  # the answers are a format
        printf "$answers" >"$scratch/answers"
        avail=$(df -B4096 --output=avail "$small" | tail -1)
        [ "$avail" -le "$free" ] || head -c $(((avail - free) * 4096)) /dev/zero >"$small/filler"
        if [ "$build" = linux ]; then
          full_disk_run linux "" "$native_tool"
        else
          full_disk_run windows "$wine_command" "$windows_tool"
        fi
      done
      what="a full disk, old file: $old, $free pages free"
      for f in status out err file; do check "$what: $f" "$scratch/linux/$f" "$scratch/windows/$f"; done
      sort "$scratch/windows/err" | uniq -d >"$scratch/twice"
      check "$what: no line twice" /dev/null "$scratch/twice"
    done
  done
  umount "$small"
else
  failed=$((failed + 1))
  echo "FAIL: no small file system for the full-disk cases (the platform checks run as root)"
fi
echo "a full disk, $((4 * 13)) fill points: $passed checks passed, $failed failed"
[ "$failed" -eq 0 ]

# ---- the same sessions on every build --------------------------------------------
phase "differential: $sessions sessions through the native, ${#arch_names[@]} Linux cross and Windows builds"
g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -Wconversion -Werror -o "$scratch/make_sessions" tests/platform/make_sessions.cpp
"$scratch/make_sessions" "$scratch/sessions" "$sessions"
# session BUILD DIR: one session of the build whose tool QUELMORN_TOOL and
# QUELMORN_TOOL_COMMAND name, in a copy of its files; what came out is kept
# beside them.
session() {
  local build=$1 dir=$2 name
  name=$(basename "$dir")
  local run_dir=$scratch/runs/$build/$name
  rm -rf "$run_dir"
  mkdir -p "$run_dir/files"
  cp "$dir/in.bin" "$run_dir/files/"
  [ ! -e "$dir/out.txt" ] || cp "$dir/out.txt" "$run_dir/files/"
  local args
  mapfile -t args <"$dir/args"
  # Half the sessions read a file, half a pipe.
  local from=pipe
  if [ $((10#${name#s} % 2)) -eq 0 ]; then from=file; fi
  "$run_tool" "$run_dir/files" "$dir/stdin" "$from" "$run_dir/stdout" "$run_dir/stderr" "$run_dir/status" "${args[@]}"
}
# Each build takes every session in a loop of its own, all loops at once.
builds=(native)
loop() {  # BUILD COMMAND-PREFIX TOOL
  local build=$1 dir
  export QUELMORN_TOOL_COMMAND=$2 QUELMORN_TOOL=$3
  for dir in "$scratch"/sessions/s*; do session "$build" "$dir"; done
}
loop native "" "$native_tool" &
pids=($!)
for arch in "${arch_names[@]}"; do
  loop "$arch" "$(emulator "$arch")" "$root/build/$arch/quelmorn.v2" &
  pids+=($!)
  builds+=("$arch")
done
loop windows "$wine_command" "$windows_tool" &
pids+=($!)
builds+=(windows)
for pid in "${pids[@]}"; do wait "$pid"; done
same=0
differ=0
for dir in "$scratch"/runs/native/s*; do
  name=$(basename "$dir")
  odd=()
  for build in "${builds[@]:1}"; do
    diff -r "$dir" "$scratch/runs/$build/$name" >/dev/null || odd+=("$build")
  done
  if [ "${#odd[@]}" -eq 0 ]; then
    same=$((same + 1))
  else
    differ=$((differ + 1))
    echo "FAIL: session $name differs on ${odd[*]}"
    for build in "${odd[@]}"; do diff -r "$dir" "$scratch/runs/$build/$name" | head -10 || true; done
  fi
done
statuses=$(cat "$scratch"/runs/native/s*/status | sort | uniq -c | tr -s ' \n' ' ')
echo "differential (statuses seen: $statuses): $same passed, $differ failed"
[ ! -s "$QUELMORN_REPEAT_LOG" ] || cat "$QUELMORN_REPEAT_LOG"
[ "$differ" -eq 0 ]
phase ""
echo "=== other platforms done in $((SECONDS - start)) s"
