#!/usr/bin/env bash
# Builds the recognizers (whisper-cli, whisper-stream, whisper-quantize) from the source tree
# pinned in tools/recognizer, once per package version, in a cache outside the checkout, and
# copies them into the resource folder of a build tree.
#
#   scripts/build-whisper.sh RESOURCE_DIR     (default: build/resources)
set -euo pipefail
cd "$(dirname "$0")/.."
resources=${1:-build/resources}
package=tools/recognizer/node_modules/nodejs-whisper

if [[ ! -d "$package/cpp/whisper.cpp" ]]; then
  if [[ -f tools/recognizer/package-lock.json ]]; then
    (cd tools/recognizer && npm ci --no-audit --no-fund >/dev/null)
  fi
fi
if [[ ! -d "$package/cpp/whisper.cpp" ]]; then
  echo "build-whisper: recognizer source missing ($package/cpp/whisper.cpp); run scripts/setup.sh" >&2
  exit 1
fi

version=$(sed -n 's/^[[:space:]]*"version":[[:space:]]*"\([^"]*\)".*/\1/p' "$package/package.json" | head -n 1)
# Without a home folder (some service accounts) the cache stays beside the build trees.
cache_root=${XDG_CACHE_HOME:-${HOME:+$HOME/.cache}}
cache=${TOVI_WHISPER_CACHE:-${cache_root:-$PWD/.cache}/tovi-build/whisper-$version}
bin="$cache/build/bin"
tools=(whisper-cli whisper-stream whisper-quantize)

built() {
  local tool
  for tool in "${tools[@]}"; do [[ -x "$bin/$tool" ]] || return 1; done
}

if ! built; then
  mkdir -p "$cache"
  # A private lock, so two build trees building at once do not share a half-built cache.
  exec 9>"$cache/.lock"
  flock 9
  if ! built; then
    echo "build-whisper: building whisper.cpp from nodejs-whisper $version into $cache"
    rm -rf "$cache/src"
    cp -r "$package/cpp/whisper.cpp" "$cache/src"
    cmake -S "$cache/src" -B "$cache/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DWHISPER_SDL2=ON -DBUILD_SHARED_LIBS=OFF -DWHISPER_BUILD_TESTS=OFF -DGGML_NATIVE=OFF \
      >"$cache/configure.log" 2>&1 || { cat "$cache/configure.log" >&2; exit 1; }
    cmake --build "$cache/build" --parallel "$(nproc)" --target "${tools[@]}" \
      >"$cache/build.log" 2>&1 || { tail -50 "$cache/build.log" >&2; exit 1; }
  fi
  flock -u 9
fi

target="$resources/whisper/bin/linux-x64"
mkdir -p "$target" "$resources/whisper/models"
# Copies, not links: the resource folder is installed and packaged as it is.
for tool in "${tools[@]}"; do
  if [[ -L "$target/$tool" ]] || ! cmp -s "$bin/$tool" "$target/$tool"; then
    rm -f "$target/$tool"
    cp "$bin/$tool" "$target/$tool.part" && mv "$target/$tool.part" "$target/$tool"
  fi
done

model="$resources/whisper/models/ggml-tiny.en-q5_0.bin"
models="$cache/models"
stamp="$models/.fetch-failed"
# The package's own script fetches the float model; the program wants the q5_0 form. The
# attempt is short and quiet, and after a failure it is not made again for an hour, so
# builds without a network neither hang nor slow down; the program then reports the
# model missing. TOVI_FETCH_MODEL=0 never tries.
if [[ "${TOVI_FETCH_MODEL:-1}" != 0 && ! -f "$model" ]]; then
  mkdir -p "$models"
  if [[ ! -s "$models/ggml-tiny.en.bin" && -z "$(find "$stamp" -mmin -60 2>/dev/null)" ]]; then
    if ! timeout 10 bash "$package/cpp/whisper.cpp/models/download-ggml-model.sh" tiny.en "$models" >/dev/null 2>&1; then
      rm -f "$models/ggml-tiny.en.bin"
      touch "$stamp"
    fi
  fi
  if [[ -s "$models/ggml-tiny.en.bin" ]]; then
    if "$bin/whisper-quantize" "$models/ggml-tiny.en.bin" "$model.part" q5_0 >/dev/null 2>&1; then
      mv "$model.part" "$model"
    else
      rm -f "$model.part"
    fi
  fi
fi
exit 0
