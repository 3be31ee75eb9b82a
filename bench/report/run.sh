#!/usr/bin/env bash
# The whole program's figures beside their references, in one table at the end, and the
# stop-to-text plot in $TOVI_BUILD_DIR/bench/latency.png (see report.py).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
PYTHONPATH="$here/../../tests" python3 -W ignore "$here/report.py" "$@"
