#!/usr/bin/env bash
# The second command on a fresh Debian 12 machine: installs what the tests need, then builds and
# runs every test (doc/DEVELOPING.md says what each needs).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-packages.sh" test
cd "$top"
cmake --workflow --preset default
