#!/usr/bin/env bash
# One parse of a folder holding returns of several kinds, through `zarvo call`
# and the real back end: the Meta test return, a folder of two text files and
# a damaged ZIP; then providers forced on it.
source "$(dirname "$0")/common.sh"
root="$2"
case="$work/case"
mkdir -p "$case/notes"
/usr/bin/python3 - "$root/tests/fixtures" "$case" <<'PY' || fail "fixture"
import sys
from pathlib import Path
sys.path.insert(0, sys.argv[1])
import meta_return
case = Path(sys.argv[2])
meta_return.build_return(case)
(case / "notes" / "a.txt").write_text("first note")
(case / "notes" / "b.txt").write_text("second note")
(case / "broken.zip").write_bytes(b"PK\x03\x04 cut short")
PY

# check JSON-ARGUMENTS PYTHON-ASSERTIONS: parses and runs the assertions on
# the result (`result`) and the case folder (`case`).
check() {
  local out
  out="$("$zarvo" call parse_workbook "$1" 2>"$work/stderr")" || { fail "parse_workbook $1" "$(tail -3 "$work/stderr")"; return; }
  printf '%s' "$out" | /usr/bin/python3 -c '
import json, sys
sys.path.insert(0, sys.argv[3])
import provider_order
value = json.load(sys.stdin)
result = json.loads(value) if isinstance(value, str) else value
case = sys.argv[1]
exec(sys.argv[2])' "$case" "$2" "$root/tests/fixtures" || fail "parse_workbook $1" "$(printf '%s' "$out" | head -c 600)"
}

check "{\"path\":\"$case\"}" '
groups = {group["target"]: group for group in result["unread_files"]}
notes = groups[case + "/notes"]
assert notes["count"] == 2 and notes["looks_like"] is None and notes["name"] == "notes", notes
assert groups[case + "/broken.zip"]["files"] == [case + "/broken.zip"], groups
assert result["unread_providers"] == provider_order.UNREAD_PROVIDERS, result["unread_providers"]
meta = [p for p in result["profiles"] if p["provider"] == "meta"]
assert meta and meta[0]["sources"][0]["file"].startswith(case + "/meta-return.zip!"), meta[0]["sources"]
'
check "{\"path\":\"$case\",\"provider\":\"friendster\"}" '
assert result["ok"] is False and result["error"] == "Zarvo cannot read friendster returns yet.", result
'
check "{\"path\":\"$case/notes\",\"provider\":\"meta\"}" '
assert result["ok"] is False and result["error"] == "No parseable account data was found.", result
'
[[ -z "$(find "$TMPDIR" -name 'zarvodesk-parse-*')" ]] || fail "a finished parse left a checkpoint"

echo "cli providers: $failures failed"
exit $((failures > 0))
