#!/usr/bin/env bash
# lintian over every Debian package in build/packages/, whatever its
# architecture: any error or warning fails. Run after scripts/packages.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
debs=(build/packages/*.deb)
if [ "${#debs[@]}" -eq 0 ]; then
  echo "check-packages: no .deb in build/packages (run scripts/packages.sh first)" >&2
  exit 1
fi
clean=0
failed=0
for deb in "${debs[@]}"; do
  # lintian says on standard error that it runs as root; its tags go to
  # standard output.
  if lintian --fail-on error,warning --info "$deb" 2>/dev/null; then
    clean=$((clean + 1))
    echo "check-packages: $deb: no error, no warning"
  else
    failed=$((failed + 1))
    echo "check-packages: FAIL: lintian finds errors or warnings in $deb" >&2
  fi
done
echo "lintian: $clean passed, $failed failed"
[ "$failed" -eq 0 ]
