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
# A test that fails is run once more before it counts as failed: Wine now and
# then fails to start a program on a loaded machine (seen once in about ten
# full runs, never twice in a row). A real fault fails both times.
ctest --preset host --repeat until-pass:2 || status=1
ctest --preset windows --repeat until-pass:2 || status=1
exit $status
