#!/usr/bin/env bash
# The formatters' and linters' checks over the tree, and the unused-code
# checks: clang-format for the C++, Ruff (lint and format) for the Python,
# ESLint and Prettier for the front end, knip for the front end's unused files
# and exports, vulture for the back end's unused code.
#   scripts/lint.sh          checks; names every finding and fails on any
#   scripts/lint.sh --fix    rewrites the files with every formatter, then checks
# Needs the front end's packages installed (npm ci in frontend/) and
# clang-format-19 and vulture (scripts/setup.sh).
set -uo pipefail
cd "$(dirname "$0")/.."

fix=false
case "${1:-}" in
  "") ;;
  --fix) fix=true ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac

# What the checks need, named before any runs: a missing tool would otherwise
# read as a check with nothing to say.
needs=()
for tool in clang-format-19 vulture node; do
  command -v "$tool" >/dev/null || needs+=("$tool (scripts/setup.sh installs it)")
done
[[ -x frontend/node_modules/.bin/eslint ]] || needs+=("the front end's packages (npm ci in frontend/)")
if ((${#needs[@]})); then
  printf 'lint: missing %s\n' "${needs[@]}" >&2
  exit 2
fi

# files PATTERN...: the tree's files whose names match, without what the
# build, npm and Python leave (the folders .gitignore names) or test data.
files() {
  local names=() pattern
  for pattern in "$@"; do names+=(-o -name "$pattern"); done
  find . \( -path './build*' -o -path ./.git -o -name node_modules -o -path ./frontend/dist \
    -o -name __pycache__ -o -name testdata \) -prune -o -type f \( "${names[@]:1}" \) -print | sort
}
mapfile -t cpp < <(files '*.cpp' '*.hpp' '*.h' '*.cc' '*.c')
mapfile -t python < <(files '*.py')

if $fix; then
  printf '%s\0' "${cpp[@]}" | xargs -0 -n 50 -P "$(nproc)" clang-format-19 -i
  node scripts/lint/ruff.mjs --fix "${python[@]}"
  (cd frontend && npx --no -- prettier --log-level warn --write .)
fi

# clang_format_batch FILE...: names the files clang-format would change;
# when it fails for another reason, prints all it said. Each batch prints its
# lines at once, so that batches run side by side do not mix their lines.
clang_format_batch() {
  local out status=0 unformatted
  out="$(clang-format-19 --dry-run -Werror "$@" 2>&1)" || status=$?
  unformatted="$(sed -nE 's/^(.*):[0-9]+:[0-9]+: error: code should be clang-formatted.*/\1: not formatted/p' <<<"$out" |
    sort -u)"
  if [[ -n "$unformatted" ]]; then
    echo "$unformatted"
    return 1
  fi
  ((status == 0)) || { echo "$out"; return 1; }
}
export -f clang_format_batch
clang_format() {
  printf '%s\0' "${cpp[@]}" | xargs -0 -n 20 -P "$(nproc)" bash -c 'clang_format_batch "$@"' _ | sort
}
in_frontend() { (cd frontend && "$@"); }

# The checks run side by side, each into a log of its own, printed in order.
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
names=()
pids=()
# check NAME COMMAND...: starts one check.
check() {
  local name="$1"
  shift
  "$@" >"$logs/${#names[@]}" 2>&1 &
  names+=("$name")
  pids+=("$!")
}
check "clang-format" clang_format
check "ruff check" node scripts/lint/ruff.mjs check "${python[@]}"
check "ruff format" node scripts/lint/ruff.mjs format "${python[@]}"
check "eslint" in_frontend npx --no -- eslint .
check "prettier" in_frontend npx --no -- prettier --log-level warn --check .
check "knip" in_frontend npx --no -- knip --no-progress
check "vulture" vulture --min-confidence 60 backend bench tests scripts

failed=()
for i in "${!names[@]}"; do
  status=0
  wait "${pids[$i]}" || status=$?
  if ((status)); then
    failed+=("${names[$i]}")
    echo "-- ${names[$i]}: failed"
  else
    echo "-- ${names[$i]}: ok"
  fi
  cat "$logs/$i"
done

if ((${#failed[@]})); then
  echo "lint: failed: ${failed[*]} (scripts/lint.sh --fix rewrites what the formatters own; docs/testing.md)" >&2
  exit 1
fi
