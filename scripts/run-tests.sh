#!/bin/bash
# Runs every test of the plain and the sanitizer build trees on the X display in $DISPLAY, then the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
ctest --test-dir build --output-on-failure -j4
# Leaks fail the run; the suppressions name only the libraries' own allocations. The saver
# processes the end-to-end tests start inherit these settings, so their leaks fail those tests.
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j4
if [ -d build-fuzz ]; then
  ctest --test-dir build-fuzz --output-on-failure -j4
fi
