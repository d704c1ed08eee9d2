#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

export ZARVO_BUILD_DIR="${ZARVO_BUILD_DIR:-build-test}"
scripts/build.sh -DZARVO_SANITIZE=ON -DZARVO_BUILD_TESTS=ON -DZARVO_BUILD_BENCH=ON
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

echo "== native tests"
ctest --test-dir "$ZARVO_BUILD_DIR" --output-on-failure -j"$(nproc)"

echo "== front-end tests"
(cd frontend && npm ci --no-audit --no-fund --loglevel=error && npx vitest run)

echo "== back-end tests"
# The program runs the back end on Debian's interpreter, whatever python3 comes
# first on PATH; the tests do the same.
ZARVO_BUILD_DIR="$ZARVO_BUILD_DIR" /usr/bin/python3 -m pytest -q resources/backend/tests

echo "== browser tests"
tests/e2e/run.sh "$ZARVO_BUILD_DIR/zarvo"

echo "== fuzzing the ZIP reader (bounded)"
scripts/fuzz-zip.sh 60
