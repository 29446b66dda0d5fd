#!/usr/bin/env bash
# lintian over every Debian package in build/packages/, whatever its
# architecture: any error or warning fails. Run after scripts/packages.sh.
# One lintian per core at a time: each takes seconds and one core.
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
debs=(build/packages/*.deb)
if [ "${#debs[@]}" -eq 0 ]; then
  echo "check-packages: no .deb in build/packages (run scripts/packages.sh first)" >&2
  exit 1
fi
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
running=0
for i in "${!debs[@]}"; do
  # lintian says on standard error that it runs as root; its tags go to
  # standard output.
  (if lintian --fail-on error,warning --info "${debs[$i]}" > "$logs/$i" 2>/dev/null; then echo 0; else echo 1; fi \
    > "$logs/$i.status") &
  running=$((running + 1))
  if [ "$running" -ge "$(nproc)" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
clean=0
failed=0
for i in "${!debs[@]}"; do
  cat "$logs/$i"
  if [ "$(cat "$logs/$i.status")" = 0 ]; then
    clean=$((clean + 1))
    echo "check-packages: ${debs[$i]}: no error, no warning"
  else
    failed=$((failed + 1))
    echo "check-packages: FAIL: lintian finds errors or warnings in ${debs[$i]}" >&2
  fi
done
echo "lintian: $clean passed, $failed failed"
[ "$failed" -eq 0 ]
