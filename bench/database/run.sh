#!/usr/bin/env bash
# The history benchmark: our operations against the sqlite3 shell on the same file.
set -euo pipefail
"${TOVI_BUILD_DIR:?}/bench/database/bench_history" "$@"
