#!/bin/bash
# Runs every test of the plain and the sanitizer build trees on the X display in $DISPLAY, the fuzz
# targets, then the window tests of the plain tree once more with a window manager (openbox) running
# on that display.
set -euo pipefail
cd "$(dirname "$0")/.."
ctest --test-dir build --output-on-failure -j4
# Leaks fail the run; the suppressions name only the libraries' own allocations. The saver
# processes the end-to-end tests start inherit these settings, so their leaks fail those tests.
# intercept_tls_get_addr=0: this compiler's runtime takes a dynamic TLS block that a malloc put
# 16 bytes into a page for one with the header of a glibc older than 2.25, reads a bogus range
# from in front of it, and its leak checker's tracer then crashes scanning that range ("Tracer
# caught signal 11" in ScanRangeForPointers). Where the block lands depends on the machine (the
# number of cores sets the number of the GL driver's threads), so on one machine the same tests
# crash every time at exit. Without the interception the checker scans no dynamic TLS, and no
# test keeps an allocation reachable only from there.
export ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
       UBSAN_OPTIONS=print_stacktrace=1
asan_log="${TMPDIR:-/tmp}/pano-asan.$$.log"
if ! ctest --test-dir build-asan --output-on-failure -j4 2>&1 | tee "$asan_log"; then
  # Should the leak checker's own tracer still crash at a process's exit (a fault of the sanitizer
  # runtime, not a leak and not the test's), those tests alone run once more when every failure is
  # that crash; anything else fails the run as it stands.
  failed=$(wc -l <build-asan/Testing/Temporary/LastTestsFailed.log)
  crashed=$(grep -c "LeakSanitizer has encountered a fatal error" "$asan_log" || true)
  rm -f "$asan_log"
  [ "$failed" -gt 0 ] && [ "$failed" -eq "$crashed" ] || exit 1
  echo "the leak checker's tracer crashed in $failed test(s): running them once more"
  ctest --test-dir build-asan --output-on-failure --rerun-failed
fi
rm -f "$asan_log"
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

if [ -d build-fuzz ]; then
  ctest --test-dir build-fuzz --output-on-failure -j4
fi

# The windows as users see them, under a reparenting window manager; a display that already has one
# was tested under it above.
WINDOW_TESTS='^(ViewerWindow\.BorderlessFullScreen|ViewerExit\.|ViewerTour\.RunsOnWhileFocused|HostForms\.Settings|HostDispatch\.FullScreenEndsAtOnceWhileThisProgramAlreadyRuns|WindowManager\.)'
# A manager that has gone leaves the root's property naming a window that is gone too.
manager_running() {
  local check
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -o '0x[0-9a-f]*') || return 1
  xprop -id "$check" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "$check"
}
if manager_running; then
  echo "a window manager already runs on $DISPLAY: no second pass"
  exit 0
fi
openbox --sm-disable >"${TMPDIR:-/tmp}/pano-openbox.$$.log" 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null || true' EXIT
for _ in $(seq 100); do manager_running && break; sleep 0.1; done
manager_running || { echo "openbox did not start on $DISPLAY"; exit 1; }
PANO_E2E_WINDOW_MANAGER=openbox ctest --test-dir build --output-on-failure -R "$WINDOW_TESTS"
