#!/bin/bash
# Builds the benchmark (Release), runs it on an Xvfb of its own and prints the figures and goals.
# Usage: bash bench/run.sh [RUNS]   (RUNS start-ups of each program, default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-10}"
build="${PANO_BENCH_BUILD:-build-bench}"

log=$(mktemp)
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPANO_BENCH=ON -DPANO_WERROR=ON &&
       cmake --build "$build" -j"$(nproc)" --target panorama-saver bench_floor bench_startup \
             bench_steps bench_redraw bench_timeline bench_latency; } >"$log" 2>&1; then
  cat "$log"
  rm -f "$log"
  exit 1
fi
rm -f "$log"

# A display number of its own, free now, between 20 and 90.
display=""
for _ in $(seq 1 50); do
  n=$((20 + RANDOM % 71))
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "no free X display number between 20 and 90" >&2; exit 1; }

drive=$(mktemp -d)  # the viewer's drive C: for the temporary bitmap (mode 0700)
Xvfb ":$display" -screen 0 1920x1080x24 -dpi 96 -noreset >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$drive"
}
trap cleanup EXIT
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.05
done
export DISPLAY=":$display" PANORAMA_SAVER_DRIVE_C="$drive"

echo "Xvfb :$display 1920x1080x24, $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)," \
     "temporary bitmap under $(df --output=fstype "$drive" | tail -1 | tr -d ' ')"
echo
"$build/bench/bench_startup" "$build/bench/bench_floor" "$build/panorama-saver" "$runs" \
  "$build/bench/bench_timeline.so"
echo
"$build/bench/bench_steps" 5
echo
"$build/bench/bench_redraw"
echo
"$build/bench/bench_latency" "$build/panorama-saver"
