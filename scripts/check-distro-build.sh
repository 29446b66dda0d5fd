#!/usr/bin/env bash
# The release as a distribution takes it: the archive of the committed tree,
# built from the archive alone, then packaged by a minimal debhelper
# packaging written here (dh with its CMake build: build type None, prefix
# /usr, the flags of dpkg-buildflags):
#   - scripts/release.sh in two clones in two folders (another umask, locale
#     and time zone) gives the same bytes, its checksum file verifies, and
#     the archive holds one top folder of the tree alone, owned by root,
#     every time the changelog's;
#   - unpacked where no .git is, with a git on PATH that only records being
#     called: configured, built, every test run and installed into a DESTDIR
#     as a throwaway user without network, the whole install and each of
#     its components holding exactly their files, and git never called;
#   - rows a recipe needs: the tool alone with BUILD_TESTING=OFF and no
#     GoogleTest; CMAKE_INSTALL_DOCDIR; a configure without a C compiler;
#     another version, which configures and builds while making packages
#     refuses its changelog; a cross configure with the tests on, the way
#     debhelper cross-builds, whose tests then run under the emulator;
#   - reprotest, with its default variations, on the Debian package built by
#     dpkg-buildpackage -b from the unpacked archive, without network: a
#     control build with nocheck and a build under every variation (time
#     through faketime, file order through disorderfs, build path, locale,
#     time zone, umask, CPUs, kernel, host name, home, PATH, environment)
#     that runs the tests; both give the same bytes;
#   - lintian finds no error and no warning in the package, and
#     hardening-check passes both programs.
# Run as root in a git checkout, with debhelper, devscripts, fakeroot,
# lintian, reprotest, faketime, disorderfs and the build's own needs
# installed (.ci/run installs them), and for the cross row
# g++-aarch64-linux-gnu and qemu-user (scripts/test-platforms.sh installs
# them; elsewhere than in CI the row is skipped without them). Uncommitted
# changes are not in the archive. QUELMORN_JOBS sets the parallel jobs (by
# default the cores, at most 8).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
jobs=${QUELMORN_JOBS:-$jobs}
start=$SECONDS

fail() {
  echo "check-distro-build: $*" >&2
  exit 1
}
phase_name=""
phase_start=0
phase() {
  if [ -n "$phase_name" ]; then echo "=== $phase_name: done in $((SECONDS - phase_start)) s"; fi
  phase_name=$1
  phase_start=$SECONDS
  [ -z "$phase_name" ] || echo "=== $phase_name"
}
# Runs a command with its output in a log, shown only when it fails.
logged() {  # log what command...
  local log=$1 what=$2
  shift 2
  if ! "$@" > "$log" 2>&1; then
    tail -n 60 "$log"
    fail "$what (log above)"
  fi
}

[ "$(id -u)" -eq 0 ] || fail "run as root: the builds run as a throwaway user made here"
for tool in git xz dpkg-buildpackage dh lintian hardening-check cmake useradd runuser reprotest faketime disorderfs; do
  command -v "$tool" > /dev/null || fail "$tool is not installed"
done
git rev-parse --verify -q HEAD > /dev/null || fail "not a git checkout: the release archive is made from the committed tree"

version=$(sed -n 's/^project(quelmorn .* VERSION \([0-9.]*\))$/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
contact=$(sed -n 's/^set(QUELMORN_CONTACT "\(.*\)"$/\1/p' CMakeLists.txt)
[ -n "$contact" ] || fail "no QUELMORN_CONTACT in CMakeLists.txt"
# The packaging's one changelog entry takes the date of the tree's newest one,
# which dpkg-buildpackage makes SOURCE_DATE_EPOCH, as release.sh takes it.
date=$(dpkg-parsechangelog -l packaging/changelog -SDate)
epoch=$(dpkg-parsechangelog -l packaging/changelog -STimestamp)
source_name=quelmorn.v2-$version
archive_name=$source_name.tar.xz

user=quelmorn-build-$$
work=$(mktemp -d)
cleanup() {
  userdel "$user" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The build user enters the scratch folder by its full path.
chmod 0755 "$work"
useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
runuser -u "$user" -- test -x "$work" ||
  fail "$user cannot reach $work: give a TMPDIR every user may enter"

no_network=(unshare --net --)
if ! unshare --net -- true 2> /dev/null; then
  # Containers may refuse a network namespace; the builds then have the
  # machine's network, which a CI machine without one does not notice.
  echo "check-distro-build: no network namespace here (unshare --net refused): the builds keep the machine's network"
  no_network=()
fi

# ---- the release archive ----------------------------------------------------
phase "the release archive, twice from two clones"
commit=$(git rev-parse HEAD)
git diff --quiet HEAD -- ||
  echo "check-distro-build: the tree has uncommitted changes; the archive, and all that follows, is of $commit"
one=$work/clone/quelmorn.v2
two=$work/a-second-clone/of/another/length
git clone --quiet --no-checkout "$root" "$one"
git -C "$one" checkout --quiet --detach "$commit"
(umask 0077 && git clone --quiet --no-checkout "$root" "$two" && git -C "$two" checkout --quiet --detach "$commit")
logged "$work/release-one.log" "scripts/release.sh failed in $one" bash "$one/scripts/release.sh"
(umask 0077 && cd "$two" && logged "$work/release-two.log" "scripts/release.sh failed in $two" \
  env LC_ALL=C TZ=Pacific/Kiritimati bash scripts/release.sh)
archive=$one/build/release/$archive_name
for f in "$archive_name" "$archive_name.sha256"; do
  cmp "$one/build/release/$f" "$two/build/release/$f" || fail "$f differs between the two clones"
done
(cd "$one/build/release" && sha256sum --check --quiet "$archive_name.sha256") || fail "$archive_name.sha256 does not verify"
listing=$(TZ=UTC tar --list --verbose --full-time --utc --file="$archive")
stamp=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
bad=$(awk -v top="$source_name" -v stamp="$stamp" '
  { name = $6; for (i = 7; i <= NF; i++) name = name " " $i }
  $1 !~ /^(-rw-r--r--|-rwxr-xr-x|drwxr-xr-x)$/ { print "mode " $1 ": " name; next }
  $2 != "root/root" { print "owner " $2 ": " name; next }
  $4 " " $5 != stamp { print "time " $4 " " $5 ": " name; next }
  name != top "/" && index(name, top "/") != 1 { print "outside " top "/: " name; next }
  name ~ /(^|\/)\.git(\/|$)/ || index(name, top "/build/") == 1 { print "not of the tree: " name }
' <<< "$listing")
[ -z "$bad" ] || fail "$archive_name holds what a release must not: $(head -n 5 <<< "$bad")"
echo "same bytes from both clones: $archive_name ($(wc -c < "$archive") bytes, $(wc -l <<< "$listing") members," \
     "root/root, $stamp UTC), and its .sha256 verifies"

# ---- from the archive alone -------------------------------------------------
phase "the archive unpacked without git: configured, built, every test run, installed, as $user"
dist=$work/dist
mkdir -p "$dist"
tar -xJf "$archive" -C "$dist"
src=$dist/$source_name
[ ! -e "$src/.git" ] || fail "the archive holds a .git"
# A git that only records its calls stands first on PATH.
mkdir -p "$work/no-git"
printf '#!/bin/sh\necho "git $*" >> %s/git-calls\nexit 127\n' "$work" > "$work/no-git/git"
chmod 0755 "$work/no-git/git"
: > "$work/git-calls"
chmod 0666 "$work/git-calls"
chown -R "$user:" "$dist"
as_user() {  # command...: as the build user, without network, in a clean environment
  "${no_network[@]}" runuser -u "$user" -- env -i PATH="$work/no-git:/usr/sbin:/usr/bin:/sbin:/bin" \
    HOME=/nonexistent LC_ALL=C.UTF-8 "$@"
}
built=$dist/build
# The raster companion too where GDAL's development files are, as a
# distribution that has them builds it: then it must be built and tested.
from_raster=OFF
if command -v gdal-config > /dev/null 2>&1; then from_raster=ON; fi
logged "$work/dist.log" "the unpacked archive does not configure, build, test and install as $user" as_user sh -c '
  set -e
  cmake -S "$1" -B "$2" -DQUELMORN_FROM_RASTER="$5"
  cmake --build "$2" -j "$3"
  ctest --test-dir "$2" -j "$3" --output-on-failure
  DESTDIR="$4/all" cmake --install "$2" --prefix /usr
  DESTDIR="$4/runtime" cmake --install "$2" --prefix /usr --component Runtime
  DESTDIR="$4/documentation" cmake --install "$2" --prefix /usr --component Documentation
  if [ "$5" = ON ]; then DESTDIR="$4/from-raster" cmake --install "$2" --prefix /usr --component FromRaster; fi
' sh "$src" "$built" "$jobs" "$dist/root" "$from_raster"
grep -E '^[0-9]+% tests passed' "$work/dist.log" || fail "ctest ran no tests"
grep -E '\*\*\*Skipped' "$work/dist.log" | sed 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: /  skipped: /' || true
runtime_files="usr/bin/quelmorn.v2
usr/bin/quelmorn.v2-sample-grid
usr/share/man/man1/quelmorn.v2-sample-grid.1.gz
usr/share/man/man1/quelmorn.v2.1.gz"
documentation_files="usr/share/doc/quelmorn.v2/changelog.gz
usr/share/doc/quelmorn.v2/copyright"
installed() { (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort); }
expect_files() {  # root what expected
  local got
  got=$(installed "$1")
  [ "$got" = "$3" ] || { diff <(echo "$3") <(echo "$got") || true; fail "$2 does not hold what it should (diff above)"; }
}
from_raster_files="usr/bin/quelmorn.v2-from-raster
usr/share/doc/quelmorn.v2-from-raster/changelog.gz
usr/share/doc/quelmorn.v2-from-raster/copyright
usr/share/man/man1/quelmorn.v2-from-raster.1.gz"
all_files="$runtime_files"$'\n'"$documentation_files"
[ "$from_raster" = OFF ] || all_files+=$'\n'"$from_raster_files"
expect_files "$dist/root/all" "the whole install" "$(LC_ALL=C sort <<< "$all_files")"
expect_files "$dist/root/runtime" "the Runtime component" "$runtime_files"
expect_files "$dist/root/documentation" "the Documentation component" "$documentation_files"
if [ "$from_raster" = ON ]; then
  expect_files "$dist/root/from-raster" "the FromRaster component" "$(LC_ALL=C sort <<< "$from_raster_files")"
  grep -q 'FromRaster\.' "$work/dist.log" || fail "the raster companion's tests did not run"
fi
"$dist/root/all/usr/bin/quelmorn.v2" --version | grep -qx "quelmorn.v2 $version" || fail "the installed tool is not $version"
[ ! -s "$work/git-calls" ] || fail "the build from the archive called git: $(head -n 3 "$work/git-calls")"
echo "installed: the whole tree, Runtime (programs, manual pages) and Documentation (changelog, copyright)" \
     "$([ "$from_raster" = OFF ] || echo "and FromRaster (the raster companion)"); git never called"

# ---- rows a recipe needs ------------------------------------------------------
phase "the tool alone: BUILD_TESTING=OFF, GoogleTest not to be found, no raster companion"
tool=$work/tool
logged "$work/tool.log" "the tree does not configure and build without GoogleTest" sh -c '
  cmake -S "$1" -B "$2" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DQUELMORN_FROM_RASTER=OFF && cmake --build "$2" -j "$3"
' sh "$src" "$tool" "$jobs"
tests=$(ctest --test-dir "$tool" -N | sed -n 's/^Total Tests: //p')
[ "${tests:-0}" -eq 0 ] || fail "BUILD_TESTING=OFF still registers $tests tests"
DESTDIR=$work/tool-root cmake --install "$tool" --prefix /usr > /dev/null
expect_files "$work/tool-root" "the install without tests" "$(LC_ALL=C sort <<< "$runtime_files"$'\n'"$documentation_files")"
echo "configured, built and installed; no test registered"

phase "CMAKE_INSTALL_DOCDIR: the documents where it says"
logged "$work/docdir.log" "the tree does not configure with CMAKE_INSTALL_DOCDIR" \
  cmake "$tool" -DCMAKE_INSTALL_DOCDIR=share/doc/packages/quelmorn
DESTDIR=$work/docdir-root cmake --install "$tool" --prefix /usr > /dev/null
expect_files "$work/docdir-root" "the install with CMAKE_INSTALL_DOCDIR=share/doc/packages/quelmorn" \
  "$(LC_ALL=C sort <<< "$runtime_files"$'\n'"${documentation_files//quelmorn.v2\//packages/quelmorn/}")"
echo "changelog.gz and copyright in /usr/share/doc/packages/quelmorn"

phase "no C compiler: a configure with the tests on, GoogleTest built from its source"
logged "$work/no-c.log" "the tree asks for a C compiler" env CC=/nonexistent/cc \
  cmake -S "$src" -B "$work/no-c" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
grep -q '^-- GoogleTest: built here from' "$work/no-c.log" || fail "no GoogleTest built from its source (log: $work/no-c.log)"
! grep -q 'CMAKE_C_COMPILER' "$work/no-c/CMakeCache.txt" || fail "the configure looked for a C compiler"
echo "configured with CC=/nonexistent/cc and GoogleTest from its source"

phase "another version: configures and builds; making packages refuses its changelog"
bumped=$work/bumped/$source_name
mkdir -p "${bumped%/*}"
cp -a "$src" "$bumped"
rm -rf "$bumped/build"
sed -i "s/^project(quelmorn \(.*\) VERSION $version)\$/project(quelmorn \1 VERSION $version.1)/" "$bumped/CMakeLists.txt"
grep -q "VERSION $version.1)\$" "$bumped/CMakeLists.txt" || fail "the version in CMakeLists.txt could not be bumped"
logged "$work/bumped.log" "a tree of version $version.1 does not configure and build" sh -c '
  cmake -S "$1" -B "$1/build/x" && cmake --build "$1/build/x" -j "$2" --target quelmorn.v2 make_sample_grid
' sh "$bumped" "$jobs"
"$bumped/build/x/quelmorn.v2" --version | grep -qx "quelmorn.v2 $version.1" || fail "the bumped tool is not $version.1"
"$bumped/build/x/make_sample_grid" --version | grep -qx "quelmorn.v2-sample-grid $version.1" ||
  fail "the bumped sample-grid tool is not $version.1"
if (cd "$bumped" && bash scripts/packages.sh) > "$work/bumped-packages.log" 2>&1; then
  fail "scripts/packages.sh made packages of $version.1 with a changelog for $version"
fi
grep -q "not with an entry for $version.1" "$work/bumped-packages.log" ||
  { cat "$work/bumped-packages.log"; fail "scripts/packages.sh failed, but not on the changelog"; }
echo "$version.1 configured with the tests on and built (--version says so); scripts/packages.sh refused its changelog"

phase "a cross configure with the tests on, as debhelper cross-builds (arm64), its tests under qemu"
if ! command -v aarch64-linux-gnu-g++ > /dev/null || ! command -v qemu-aarch64 > /dev/null; then
  [ "${CI:-}" != true ] || fail "the cross row needs g++-aarch64-linux-gnu and qemu-user"
  echo "check-distro-build: cross row skipped: g++-aarch64-linux-gnu or qemu-user is not installed"
else
  # What dh_auto_configure passes for a cross build, and the emulator a
  # cross build's tests want.
  cross=(-DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++
         "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-aarch64;-L;/usr/aarch64-linux-gnu" -DBUILD_TESTING=ON)
  # This machine's GoogleTest, where find_package finds it, must be refused.
  logged "$work/cross.log" "the cross configure with the tests on failed" \
    cmake -S "$src" -B "$work/cross" "${cross[@]}" -DGTest_DIR="$(dirname "$(dpkg -L libgtest-dev | grep '/GTestConfig.cmake$')")"
  grep -q "^-- GoogleTest: built here from .*does not link" "$work/cross.log" ||
    fail "the cross configure did not refuse this machine's GoogleTest (log: $work/cross.log)"
  logged "$work/cross-tests.log" "the cross-built tool's end-to-end tests failed under qemu" sh -c '
    cmake --build "$1" -j "$2" --target test_end_to_end && ctest --test-dir "$1" -j "$2" -R "^(EndToEnd|SampleGrid)\\." --output-on-failure
  ' sh "$work/cross" "$jobs"
  echo "configured with this machine's GoogleTest refused and its source built for arm64;" \
       "$(grep -E '^[0-9]+% tests passed' "$work/cross-tests.log") (the tool under qemu-aarch64 by the configured emulator)"
fi

# ---- the Debian package, under reprotest --------------------------------------
phase "reprotest, default variations: dpkg-buildpackage twice from the unpacked archive"
package=$work/package/$source_name
mkdir -p "${package%/*}"
cp -a "$src" "$package"
rm -rf "$package/build"
[ ! -e "$package/debian" ] || fail "the archive has a debian/ folder: the check writes its own"
mkdir -p "$package/debian/source"
cat > "$package/debian/control" << EOF
Source: quelmorn.v2
Section: science
Priority: optional
Maintainer: $contact
Build-Depends: debhelper-compat (= 13), cmake (>= 3.25), libgtest-dev <!nocheck>, man-db <!nocheck>
Standards-Version: 4.6.2
Rules-Requires-Root: no

Package: quelmorn.v2
Architecture: any
Depends: \${shlibs:Depends}, \${misc:Depends}
Description: convert a raw binary grid of floats into a text grid file
 quelmorn.v2 reads a raw binary grid of single-precision values that
 covers a longitude/latitude rectangle at 0.1 degree, asks for the
 rectangle on the console, and writes a text grid file: a header line,
 then one line per node with longitude, latitude and value.
 quelmorn.v2-sample-grid writes sample grids of a known field.
EOF
# nocheck leaves the tests out of the build as well as the run. The raster
# companion, which needs GDAL, would be a binary package of its own: this
# packaging is the tool's alone.
cat > "$package/debian/rules" << 'EOF'
#!/usr/bin/make -f
export DEB_BUILD_MAINT_OPTIONS = hardening=+all

%:
	dh $@ --buildsystem=cmake

override_dh_auto_configure:
	dh_auto_configure -- -DBUILD_TESTING=$(if $(filter nocheck,$(DEB_BUILD_OPTIONS)),OFF,ON) -DQUELMORN_FROM_RASTER=OFF
EOF
chmod +x "$package/debian/rules"
cat > "$package/debian/changelog" << EOF
quelmorn.v2 ($version-1) unstable; urgency=medium

  * Packaged with debhelper's CMake build.

 -- $contact  $date
EOF
echo "3.0 (quilt)" > "$package/debian/source/format"
# The tree's own machine-readable copyright file, as the build made it.
cp "$tool/copyright" "$package/debian/copyright"
# The control build with nocheck; the varied build gets the tests back
# (the environment variation sets and removes these two), so that the tests
# pass under every variation and nocheck gives the same bytes. Both builds
# run as root: reprotest's switch of user (user_group) is on but does
# nothing without a list of users, and given one it needs a sudo that takes
# -h without -l, and a /dev/fuse that user may open for disorderfs, neither
# of which this machine has; the build as a user is the one from the
# archive above. They start from a clean environment, as a build daemon's do.
store=$work/reprotest
if ! (cd "$work/package" && "${no_network[@]}" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
      ${TMPDIR:+TMPDIR="$TMPDIR"} DEB_BUILD_OPTIONS="nocheck parallel=$jobs" DEB_BUILD_PROFILES=nocheck \
      reprotest --verbosity 1 --store-dir "$store" \
      "--vary=environment.variables+=DEB_BUILD_OPTIONS=parallel=$jobs;DEB_BUILD_PROFILES=" \
      "$source_name") > "$work/reprotest.log" 2>&1; then
  grep -E '^(INFO|WARNING|ERROR):reprotest' "$work/reprotest.log" | tail -n 30
  tail -n 60 "$work/reprotest.log"
  fail "reprotest failed: a build failed or the two builds differ (above)"
fi
grep -E "^(INFO:reprotest.build:[A-Z_]+ variation|WARNING:reprotest)" "$work/reprotest.log" | sed -E "s/^(INFO|WARNING):reprotest(.build)?:/  /"
summary=$(grep -E '^[0-9]+% tests passed' "$work/reprotest.log") || fail "the varied build ran no tests"
echo "dh_auto_test under the variations: $summary"
grep -E '\*\*\*Skipped' "$work/reprotest.log" | sed 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: /  skipped: /' || true
grep -q 'omitted due to "DEB_BUILD_OPTIONS=nocheck"' "$work/reprotest.log" || fail "the control build was not nocheck"
shopt -s nullglob
debs=("$store"/control/*.deb)
[ "${#debs[@]}" -gt 0 ] || fail "the build made no .deb"
for deb in "${debs[@]}"; do
  cmp "$deb" "$store/experiment-1/${deb##*/}" || fail "${deb##*/} differs between the two builds"
  echo "same bytes: ${deb##*/} ($(wc -c < "$deb") bytes)"
done
main=$store/control/quelmorn.v2_${version}-1_$(dpkg --print-architecture).deb
[ -f "$main" ] || fail "no ${main##*/}"
depends=$(dpkg-deb -f "$main" Depends)
grep -q 'libstdc++6' <<< "$depends" || fail "the package does not depend on the system's C++ library: $depends"
echo "Depends: $depends"

phase "lintian and hardening-check"
# lintian says on standard error that it runs as root. The one tag left out
# asks the first upload to Debian to close its bug of intent to package: the
# packaging here is not such an upload.
lintian --fail-on error,warning --info --suppress-tags initial-upload-closes-no-bugs "${debs[@]}" 2> /dev/null ||
  fail "lintian finds errors or warnings (above)"
echo "lintian: no error, no warning in $(basename -a "${debs[@]}" | xargs)"
dpkg-deb -x "$main" "$work/unpacked"
# Control flow protection is asked of the programs where this release's
# flags give it (-fcf-protection); Debian 12's do not.
cf=()
DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS | grep -q -- '-fcf-protection' || {
  cf=(--nocfprotection)
  echo "control flow protection not required: dpkg-buildflags here does not give -fcf-protection"
}
for program in quelmorn.v2 quelmorn.v2-sample-grid; do
  hardening-check "${cf[@]}" "$work/unpacked/usr/bin/$program" || fail "hardening-check fails /usr/bin/$program"
done

phase ""
echo "=== check-distro-build done in $((SECONDS - start)) s"
