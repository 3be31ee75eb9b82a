#!/usr/bin/env bash
# The bridge in sessions of their own: plugin:fs|read_file of a 60 MiB file into the page,
# beside `cat` of the same file; a message of 130,000 keys, beside the page's JSON.parse.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
PYTHONPATH="$here/../../tests" python3 -W ignore "$here/read_file_bench.py" "$@"
PYTHONPATH="$here/../../tests" python3 -W ignore "$here/message_bench.py" "$@"
