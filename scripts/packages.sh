#!/usr/bin/env bash
# Makes the packages in build/packages/: always the Debian package of this
# machine, from the release tree build/tool; given the cross build trees, the
# arm64 Debian package and the Windows zip as well.
#
#   scripts/packages.sh [--arm64 BUILD_DIR] [--windows BUILD_DIR]
#
# BUILD_DIR is a configured CMake tree of the aarch64 Linux or the MinGW-w64
# cross build. A step whose tree or compiler is missing says so and is
# skipped; any other failure fails the script. Under qemu-aarch64 and wine,
# where installed, the cross-built tool converts the sample and must give the
# same bytes as the native one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

arm64_tree=""
windows_tree=""
while [ "$#" -gt 0 ]; do
  case $1 in
    --arm64) arm64_tree=${2:?--arm64 needs a build tree}; shift 2 ;;
    --windows) windows_tree=${2:?--windows needs a build tree}; shift 2 ;;
    *) echo "usage: scripts/packages.sh [--arm64 BUILD_DIR] [--windows BUILD_DIR]" >&2; exit 2 ;;
  esac
done

out=$root/build/packages
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# cpack is chatty; its log is shown only when it fails.
run_cpack() {  # tree generator [cpack options...]
  local tree=$1 generator=$2
  shift 2
  if ! cpack --config "$tree/CPackConfig.cmake" -G "$generator" -B "$out" "$@" > "$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "packages: cpack -G $generator failed in $tree" >&2
    exit 1
  fi
}

# The sample, converted by the native release build: what every package's
# tool must write too.
convert_sample() {  # dir tool-command...
  local dir=$1
  shift
  cp examples/sample.bin examples/sample.answers "$dir/"
  rm -f "$dir/sample.txt"
  (cd "$dir" && "$@" sample.bin sample.txt < sample.answers > /dev/null)
}

# A configured tree for the given system whose compiler is installed, or a
# reason to skip.
usable_tree() {  # tree option system processor-pattern
  local tree=$1 option=$2 system=$3 processor=$4 compiler systemfile
  if [ -z "$tree" ]; then
    echo "no build tree given ($option BUILD_DIR)"
    return 1
  fi
  if [ ! -f "$tree/CMakeCache.txt" ] || [ ! -f "$tree/CPackConfig.cmake" ]; then
    echo "$tree is not a configured build tree of this project"
    return 1
  fi
  systemfile=$(ls "$tree"/CMakeFiles/*/CMakeSystem.cmake 2> /dev/null | head -n 1)
  if [ -z "$systemfile" ] || ! grep -q "^set(CMAKE_SYSTEM_NAME \"$system\")" "$systemfile" ||
     ! grep -Eq "^set\(CMAKE_SYSTEM_PROCESSOR \"($processor)\"\)" "$systemfile"; then
    echo "$tree is not a build for $system on $processor"
    return 1
  fi
  compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "${systemfile%/*}/CMakeCXXCompiler.cmake" 2> /dev/null)
  if [ -z "$compiler" ] || ! command -v "$compiler" > /dev/null 2>&1; then
    echo "its compiler ${compiler:-(none)} is not installed"
    return 1
  fi
}

needed_libraries() {  # elf
  readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort
}

# --- The Debian package of this machine -------------------------------------
cmake --preset tool > /dev/null
cmake --build --preset tool -j "$jobs" > /dev/null
native_arch=$(dpkg --print-architecture)
rm -f "$out"/quelmorn.v2_*_"$native_arch".deb
run_cpack build/tool DEB
native_deb=$(ls "$out"/quelmorn.v2_*_"$native_arch".deb)
contents=$(dpkg-deb --contents "$native_deb")
for f in ./usr/bin/quelmorn.v2 ./usr/bin/quelmorn.v2-sample-grid ./usr/share/man/man1/quelmorn.v2.1.gz \
         ./usr/share/man/man1/quelmorn.v2-sample-grid.1.gz ./usr/share/doc/quelmorn.v2/copyright \
         ./usr/share/doc/quelmorn.v2/changelog.gz; do
  grep -q " $f\$" <<< "$contents" || { echo "packages: $native_deb lacks $f" >&2; exit 1; }
done
depends=$(dpkg-deb -f "$native_deb" Depends)
echo "packages: $native_deb (Depends: $depends)"

mkdir -p "$work/native"
convert_sample "$work/native" "$root/build/tool/quelmorn.v2"
expected=$work/native/sample.txt

# --- The arm64 Debian package -----------------------------------------------
if reason=$(usable_tree "$arm64_tree" --arm64 Linux "aarch64|arm64"); then
  cmake --build "$arm64_tree" -j "$jobs" --target quelmorn.v2 make_sample_grid > /dev/null
  tool=$arm64_tree/quelmorn.v2
  readelf -h "$tool" | grep -q 'Machine:.*AArch64' || { echo "packages: $tool is not an AArch64 program" >&2; exit 1; }
  # dpkg-shlibdeps knows this machine's architecture only. Each library the
  # arm64 program needs comes from the package of the same name as here (one
  # Debian release builds both), with the version the native package asks
  # for when it needs that library too.
  arm64_depends=""
  for soname in $( (needed_libraries "$tool"; needed_libraries "$arm64_tree/make_sample_grid") | sort -u); do
    package=""
    for dir in /lib /usr/lib; do
      package=$(dpkg -S "$dir/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/$soname" 2> /dev/null | sed 's/[:,].*//') && break
    done
    if [ -z "$package" ]; then
      echo "packages: no package here provides $soname, which the arm64 programs need" >&2
      exit 1
    fi
    entry=$package
    IFS=',' read -ra native_entries <<< "$depends"
    for e in "${native_entries[@]}"; do
      e=${e# }
      if [ "$e" = "$package" ] || [ "${e%% *}" = "$package" ]; then entry=$e; fi
    done
    case ", $arm64_depends, " in *", $entry, "*) ;; *) arm64_depends=${arm64_depends:+$arm64_depends, }$entry ;; esac
  done
  rm -f "$out"/quelmorn.v2_*_arm64.deb
  run_cpack "$arm64_tree" DEB -D "CPACK_DEBIAN_PACKAGE_DEPENDS=$arm64_depends"
  arm64_deb=$(ls "$out"/quelmorn.v2_*_arm64.deb)
  dpkg-deb --info "$arm64_deb"
  dpkg-deb --contents "$arm64_deb"
  [ "$(dpkg-deb -f "$arm64_deb" Architecture)" = arm64 ] || { echo "packages: $arm64_deb is not for arm64" >&2; exit 1; }
  grep -q ' ./usr/bin/quelmorn.v2$' <<< "$(dpkg-deb --contents "$arm64_deb")" ||
    { echo "packages: $arm64_deb lacks ./usr/bin/quelmorn.v2" >&2; exit 1; }
  mkdir -p "$work/arm64"
  dpkg-deb -x "$arm64_deb" "$work/arm64/root"
  readelf -h "$work/arm64/root/usr/bin/quelmorn.v2" | grep -q 'Machine:.*AArch64' ||
    { echo "packages: the program in $arm64_deb is not an AArch64 program" >&2; exit 1; }
  if command -v qemu-aarch64 > /dev/null 2>&1; then
    convert_sample "$work/arm64" qemu-aarch64 -L /usr/aarch64-linux-gnu "$work/arm64/root/usr/bin/quelmorn.v2"
    cmp "$expected" "$work/arm64/sample.txt" || { echo "packages: the arm64 tool converts the sample differently" >&2; exit 1; }
    echo "packages: $arm64_deb (its tool converts the sample as the native one does, under qemu-aarch64)"
  else
    echo "packages: $arm64_deb (qemu-aarch64 not installed: its tool was not run)"
  fi
else
  echo "packages: arm64 .deb skipped: $reason"
fi

# --- The Windows zip --------------------------------------------------------
if reason=$(usable_tree "$windows_tree" --windows Windows "x86_64|AMD64|amd64"); then
  cmake --build "$windows_tree" -j "$jobs" --target quelmorn.v2 make_sample_grid > /dev/null
  zip_name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$windows_tree/CPackConfig.cmake")
  rm -f "$out/$zip_name.zip"
  run_cpack "$windows_tree" ZIP
  zip=$out/$zip_name.zip
  listing=$(cmake -E tar tf "$zip")
  for f in quelmorn.v2.exe quelmorn.v2-sample-grid.exe README.md LICENSE quelmorn.v2.txt; do
    grep -qx "$zip_name/$f" <<< "$listing" || { echo "packages: $zip lacks $zip_name/$f" >&2; exit 1; }
  done
  grep -q '^NAME' "$windows_tree/quelmorn.v2.txt" || { echo "packages: the page in $zip has no NAME section" >&2; exit 1; }
  if command -v wine > /dev/null 2>&1; then
    mkdir -p "$work/windows"
    (cd "$work/windows" && cmake -E tar xf "$zip")
    dir=$work/windows/$zip_name
    # A wine prefix of its own, so that nothing of the user's is touched.
    mkdir -p "$work/wine"
    # Through the command the platform checks use, which keeps wine from
    # failing, now and then, to start the tool at all.
    convert_sample "$dir" env WINEPREFIX="$work/wine" "$root/tests/platform/wine-tool" "$dir/quelmorn.v2.exe" 2>/dev/null
    # The prefix goes with the scratch folder: its server must have ended.
    WINEPREFIX="$work/wine" wineserver -w
    cmp "$expected" "$dir/sample.txt" || { echo "packages: the Windows tool converts the sample differently" >&2; exit 1; }
    echo "packages: $zip (its tool converts the sample as the native one does, under wine)"
  else
    echo "packages: $zip (wine not installed: its tool was not run)"
  fi
else
  echo "packages: Windows zip skipped: $reason"
fi
