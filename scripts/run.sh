#!/bin/bash
# Installs what is missing, builds, and runs the screen saver with the switches given (full screen by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DPANO_TESTS=OFF -DPANO_BENCH=OFF
exec ./build/panorama-saver "$@"
