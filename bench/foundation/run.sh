#!/usr/bin/env bash
# The bridge's command round trip beside its in-page references; the launch, mount and idle
# figures of this folder are the report's (bench/report).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
PYTHONPATH="$here/../../tests" python3 -W ignore "$here/foundation_bench.py" round-trip
