#!/bin/bash
# Installs what is missing, builds the plain and the sanitizer trees, and runs every test under X.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DPANO_WERROR=ON
bash scripts/build.sh build-asan -DPANO_WERROR=ON -DPANO_SANITIZE=ON -DPANO_BENCH=OFF

if [ -n "${DISPLAY:-}" ]; then
  exec bash scripts/run-tests.sh
else
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96 -noreset" bash scripts/run-tests.sh
fi
