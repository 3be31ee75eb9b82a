#!/usr/bin/env bash
# The bridge's file reads in a session of their own: plugin:fs|read_file of a 60 MiB file into
# the page, beside `cat` of the same file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
PYTHONPATH="$here/../../tests" python3 -W ignore "$here/read_file_bench.py" "$@"
