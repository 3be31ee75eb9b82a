#!/usr/bin/env bash
# The dictation pipeline's figures (see bench_pipeline.cpp).
set -euo pipefail
"${TOVI_BUILD_DIR:-build}/bench/pipeline/bench_pipeline" --tiny-dims
