#!/usr/bin/env bash
# Makes the release archive of the committed tree (HEAD), and its checksum:
#
#   build/release/quelmorn.v2-VERSION.tar.xz         one top folder, quelmorn.v2-VERSION/
#   build/release/quelmorn.v2-VERSION.tar.xz.sha256  cd build/release && sha256sum -c ...
#
# VERSION is the project's, from project() in CMakeLists.txt. The same commit
# gives the same bytes from any clone, folder, user, umask or clock: members
# sorted by name, owner and group root (0), modes 0644 and 0755, every time
# SOURCE_DATE_EPOCH (unset: the newest entry of packaging/changelog, else
# the last commit, as scripts/packages.sh takes it), xz on one thread with
# fixed options.
#
# It refuses a tree whose tracked files differ from HEAD, staged or not: the
# archive would not hold what the tree shows. Untracked and ignored files
# (build trees) are never in it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

fail() {
  echo "release: $*" >&2
  exit 1
}
for tool in git tar xz sha256sum; do
  command -v "$tool" > /dev/null || fail "$tool is not installed"
done
git rev-parse --verify -q HEAD > /dev/null ||
  fail "not a git checkout with a commit: the archive is made from the committed tree"
git diff --quiet HEAD -- ||
  fail "tracked files differ from the last commit (git status shows them): commit or stash them first"

version=$(git show HEAD:CMakeLists.txt | sed -n 's/^project(quelmorn .* VERSION \([0-9.]*\))$/\1/p')
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
name=quelmorn.v2-$version

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -STimestamp 2> /dev/null ||
                      git log -1 --format=%ct HEAD)
fi
case $SOURCE_DATE_EPOCH in
  '' | *[!0-9]*) fail "SOURCE_DATE_EPOCH is not a number of seconds: '$SOURCE_DATE_EPOCH'" ;;
esac

out=$root/build/release
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/$name"
git archive --format=tar HEAD | tar -x -C "$work/$name" -f -

# GNU tar's pax format with nothing in it that names this run: no access or
# change times, extended headers under a fixed name (by default it holds the
# process id), no ACLs or extended attributes. a+rX,u+w,go-w makes every file
# 0644 or 0755, whatever the umask of the extraction above.
(cd "$work" && LC_ALL=C tar --create --file=- --sort=name --format=pax \
   --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime \
   --mtime="@$SOURCE_DATE_EPOCH" --owner=root:0 --group=root:0 --mode='a+rX,u+w,go-w' \
   --no-acls --no-xattrs --no-selinux "$name") |
  xz --format=xz --check=crc64 --threads=1 -6 --stdout > "$work/$name.tar.xz"
mv "$work/$name.tar.xz" "$out/$name.tar.xz"
(cd "$out" && sha256sum "$name.tar.xz" > "$name.tar.xz.sha256")
echo "release: build/release/$name.tar.xz ($(wc -c < "$out/$name.tar.xz") bytes, of $(git rev-parse --short HEAD))"
echo "release: build/release/$name.tar.xz.sha256: $(cut -d ' ' -f 1 "$out/$name.tar.xz.sha256")"
