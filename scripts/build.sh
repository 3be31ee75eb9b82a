#!/usr/bin/env bash
# Configures and builds into $BUILD_DIR (default build/). Extra CMake options come from
# $CMAKE_ARGS, for example -DTOVI_SANITIZE=address.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
# Options given are applied to a folder configured before too (for example a sanitizer
# folder first made with other ones).
if [[ ! -f "$build_dir/build.ninja" || -n "${CMAKE_ARGS:-}" ]]; then
  cmake -G Ninja -S . -B "$build_dir" ${CMAKE_ARGS:-}
fi
cmake --build "$build_dir" --parallel "$(nproc)" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
ln -sf "$build_dir/compile_commands.json" compile_commands.json 2>/dev/null || true
