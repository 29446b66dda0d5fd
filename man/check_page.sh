#!/bin/sh
# Renders each page as man would on an 80-column terminal; any warning fails.
# man runs in a locale every system has, so that its own complaints about
# the build's locale are not taken for the page's, and without its sandbox,
# whose system-call filter refuses what a library preloaded into every
# program (a faked clock) asks for; the pages are the tree's own.
if ! command -v man >/dev/null 2>&1; then
  echo "man is not installed: page check skipped"
  exit 77
fi
LC_ALL=C.UTF-8 MAN_DISABLE_SECCOMP=1 MANWIDTH=80
export LC_ALL MAN_DISABLE_SECCOMP MANWIDTH
unset LANGUAGE

# A page that cannot warn: where man says anything about it, man itself does
# not work here, and the check cannot tell the pages' warnings from its own.
trivial=$(mktemp) || exit 1
trap 'rm -f "$trivial"' EXIT
printf '.TH T 1\n.SH NAME\nt \\- a trivial page\n' > "$trivial"
said=$(man --warnings -l "$trivial" 2>&1 >/dev/null) && [ -z "$said" ] &&
  man -l "$trivial" 2>/dev/null | grep -q 'a trivial page' || {
  printf '%s\n' "$said"
  echo "man cannot render a trivial page here without a word (above): page check skipped"
  exit 77
}

for page in "$@"; do
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null) || {
    printf '%s\n' "$warnings"
    echo "man -l failed on $page"
    exit 1
  }
  if [ -n "$warnings" ]; then
    printf '%s\n' "$warnings"
    echo "warnings in $page"
    exit 1
  fi
  # An empty rendering would pass the check above too.
  man -l "$page" 2>/dev/null | grep -q 'EXIT STATUS' || {
    echo "rendered $page lacks its EXIT STATUS section"
    exit 1
  }
done
