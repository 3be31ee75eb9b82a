#!/usr/bin/env bash
# Runs every test: the unit and integration tests, the end-to-end tests against the real
# program, the interface's type check and tests, then the unit tests again under the sanitizers
# and the end-to-end tests that attack the program against its AddressSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
status=0
failed=()

# Runs one stage; a failing stage is remembered with the tests ctest lists as failed, and
# the run goes on so that every stage reports.
stage() {
  local name=$1 dir=$2
  shift 2
  if ! "$@"; then
    status=1
    failed+=("$name")
    if [[ -n "$dir" && -f "$dir/Testing/Temporary/LastTestsFailed.log" ]]; then
      while read -r line; do failed+=("  $line"); done < "$dir/Testing/Temporary/LastTestsFailed.log"
    fi
  fi
}

# Unit and integration tests in full parallel; the end-to-end tests, which each drive a whole
# desktop session with timing a person would have, a few at a time.
stage "unit and integration tests" build ctest --test-dir build --output-on-failure -L unit -j "$jobs" --timeout 900
stage "end-to-end tests" build ctest --test-dir build --output-on-failure -LE unit -j 4 --timeout 900

if [[ -f ui/package.json ]]; then
  stage "interface type check" "" bash -c 'cd ui && npx tsc --noEmit'
  stage "interface tests" "" bash -c 'cd ui && npx vitest run'
fi

if [[ "${TOVI_SKIP_SANITIZERS:-}" != 1 ]]; then
  # The whole program too: the end-to-end scripts labelled "sanitized" (those that attack it)
  # run against it, and fail on any report (tests/harness/sanitized.py).
  BUILD_DIR=build-asan CMAKE_ARGS="-DTOVI_SANITIZE=address -DTOVI_UNIT_ONLY=OFF" bash scripts/build.sh
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    stage "unit tests under AddressSanitizer" build-asan ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs"
  stage "end-to-end tests under AddressSanitizer" build-asan \
    ctest --test-dir build-asan -L sanitized --output-on-failure -j 4 --timeout 900
  BUILD_DIR=build-tsan CMAKE_ARGS="-DTOVI_SANITIZE=thread -DTOVI_UNIT_ONLY=ON" bash scripts/build.sh
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    stage "tests under ThreadSanitizer" build-tsan ctest --test-dir build-tsan -L tsan --output-on-failure -j "$jobs"
fi

if ((status != 0)); then
  echo
  echo "These failed:"
  printf '  %s\n' "${failed[@]}"
fi
exit $status
