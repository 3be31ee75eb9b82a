#!/usr/bin/env bash
# Runs every test: the unit and integration tests, the end-to-end tests against the real
# program, the interface's tests, then the unit tests again under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
status=0

# Unit and integration tests in full parallel; the end-to-end tests, which each drive a whole
# desktop session with timing a person would have, a few at a time.
ctest --test-dir build --output-on-failure -L unit -j "$jobs" --timeout 900 || status=1
ctest --test-dir build --output-on-failure -LE unit -j 4 --timeout 900 || status=1

if [[ -f ui/package.json ]]; then
  (cd ui && npx vitest run) || status=1
fi

if [[ "${TOVI_SKIP_SANITIZERS:-}" != 1 ]]; then
  BUILD_DIR=build-asan CMAKE_ARGS="-DTOVI_SANITIZE=address -DTOVI_UNIT_ONLY=ON" bash scripts/build.sh
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs" || status=1
  BUILD_DIR=build-tsan CMAKE_ARGS="-DTOVI_SANITIZE=thread -DTOVI_UNIT_ONLY=ON" bash scripts/build.sh
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan -L tsan --output-on-failure -j "$jobs" || status=1
fi
exit $status
