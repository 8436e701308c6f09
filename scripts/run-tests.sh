#!/usr/bin/env bash
# Installs what the build needs, builds everything, runs every test (ctest), then the
# AddressSanitizer+UBSan build of the suite, the threaded tests under ThreadSanitizer and
# the benchmarks' smoke run.
# Usage: scripts/run-tests.sh [--quick]   (--quick: skip the sanitizer builds and benchmarks)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *) fail "unknown argument: $1 (usage: scripts/run-tests.sh [--quick])" ;;
esac

zyn_install_deps

step "configuring and building (build/)"
zyn_configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
zyn_build build

step "running the tests (build/)"
ctest --test-dir build --output-on-failure -j"$zyn_jobs" || fail "tests in build/ (see ctest output above)"

if [ $quick -eq 1 ]; then
  echo
  echo "All tests passed (quick run: no sanitizer builds, no benchmarks)."
  exit 0
fi

step "configuring and building with AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)"
zyn_configure build-asan -DCMAKE_BUILD_TYPE=Debug -DZYN_SANITIZE=ON -DZYN_BUILD_BENCH=OFF
zyn_build build-asan
step "running the tests under the sanitizers (build-asan/)"
ctest --test-dir build-asan --output-on-failure -j"$zyn_jobs" || fail "tests in build-asan/"

# The tests labelled `threaded` (tests/CMakeLists.txt) under ThreadSanitizer.
step "configuring and building the threaded tests with ThreadSanitizer (build-tsan/)"
zyn_configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYN_TSAN=ON -DZYN_BUILD_BENCH=OFF
mapfile -t threaded < <(ctest --test-dir build-tsan -N -L threaded | sed -n 's/^ *Test *#[0-9]*: *//p')
[ ${#threaded[@]} -gt 0 ] || fail "no test is labelled threaded in build-tsan/"
zyn_build build-tsan "${threaded[@]}"
step "running the threaded tests under ThreadSanitizer (build-tsan/)"
ctest --test-dir build-tsan --output-on-failure -j"$zyn_jobs" -L threaded || fail "threaded tests in build-tsan/"

step "benchmarks (smoke run)"
bash scripts/run-benchmarks.sh --smoke build || fail "benchmarks"

echo
echo "All tests passed."
