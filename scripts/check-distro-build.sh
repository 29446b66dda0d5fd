#!/usr/bin/env bash
# The tree built the way a distribution builds everything, from a scratch
# copy with a minimal debhelper packaging written here (dh with its CMake
# build: build type None, prefix /usr, the flags of dpkg-buildflags):
#   - the tool alone configures and builds with BUILD_TESTING=OFF where
#     GoogleTest cannot be found;
#   - dpkg-buildpackage -us -uc -b, without network, as a throwaway user
#     (as a build daemon runs it), twice in two folders: the first runs the
#     tests (dh_auto_test), the second is built with nocheck (BUILD_TESTING=OFF)
#     in another locale, time zone and umask; both give the same bytes;
#   - lintian finds no error and no warning in the packages, and
#     hardening-check passes both programs.
# Run as root, with debhelper, devscripts, fakeroot, lintian and the build's
# own needs installed (.ci/run installs them). QUELMORN_JOBS sets the
# parallel jobs (by default the cores, at most 8).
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

[ "$(id -u)" -eq 0 ] || fail "run as root: the builds run as a throwaway user made here"
for tool in dpkg-buildpackage dh lintian hardening-check cmake useradd runuser; do
  command -v "$tool" > /dev/null || fail "$tool is not installed"
done

version=$(sed -n 's/^project(quelmorn .* VERSION \([0-9.]*\))$/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
contact=$(sed -n 's/^set(QUELMORN_CONTACT "\(.*\)"$/\1/p' CMakeLists.txt)
[ -n "$contact" ] || fail "no QUELMORN_CONTACT in CMakeLists.txt"
# The packaging's one changelog entry takes the date of the tree's newest one,
# which dpkg-buildpackage makes SOURCE_DATE_EPOCH.
date=$(dpkg-parsechangelog -l packaging/changelog -SDate)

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

# ---- the scratch copy -------------------------------------------------------
phase "scratch copy of the tree"
source_name=quelmorn.v2-$version
copy=$work/one/$source_name
mkdir -p "$copy"
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  # The files the tree tracks, as they are now: no build trees, nothing else.
  git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$copy"
else
  tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$copy"
fi
[ ! -e "$copy/debian" ] || fail "the tree has a debian/ folder: the check writes its own"

# ---- the tool alone, without GoogleTest ---------------------------------------
phase "the tool alone: BUILD_TESTING=OFF, GoogleTest not to be found"
tool=$work/tool
cmake -S "$copy" -B "$tool" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON > "$work/tool.log" 2>&1 ||
  { cat "$work/tool.log"; fail "the tree does not configure without GoogleTest"; }
cmake --build "$tool" -j "$jobs" >> "$work/tool.log" 2>&1 || { cat "$work/tool.log"; fail "the tool does not build"; }
tests=$(ctest --test-dir "$tool" -N | sed -n 's/^Total Tests: //p')
[ "${tests:-0}" -eq 0 ] || fail "BUILD_TESTING=OFF still registers $tests tests"
DESTDIR=$work/tool-root cmake --install "$tool" --prefix /usr > /dev/null
for f in usr/bin/quelmorn.v2 usr/bin/quelmorn.v2-sample-grid usr/share/man/man1/quelmorn.v2.1.gz \
         usr/share/man/man1/quelmorn.v2-sample-grid.1.gz; do
  [ -f "$work/tool-root/$f" ] || fail "the install without tests lacks /$f"
done
echo "configured, built and installed the programs and manual pages; no test registered"

# ---- the packaging a maintainer writes ---------------------------------------
mkdir -p "$copy/debian/source"
cat > "$copy/debian/control" << EOF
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
cat > "$copy/debian/rules" << 'EOF'
#!/usr/bin/make -f
export DEB_BUILD_MAINT_OPTIONS = hardening=+all

%:
	dh $@ --buildsystem=cmake

override_dh_auto_configure:
	dh_auto_configure -- -DBUILD_TESTING=$(if $(filter nocheck,$(DEB_BUILD_OPTIONS)),OFF,ON) -DQUELMORN_FROM_RASTER=OFF
EOF
chmod +x "$copy/debian/rules"
cat > "$copy/debian/changelog" << EOF
quelmorn.v2 ($version-1) unstable; urgency=medium

  * Packaged with debhelper's CMake build.

 -- $contact  $date
EOF
echo "3.0 (quilt)" > "$copy/debian/source/format"
# The tree's own machine-readable copyright file, as the build made it.
cp "$tool/copyright" "$copy/debian/copyright"
# The second folder: another path, of another length.
mkdir -p "$work/second-build"
cp -a "$copy" "$work/second-build/"
chown -R "$user:" "$work/one" "$work/second-build"

# ---- two builds, as the throwaway user, without network -------------------------
no_network=(unshare --net --)
if ! unshare --net -- true 2> /dev/null; then
  # Containers may refuse a network namespace; the build then has the
  # machine's network, which a CI machine without one does not notice.
  echo "check-distro-build: no network namespace here (unshare --net refused): the builds keep the machine's network"
  no_network=()
fi
build() {  # folder log umask environment...
  local dir=$1 log=$2 mask=$3
  shift 3
  if ! "${no_network[@]}" runuser -u "$user" -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@" \
       sh -c 'umask "$1" && cd "$0" && dpkg-buildpackage -us -uc -b' "$dir" "$mask" > "$log" 2>&1; then
    tail -n 60 "$log"
    fail "dpkg-buildpackage failed in $dir (log above)"
  fi
}
phase "dpkg-buildpackage with the tests, as $user"
build "$copy" "$work/one.log" 0022 LC_ALL=C.UTF-8 DEB_BUILD_OPTIONS="parallel=$jobs"
# dh_auto_test ran them: they passed, or the build would have failed.
summary=$(grep -E '^[0-9]+% tests passed' "$work/one.log") || fail "dh_auto_test ran no tests"
echo "dh_auto_test: $summary$(grep -c '\*\*\*Skipped' "$work/one.log" | sed 's/^/, skipped: /')"
grep -E '\*\*\*Skipped' "$work/one.log" | sed 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: /  skipped: /' || true

phase "dpkg-buildpackage without the tests, in another folder, locale, time zone and umask"
build "$work/second-build/$source_name" "$work/two.log" 0002 LC_ALL=C TZ=Pacific/Kiritimati \
  DEB_BUILD_OPTIONS="nocheck parallel=$jobs" DEB_BUILD_PROFILES=nocheck
! grep -q 'tests passed' "$work/two.log" || fail "the nocheck build ran tests"

phase "the two builds' packages"
shopt -s nullglob
debs=()
for deb in "$work"/one/*.deb; do debs+=("${deb##*/}"); done
[ "${#debs[@]}" -gt 0 ] || fail "the build made no .deb"
for deb in "${debs[@]}"; do
  [ -f "$work/second-build/$deb" ] || fail "the second build made no $deb"
  cmp "$work/one/$deb" "$work/second-build/$deb" ||
    fail "$deb differs between the two builds (diffoscope shows where)"
  echo "same bytes: $deb ($(wc -c < "$work/one/$deb") bytes)"
done
[ "$(cd "$work/second-build" && ls ./*.deb | wc -l)" -eq "${#debs[@]}" ] || fail "the second build made other packages"
main=$work/one/quelmorn.v2_${version}-1_$(dpkg --print-architecture).deb
[ -f "$main" ] || fail "no ${main##*/}"
depends=$(dpkg-deb -f "$main" Depends)
grep -q 'libstdc++6' <<< "$depends" || fail "the package does not depend on the system's C++ library: $depends"
echo "Depends: $depends"

phase "lintian and hardening-check"
# lintian says on standard error that it runs as root. The one tag left out
# asks the first upload to Debian to close its bug of intent to package: the
# packaging here is not such an upload.
lintian --fail-on error,warning --info --suppress-tags initial-upload-closes-no-bugs "$work"/one/*.changes 2> /dev/null ||
  fail "lintian finds errors or warnings (above)"
echo "lintian: no error, no warning in $(ls "$work"/one/*.changes | xargs -n 1 basename)"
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
