#!/usr/bin/env bash
# The desktop benchmarks in a session of their own (Xvfb, bus): the paste's latency and the
# global shortcut's press-to-handler latency, each beside its reference.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
PYTHONPATH="$here/../../tests" python3 -W ignore "$here/desktop_bench.py"
