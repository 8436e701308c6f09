#!/usr/bin/env bash
# Installs what the build needs, builds everything, runs every test (ctest), then the
# AddressSanitizer+UBSan build of the suite, the threaded tests under ThreadSanitizer and
# the benchmarks' smoke run.
# Usage: scripts/run-tests.sh [--quick]   (--quick: skip the sanitizer build and benchmarks)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
quick=0
[ "${1:-}" = "--quick" ] && quick=1

step() { echo; echo "=== $*"; }
fail() { echo; echo "FAILED: $*" >&2; exit 1; }

step "installing packages"
bash scripts/install-deps.sh || fail "package installation (see messages above)"

jobs=$(nproc 2>/dev/null || echo 2)

step "configuring and building (build/)"
# Configure logs live in the build folders, not among the sources.
mkdir -p build build-asan
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >build/configure.log 2>&1 \
  || { cat build/configure.log; fail "cmake configure of build/"; }
cmake --build build -j"$jobs" || fail "build of build/"

step "running the tests (build/)"
(cd build && ctest --output-on-failure -j"$jobs") || fail "tests in build/ (see ctest output above)"

if [ $quick -eq 0 ]; then
  step "configuring and building with AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZYN_SANITIZE=ON -DZYN_BUILD_BENCH=OFF >build-asan/configure.log 2>&1 \
    || { cat build-asan/configure.log; fail "cmake configure of build-asan/"; }
  cmake --build build-asan -j"$jobs" || fail "build of build-asan/"
  step "running the tests under the sanitizers (build-asan/)"
  (cd build-asan && ctest --output-on-failure -j"$jobs" -LE nosanitize) || fail "tests in build-asan/"

  # The threaded paths (SDK threads, frame buffer, transport, host threads, named signals)
  # under ThreadSanitizer. Qt's own cross-thread event hand-off is not instrumented and is
  # reported falsely, so tests that go through it (the widget tests, and the stress test's
  # queued render requests) stay out of this run; the frame buffer's copy-versus-paint
  # race is covered directly by tst_renderobject.
  tsan_tests="tst_ovlcore tst_renderobject tst_namedsignals tst_hostservices tst_processhelper tst_transport_roundtrip tst_transport_peer"
  step "configuring and building the threaded tests with ThreadSanitizer (build-tsan/)"
  mkdir -p build-tsan
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYN_TSAN=ON -DZYN_BUILD_BENCH=OFF >build-tsan/configure.log 2>&1 \
    || { cat build-tsan/configure.log; fail "cmake configure of build-tsan/"; }
  # shellcheck disable=SC2086
  cmake --build build-tsan -j"$jobs" --target $tsan_tests || fail "build of build-tsan/"
  step "running the threaded tests under ThreadSanitizer (build-tsan/)"
  (cd build-tsan && ctest --output-on-failure -j"$jobs" -R "^($(echo $tsan_tests | tr ' ' '|'))\$") \
    || fail "threaded tests in build-tsan/"

  if [ -x scripts/run-benchmarks.sh ]; then
    step "benchmarks (smoke run)"
    bash scripts/run-benchmarks.sh --smoke || fail "benchmarks"
  fi
fi

echo
echo "All tests passed."
