#!/usr/bin/env bash
# Configures and builds Zarvo into build/ (or the folder in ZARVO_BUILD_DIR).
# Extra arguments go to CMake, e.g. -DZARVO_SANITIZE=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${ZARVO_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
ninja -C "$build_dir" -j"$(nproc)"
