#!/bin/bash
# Installs what is missing, builds the plain and the sanitizer trees, and runs every test under X.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DPANO_WERROR=ON
bash scripts/build.sh build-asan -DPANO_WERROR=ON -DPANO_SANITIZE=ON -DPANO_BENCH=OFF

run_tests() {
  ctest --test-dir build --output-on-failure -j4
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j4
}

if [ -n "${DISPLAY:-}" ] && [ "${1:-}" != "--own-server" ]; then
  run_tests
else
  export -f run_tests
  xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96 -noreset" bash -c run_tests
fi
