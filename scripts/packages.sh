#!/usr/bin/env bash
# Makes the packages in build/packages/: always the Debian package of this
# machine, from the release tree build/tool; given the cross build trees, the
# Debian package of each of their architectures and the Windows zip as well.
#
#   scripts/packages.sh [--deb ARCH=BUILD_DIR]... [--windows BUILD_DIR]
#
# ARCH is a Debian architecture with a package in cmake/architectures.txt and
# BUILD_DIR a configured CMake tree of its cross build
# (cmake/toolchain-linux-gnu.cmake); the Windows BUILD_DIR is one of the
# MinGW-w64 cross build. A step whose tree or compiler is missing says so and
# is skipped, except under CI=true, where every package given a tree must be
# made; any other failure fails the script. Under qemu-user and wine,
# where installed, the cross-built tool converts the sample and must give the
# same bytes as the native one. QUELMORN_JOBS sets the parallel jobs (by
# default the cores, at most 8).
#
# Every date in the packages is SOURCE_DATE_EPOCH (by default the newest
# entry of packaging/changelog, else the last commit), so that the same
# sources give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -STimestamp 2> /dev/null ||
                      git log -1 --format=%ct 2> /dev/null) ||
    { echo "packages: no date for the packages: set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH

# The architectures (cmake/architectures.txt): what `file` says of a program
# of each, and the emulator that runs it.
# shellcheck source=scripts/architectures.sh
source scripts/architectures.sh

usage() {
  echo "usage: scripts/packages.sh [--deb ARCH=BUILD_DIR]... [--windows BUILD_DIR]" >&2
  exit 2
}
deb_trees=()
windows_tree=""
while [ "$#" -gt 0 ]; do
  case $1 in
    --deb)
      case ${2:-} in ?*=?*) deb_trees+=("$2") ;; *) usage ;; esac
      if [ "${arch_package[${2%%=*}]:-}" != deb ]; then
        echo "packages: --deb $2: ${2%%=*} is not one of the architectures with a package in" \
          "cmake/architectures.txt" >&2
        exit 2
      fi
      shift 2 ;;
    --windows) windows_tree=${2:?--windows needs a build tree}; shift 2 ;;
    *) usage ;;
  esac
done

out=$root/build/packages
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
jobs=${QUELMORN_JOBS:-$jobs}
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
usable_tree() {  # tree option system [processor-pattern]
  local tree=$1 option=$2 system=$3 processor=${4:-[^\"]*} compiler systemfile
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
    echo "$tree is not a build for $system${4:+ on $4}"
    return 1
  fi
  compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "${systemfile%/*}/CMakeCXXCompiler.cmake" 2> /dev/null)
  if [ -z "$compiler" ] || ! command -v "$compiler" > /dev/null 2>&1; then
    echo "its compiler ${compiler:-(none)} is not installed"
    return 1
  fi
}

skip() {  # what reason [tree]
  if [ "${CI:-}" = true ] && [ -n "${3:-}" ]; then
    echo "packages: no $1: $2" >&2
    exit 1
  fi
  echo "packages: $1 skipped: $2"
}

needed_libraries() {  # elf
  readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort
}

# --- The Debian package of this machine -------------------------------------
cmake --preset tool > /dev/null
# Before anything is built: the version and the changelog's newest entry
# agree (cpack checks it again for every package it makes).
cmake -DQUELMORN_CPACK_CONFIG=build/tool/CPackConfig.cmake -P cmake/changelog-check.cmake
cmake --build --preset tool -j "$jobs" > /dev/null
native_arch=$(dpkg --print-architecture)
rm -f "$out"/quelmorn.v2_*_"$native_arch".deb "$out"/quelmorn.v2-from-raster_*_"$native_arch".deb
run_cpack build/tool DEB
native_deb=$(ls "$out"/quelmorn.v2_*_"$native_arch".deb)
contents=$(dpkg-deb --contents "$native_deb")
for f in ./usr/bin/quelmorn.v2 ./usr/bin/quelmorn.v2-sample-grid ./usr/share/man/man1/quelmorn.v2.1.gz \
         ./usr/share/man/man1/quelmorn.v2-sample-grid.1.gz ./usr/share/doc/quelmorn.v2/copyright \
         ./usr/share/doc/quelmorn.v2/changelog.gz; do
  grep -q " $f\$" <<< "$contents" || { echo "packages: $native_deb lacks $f" >&2; exit 1; }
done
depends=$(dpkg-deb -f "$native_deb" Depends)
# A distribution's package uses the system's C++ library, never a copy.
for program in quelmorn.v2 make_sample_grid; do
  needed_libraries "build/tool/$program" | grep -qx 'libstdc++\.so\.6' ||
    { echo "packages: build/tool/$program does not link the system's libstdc++.so.6" >&2; exit 1; }
done
echo "packages: $native_deb (Depends: $depends)"

# The raster companion's package, made by the same run where the tree found
# GDAL (always under CI, which installs it): its program and page, and the
# tool's package of the same version among its dependencies.
if [ -x build/tool/quelmorn.v2-from-raster ]; then
  companion_deb=$(ls "$out"/quelmorn.v2-from-raster_*_"$native_arch".deb)
  companion_contents=$(dpkg-deb --contents "$companion_deb")
  for f in ./usr/bin/quelmorn.v2-from-raster ./usr/share/man/man1/quelmorn.v2-from-raster.1.gz \
           ./usr/share/doc/quelmorn.v2-from-raster/copyright ./usr/share/doc/quelmorn.v2-from-raster/changelog.gz; do
    grep -q " $f\$" <<< "$companion_contents" || { echo "packages: $companion_deb lacks $f" >&2; exit 1; }
  done
  companion_depends=$(dpkg-deb -f "$companion_deb" Depends)
  version=$(dpkg-deb -f "$native_deb" Version)
  grep -Fq "quelmorn.v2 (= $version)" <<< "$companion_depends" && grep -q 'libgdal' <<< "$companion_depends" ||
    { echo "packages: $companion_deb depends on $companion_depends" >&2; exit 1; }
  # The tool's package carries none of it.
  if grep -q 'from-raster\|gdal' <<< "$contents $depends"; then
    echo "packages: $native_deb holds the companion or depends on GDAL" >&2
    exit 1
  fi
  echo "packages: $companion_deb (Depends: $companion_depends)"
elif [ "${CI:-}" = true ]; then
  echo "packages: build/tool has no quelmorn.v2-from-raster: GDAL's development files were not found" >&2
  exit 1
else
  echo "packages: quelmorn.v2-from-raster skipped: GDAL's development files were not found when build/tool was configured"
fi

mkdir -p "$work/native"
convert_sample "$work/native" "$root/build/tool/quelmorn.v2"
expected=$work/native/sample.txt

# The package that gives the library SONAME that a program of another
# architecture needs: the target's own, which the cross compiler's copy in
# SYSROOT names with the suffix -ARCH-cross (libc6.1 on alpha, libgcc-s2 on
# m68k); else the package of this machine of the same name (one Debian
# release builds both). Some architectures list their program loader among
# the libraries; it comes with the C library, as this machine's does.
library_package() {  # soname program sysroot arch
  local soname=$1 program=$2 sysroot=$3 arch=$4 path package
  package=$(dpkg -S "$sysroot/lib/$soname" 2> /dev/null | sed 's/[:,].*//') &&
    [ "${package%-"$arch"-cross}" != "$package" ] && { echo "${package%-"$arch"-cross}"; return; }
  if [ "$soname" = "$(readelf -l "$program" | sed -n 's|.*interpreter: .*/\([^]/]*\)\]$|\1|p')" ]; then
    path=$(readelf -l build/tool/quelmorn.v2 | sed -n 's|.*interpreter: \([^]]*\)\]$|\1|p')
    dpkg -S "$path" 2> /dev/null | sed 's/[:,].*//'
    return
  fi
  for dir in /lib /usr/lib; do
    package=$(dpkg -S "$dir/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/$soname" 2> /dev/null | sed 's/[:,].*//') &&
      { echo "$package"; return; }
  done
}

# What a package holds, without sizes and dates: each architecture's holds
# the same files as this machine's.
listing() {  # deb
  dpkg-deb --contents "$1" | awk '{ print $1, $NF }'
}

# --- The Debian package of each cross build ---------------------------------
for entry in "${deb_trees[@]}"; do
  arch=${entry%%=*}
  tree=${entry#*=}
  if ! reason=$(usable_tree "$tree" "--deb $arch=" Linux); then
    skip "$arch .deb" "$reason" "$tree"
    continue
  fi
  tree_arch=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "\(.*\)")$/\1/p' "$tree/CPackConfig.cmake")
  [ "$tree_arch" = "$arch" ] || { echo "packages: $tree is a build for ${tree_arch:-this machine}, not $arch" >&2; exit 1; }
  cmake --build "$tree" -j "$jobs" --target quelmorn.v2 make_sample_grid > /dev/null
  tool=$tree/quelmorn.v2
  # The target's C library, where its cross compiler keeps it.
  compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$tree"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -n 1)
  sysroot=/usr/$(basename "${compiler%-g++}")
  # dpkg-shlibdeps knows this machine's architecture only: each library the
  # programs need comes from the target's package (library_package), with the
  # version the native package asks for when it needs that package too.
  arch_depends=""
  for program in "$tool" "$tree/make_sample_grid"; do
    for soname in $(needed_libraries "$program"); do
      package=$(library_package "$soname" "$program" "$sysroot" "$arch") || package=
      if [ -z "$package" ]; then
        echo "packages: no package here provides $soname, which the $arch programs need" >&2
        exit 1
      fi
      dependency=$package
      IFS=',' read -ra native_entries <<< "$depends"
      for e in "${native_entries[@]}"; do
        e=${e# }
        if [ "$e" = "$package" ] || [ "${e%% *}" = "$package" ]; then dependency=$e; fi
      done
      case ", $arch_depends, " in
        *", $dependency, "*) ;;
        *) arch_depends=${arch_depends:+$arch_depends, }$dependency ;;
      esac
    done
  done
  rm -f "$out"/quelmorn.v2_*_"$arch".deb
  run_cpack "$tree" DEB -D "CPACK_DEBIAN_PACKAGE_DEPENDS=$arch_depends"
  deb=$(ls "$out"/quelmorn.v2_*_"$arch".deb)
  dpkg-deb --info "$deb"
  dpkg-deb --contents "$deb"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || { echo "packages: $deb is not for $arch" >&2; exit 1; }
  if ! diff <(listing "$native_deb") <(listing "$deb"); then
    echo "packages: $deb does not hold what $native_deb holds" >&2
    exit 1
  fi
  mkdir -p "$work/$arch"
  dpkg-deb -x "$deb" "$work/$arch/root"
  for program in quelmorn.v2 quelmorn.v2-sample-grid; do
    kind=$(file -b "$work/$arch/root/usr/bin/$program")
    grep -Eq "^${arch_file[$arch]}" <<< "$kind" ||
      { echo "packages: $program in $deb is not a program for $arch: $kind" >&2; exit 1; }
  done
  qemu=${arch_qemu[$arch]}
  if command -v "$qemu" > /dev/null 2>&1; then
    # shellcheck disable=SC2046  # the emulator's words
    convert_sample "$work/$arch" $(emulator "$arch") "$work/$arch/root/usr/bin/quelmorn.v2"
    cmp "$expected" "$work/$arch/sample.txt" || { echo "packages: the $arch tool converts the sample differently" >&2; exit 1; }
    echo "packages: $deb (its tool converts the sample as the native one does, under $qemu)"
  else
    echo "packages: $deb ($qemu not installed: its tool was not run)"
  fi
done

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
  # Unpacked anywhere, the programs need only the DLLs every Windows has:
  # the C++ and GCC runtimes are linked in.
  for program in quelmorn.v2 make_sample_grid; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$windows_tree/$program.exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
    if grep -Eiq '^(libstdc\+\+|libgcc|libwinpthread)' <<< "$dlls"; then
      echo "packages: $program.exe needs the runtime DLLs: $(xargs <<< "$dlls")" >&2
      exit 1
    fi
  done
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
  skip "Windows zip" "$reason" "$windows_tree"
fi
