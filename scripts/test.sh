#!/usr/bin/env bash
# Installs what is needed, builds both targets and runs every test of both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
for preset in host windows; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
done
status=0
ctest --preset host || status=1
ctest --preset windows || status=1
exit $status
