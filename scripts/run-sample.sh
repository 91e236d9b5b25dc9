#!/usr/bin/env bash
# Builds tavik and runs it on a scratch copy of the sample node directory, then shows what the
# run left there. The sample itself stays as shipped.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
(cd "$top" && cmake --preset default >/dev/null && cmake --build --preset default --target tavik >/dev/null)
node=$(mktemp -d)
cp -p "$top"/examples/node/* "$node"/
cd "$node"
status=0
"$top/build/default/src/tavik" "$@" || status=$?
printf '\n--- exit status %d, in %s\n' "$status" "$node"
ls -l
printf -- '--- PCBOARD.SYS (14.5 format)\n'
od -A d -t x1z -v PCBOARD.SYS
if [ -f TAVIK.BAT ]; then
  printf -- '--- TAVIK.BAT\n'
  cat -A TAVIK.BAT
fi
