#!/usr/bin/env bash
# Builds and runs every benchmark of a build folder: the Google Benchmark programs
# (bin/bench_*), the game benchmark (frame time the overlay adds to the demo game and
# glxgears, beside the bare game and MangoHud; under a private Xvfb unless a display is
# there) and the demo host's click latency.
# Usage: scripts/run-benchmarks.sh [--smoke] [build-dir]   (--smoke: each one briefly)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

smoke=0
build=build
for arg in "$@"; do
  case "$arg" in
    --smoke) smoke=1 ;;
    -*) fail "unknown option: $arg (usage: scripts/run-benchmarks.sh [--smoke] [build-dir])" ;;
    *) build=$arg ;;
  esac
done

step "configuring and building the benchmarks ($build/)"
zyn_configure "$build" -DZYN_BUILD_BENCH=ON
zyn_build "$build"
bin=$build/bin

for program in "$bin"/bench_*; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  [ "$name" = bench_game_overlay ] && continue
  step "$name"
  if [ $smoke -eq 1 ]; then
    "$program" --benchmark_min_time=0.01 || fail "benchmark $name"
  else
    "$program" || fail "benchmark $name"
  fi
done

if [ -x "$bin/bench_game_overlay" ]; then
  step "bench_game_overlay"
  args=()
  [ $smoke -eq 1 ] && args=(--smoke)
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    "$bin/bench_game_overlay" "${args[@]}" || fail "benchmark bench_game_overlay"
  else
    tests/with-xvfb.sh "$bin/bench_game_overlay" "${args[@]}" || fail "benchmark bench_game_overlay"
  fi
fi

# Click latency: a real X click on the game window to the overlay button's handler (own private
# Xvfb), with another process keeping a core busy.
step "demohost --bench-click"
clicks=200
[ $smoke -eq 1 ] && clicks=20
"$bin/demohost" --xvfb 640x480 --bench-click "$clicks" --busy-core || fail "click latency (demohost --bench-click)"

# The host's processor time per panel state, the game attached.
step "demohost --bench-cpu"
seconds=10
[ $smoke -eq 1 ] && seconds=1
"$bin/demohost" --xvfb 1280x720 --bench-cpu "$seconds" || fail "host processor time (demohost --bench-cpu)"
