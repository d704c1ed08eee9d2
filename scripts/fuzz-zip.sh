#!/usr/bin/env bash
# Builds the ZIP reader's fuzz target with clang in its own build folder and
# runs it for a bounded time from a fresh seed corpus. A crash, a leak or a
# sanitizer report makes it exit non-zero. Only the target and what it links
# are built, without precompiled headers: they would not pay for so few
# sources, and the fuzzer's coverage flags differ between its targets.
#   scripts/fuzz-zip.sh [SECONDS]     (default 60)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="$root/build-fuzz"
corpus="$build/zip-fuzz-corpus"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZARVO_SANITIZE=ON -DZARVO_FUZZ=ON -DZARVO_BUILD_TESTS=OFF -DZARVO_BUILD_BENCH=OFF \
  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null
ninja -C "$build" -j2 zarvo_zip_fuzz

rm -rf "$corpus"
python3 "$root/tests/fixtures/zip/zip_tool.py" seeds "$corpus"
"$build/platform/zip/zarvo_zip_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 "$corpus"
