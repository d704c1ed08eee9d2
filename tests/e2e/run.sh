#!/usr/bin/env bash
# Runs the browser tests against a program that is already built:
#   tests/e2e/run.sh path/to/zarvo
# The front end's packages must be installed (npm ci in frontend/); nothing is built here.
# Pictures of the page go to ZARVO_E2E_ARTEFACTS (test-artefacts beside the program unless set).
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 path/to/zarvo" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
bin="$(realpath "$1")"
if [ ! -x "$bin" ]; then
  echo "$0: $1 is not an executable program" >&2
  exit 2
fi
if [ ! -d "$here/../../frontend/node_modules/playwright-core" ]; then
  echo "$0: run 'npm ci' in frontend/ first" >&2
  exit 2
fi
export ZARVO_BIN="$bin"
export ZARVO_E2E_ARTEFACTS="${ZARVO_E2E_ARTEFACTS:-$(dirname "$bin")/test-artefacts}"
# One program and one browser at a time: the machine is small and shared. The
# timeout only stops a hang: it also bounds each test file as a whole, which
# takes minutes on two busy cores.
exec node --test --test-concurrency=1 --test-timeout=600000 "$here"/*.test.mjs
