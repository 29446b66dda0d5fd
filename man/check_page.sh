#!/bin/sh
# Renders each page as man would on an 80-column terminal; any warning fails.
if ! command -v man >/dev/null 2>&1; then
  echo "man is not installed: page check skipped"
  exit 77
fi
for page in "$@"; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || {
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
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q 'EXIT STATUS' || {
    echo "rendered $page lacks its EXIT STATUS section"
    exit 1
  }
done
