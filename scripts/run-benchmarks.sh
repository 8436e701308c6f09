#!/usr/bin/env bash
# Runs every benchmark of a build: the Google Benchmark programs (bin/bench_*) and the
# game benchmark (frame time the overlay adds to the demo game and glxgears, beside the
# bare game and MangoHud), the latter under a private Xvfb unless a display is there.
# Usage: scripts/run-benchmarks.sh [--smoke] [build-dir]   (--smoke: each one briefly)
set -uo pipefail
cd "$(dirname "$0")/.."
smoke=0
build=build
for arg in "$@"; do
  case "$arg" in
    --smoke) smoke=1 ;;
    *) build=$arg ;;
  esac
done
bin="$build/bin"
[ -d "$bin" ] || { echo "run-benchmarks: $bin not found (build first)" >&2; exit 1; }

failed=0
for program in "$bin"/bench_*; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  [ "$name" = bench_game_overlay ] && continue
  echo "=== $name"
  if [ $smoke -eq 1 ]; then
    "$program" --benchmark_min_time=0.01 || { echo "run-benchmarks: $name failed" >&2; failed=1; }
  else
    "$program" || { echo "run-benchmarks: $name failed" >&2; failed=1; }
  fi
done

if [ -x "$bin/bench_game_overlay" ]; then
  echo "=== bench_game_overlay"
  args=()
  [ $smoke -eq 1 ] && args=(--smoke)
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    "$bin/bench_game_overlay" "${args[@]}" || { echo "run-benchmarks: bench_game_overlay failed" >&2; failed=1; }
  else
    tests/with-xvfb.sh "$bin/bench_game_overlay" "${args[@]}" \
      || { echo "run-benchmarks: bench_game_overlay failed" >&2; failed=1; }
  fi
fi
# Click latency: a real X click on the game window to the overlay button's handler (own private Xvfb).
[ -x "$bin/demohost" ] && { echo "=== demohost --bench-click"; "$bin/demohost" --xvfb 640x480 --bench-click "$([ $smoke -eq 1 ] && echo 20 || echo 200)" || { echo "run-benchmarks: click latency failed" >&2; failed=1; }; }
exit $failed
