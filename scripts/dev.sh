#!/usr/bin/env bash
# The development loop: the interface's development server on port 1420 and the development
# build of the program, whose two windows load the interface from it. A change under ui/src
# shows in the windows at once; only a change to the program itself needs `make dev` again.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$PWD/${BUILD_DIR:-build}

# The server alone in its process (not under npx), so that stopping it by its id stops it.
# Both run in the background, where an interrupt does not reach them: the traps stop them.
program=
(cd ui && TOVI_DEV_ASSETS="$build_dir/assets" exec node node_modules/vite/bin/vite.js) &
server=$!
trap 'kill $program "$server" 2>/dev/null || true' INT TERM
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT

# Wait for the server to listen, or to give up (it refuses to start when the port is taken).
until (exec 3<>/dev/tcp/localhost/1420) 2>/dev/null; do
  if ! kill -0 "$server" 2>/dev/null; then
    echo "The development server did not start on port 1420 (is the port in use?)" >&2
    exit 1
  fi
  sleep 0.2
done

TOVI_RESOURCE_DIR="$build_dir" "$build_dir/dev/tovi" "$@" &
program=$!
status=0
wait "$program" || status=$?
# An interrupt ends the wait before the program has gone.
wait "$program" 2>/dev/null || true
exit "$status"
