#!/usr/bin/env bash
# Builds the release's Debian package, Zarvo-Setup-VERSION.deb, in build-package/
# (or the folder in ZARVO_PACKAGE_DIR): a Release build without the tests and
# benchmarks, then CPack. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${ZARVO_PACKAGE_DIR:-build-package}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARVO_BUILD_TESTS=OFF -DZARVO_BUILD_BENCH=OFF "$@" >/dev/null
ninja -C "$dir" -j"${ZARVO_JOBS:-$(nproc)}" zarvo zarvo_resources
(cd "$dir" && cpack -G DEB >/dev/null)
(cd "$dir" && ls "$PWD"/Zarvo-Setup-*.deb)
