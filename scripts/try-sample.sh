#!/usr/bin/env bash
# The first command on a fresh Debian 12 machine: installs what building and a door need,
# builds, runs tavik on a scratch copy of the sample node (scripts/run-sample.sh), and says how
# to be the caller of the sample node's demo door over telnet on this machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-packages.sh" build
"$top/scripts/run-sample.sh" "$@"
(cd "$top" && cmake --build --preset default --target tavik-door demo_door >/dev/null)
cat <<TRY

--- To be the caller of the sample node's demo door, copy the node and run, in one terminal,
  node=\$(mktemp -d) && cp $top/examples/node/* $top/build/default/examples/node/DEMO.COM "\$node"/
  TAVIK=$top/build/default/src/tavik $top/build/default/src/tavik-door --listen 2323 "\$node"
and in another
  telnet localhost 2323
TRY
