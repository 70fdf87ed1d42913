#!/usr/bin/env bash
# The demo: installs what is needed, builds the windows target, publishes
# newer suite programs to a local update server (nginx on 127.0.0.1, started
# and stopped by the demo) and runs TarnPro.exe under
# Wine against it (on $DISPLAY when there is one, else on a hidden Xvfb
# display), answering its question as a user would. Screenshots go to
# demo-out/screenshots (or the folder given as the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset windows
cmake --build --preset windows --target TarnPro tarnpro-publish tarnpro_fixtures
exec python3 scripts/demo.py --build build/windows --out "${1:-demo-out}"
