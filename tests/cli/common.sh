# Sourced by the command scripts with the program as its first argument: a
# private work folder as the program's home, data and temporary folders, and
# the checks that call one command and compare what it answered.
set -uo pipefail
zarvo="$1"
work="$(mktemp -d)"
# The stand-in web services `serve` started, stopped when the script ends.
services=()
trap 'for pid in "${services[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done; rm -rf "$work"' EXIT
export ZARVO_TEST_DATA_ROOT="$work/data" TMPDIR="$work/tmp" HOME="$work/home" TZ=UTC
mkdir -p "$TMPDIR" "$HOME"
failures=0

# fail WHAT [DETAIL ...]
fail() {
  echo "FAIL: $1"
  shift
  printf '  %s\n' "$@"
  failures=$((failures + 1))
}

# serve NAME VARIABLE ROUTES [--refuse]: starts the stand-in web service of
# tests/fixtures on 127.0.0.1, answering by the ROUTES JSON and recording its
# requests in $work/NAME.jsonl, and exports VARIABLE as its address.
serve() {
  local name="$1" variable="$2" routes="$3"
  shift 3
  printf '%s' "$routes" >"$work/$name.routes.json"
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../fixtures/fake_service.py" --port-file "$work/$name.port" \
    --log "$work/$name.jsonl" --routes "$work/$name.routes.json" "$@" &
  services+=($!)
  # The script writes the port file whole once it listens.
  while [[ ! -s "$work/$name.port" ]]; do
    kill -0 "$!" 2>/dev/null || { fail "service $name did not start"; return 1; }
    sleep 0.05
  done
  export "$variable=http://127.0.0.1:$(cat "$work/$name.port")"
}

# requests NAME SNIPPET: the Python snippet sees the requests the service
# NAME recorded as `seen` and prints what is wrong.
requests() {
  local problem
  problem="$(/usr/bin/python3 -c "
import json, sys
seen = [json.loads(line) for line in open(sys.argv[1])]
$2" "$work/$1.jsonl")" || problem="${problem:-the check did not run}"
  [[ -z "$problem" ]] || fail "requests to $1: $problem"
}

# build_production SOURCE_ROOT MODULE FOLDER: builds the synthetic production
# of tests/fixtures/MODULE.py in FOLDER and prints where it is.
build_production() {
  /usr/bin/python3 - "$1/tests/fixtures" "$2" "$3" <<'PY'
import importlib, sys
from pathlib import Path
sys.path.insert(0, sys.argv[1])
print(importlib.import_module(sys.argv[2]).build_production(Path(sys.argv[3])))
PY
}

# expect [--text] NAME JSON EXIT STDOUT STDERR
expect() {
  local flags=()
  [[ "$1" == --text ]] && { flags=(--text); shift; }
  local out err code
  out="$("$zarvo" call "${flags[@]}" "$1" "$2" 2>"$work/stderr")"
  code=$?
  err="$(cat "$work/stderr")"
  if [[ "$code" != "$3" || "$out" != "$4" || "$err" != "$5" ]]; then
    fail "call $1 $2" "exit   $code (want $3)" "stdout $out (want $4)" "stderr $err (want $5)"
  fi
}

# parse_fixture SOURCE_ROOT MODULE: builds tests/fixtures/MODULE.py's production,
# parses it through `zarvo call parse_workbook` and keeps the reply in
# $work/result.json; fails (and returns 1) when either step does.
parse_fixture() {
  local production out
  production="$(build_production "$1" "$2" "$work/case")" || { fail "fixture"; return 1; }
  out="$("$zarvo" call parse_workbook "{\"path\":\"$production\"}" 2>"$work/stderr")" ||
    { fail "parse_workbook" "$(tail -3 "$work/stderr")"; return 1; }
  printf '%s' "$out" > "$work/result.json"
}

# on_result SOURCE_ROOT MODULE PYTHON: runs PYTHON on the parse result kept by
# parse_fixture (`result`), its profiles by id (`profiles`), its first profile
# (`profile`) and the fixture module (`fixture`).
on_result() {
  /usr/bin/python3 -c '
import importlib, json, sys
sys.path.insert(0, sys.argv[1])
fixture = importlib.import_module(sys.argv[2])
value = json.load(open(sys.argv[3]))
result = json.loads(value) if isinstance(value, str) else value
profiles = {p["profile_id"]: p for p in result["profiles"]}
profile = next(iter(result["profiles"]), None)
exec(sys.argv[4])' "$1/tests/fixtures" "$2" "$work/result.json" "$3"
}
