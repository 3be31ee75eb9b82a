#!/usr/bin/env bash
# The desktop benchmarks in a session of their own (Xvfb, bus): the paste's latency and the
# global shortcut's press-to-handler latency, each beside its reference; then what the
# floating button costs while it records, beside the engine's own browser.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
status=0
PYTHONPATH="$here/../../tests" python3 -W ignore "$here/desktop_bench.py" || status=1
PYTHONPATH="$here/../../tests" python3 -W ignore "$here/recording_bench.py" || status=1
exit $status
