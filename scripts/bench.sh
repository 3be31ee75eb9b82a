#!/usr/bin/env bash
# Runs every benchmark: each bench/NAME/run.sh is given the build folder and prints its
# figures side by side with the reference measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${BUILD_DIR:-build}")
status=0
for script in bench/*/run.sh; do
  [[ -f "$script" ]] || continue
  echo "== $(basename "$(dirname "$script")")"
  TOVI_BUILD_DIR="$build_dir" bash "$script" || status=1
done
exit $status
