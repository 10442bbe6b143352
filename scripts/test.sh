#!/bin/bash
# Installs what is missing, builds the plain, the sanitizer and the fuzz trees, and runs every test under X.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DPANO_WERROR=ON
bash scripts/build.sh build-asan -DPANO_WERROR=ON -DPANO_SANITIZE=ON -DPANO_BENCH=OFF
bash scripts/build.sh build-fuzz -DPANO_WERROR=ON -DPANO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14

if [ -n "${DISPLAY:-}" ]; then
  exec bash scripts/run-tests.sh
else
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96 -noreset" bash scripts/run-tests.sh
fi
