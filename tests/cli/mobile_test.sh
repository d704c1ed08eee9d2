#!/usr/bin/env bash
# One phone extraction (a ".ufdr" with its report.xml and the phone's files,
# a nested ZIP among them) through `zarvo call` and the real back end: parsed
# for chats and calls only, then whole; one app's chat read back through the
# message page, the web history through the record page and the e-mail through
# the e-mail page.
source "$(dirname "$0")/common.sh"
root="$2"
production="$(build_production "$root" ufdr_return "$work/case")" || fail "fixture"

# parse NAME JSON-ARGUMENTS: parses into $work/NAME.json.
parse() {
  "$zarvo" call parse_workbook "$2" >"$work/$1.json" 2>"$work/stderr" || fail "parse_workbook $2" "$(tail -3 "$work/stderr")"
}

# py NAME PYTHON-ASSERTIONS: runs them on the parse result (`result`), its
# only profile (`profile`) and the fixture module (`u`); prints what they print.
py() {
  /usr/bin/python3 -c '
import json, sqlite3, sys
sys.path.insert(0, sys.argv[1])
import ufdr_return as u
value = json.load(open(sys.argv[2]))
result = json.loads(value) if isinstance(value, str) else value
(profile,) = result["profiles"]
exec(sys.argv[3])' "$root/tests/fixtures" "$work/$1.json" "$2"
}

parse some "{\"path\":\"$production\",\"mobileParseCategories\":[\"InstantMessage\",\"Call\"]}"
py some '
assert result["ok"] is True and result["detected_provider"] == "mobile_device", result.get("error")
assert profile["provider"] == "mobile_device" and profile["device_names"] == [u.DEVICE_NAME]
with sqlite3.connect(profile["communication_message_store"]["path"]) as store:
    kinds = store.execute("SELECT DISTINCT json_extract(payload, \"$.model_type\") FROM messages ORDER BY 1").fetchall()
assert kinds == [("Call",), ("InstantMessage",)], kinds
coverage = profile["mobile_device_extraction"]["coverage"]
assert coverage["not_requested"]["SMS"] == 3 and coverage["not_requested"]["VisitedPage"] == 2, coverage
assert not [key for key in profile if key.startswith("ufdr_") and key.endswith("_store")], list(profile)
' || fail "chats and calls only" "$(head -c 600 "$work/some.json")"

parse all "{\"path\":\"$production\"}"
py all '
assert result["unread_files"] == [] and result["warnings"] == [], (result["unread_files"], result["warnings"])
stores = sorted(key for key in profile if key.startswith("ufdr_") and key.endswith("_store"))
assert stores == ["ufdr_notes_store", "ufdr_other_records_store", "ufdr_web_history_store"], stores
coverage = profile["mobile_device_extraction"]["coverage"]
assert coverage["not_requested"] == {} and coverage["tagged_files"] == 2, coverage
assert not any("inner.txt" in path for path in result["parsed_inputs"]), result["parsed_inputs"]
' || fail "the whole report" "$(head -c 600 "$work/all.json")"

messages="$(py all 'print(profile["communication_message_store"]["path"])')" || fail "message store"
page="$("$zarvo" call --text read_message_store_page \
  "{\"path\":\"$messages\",\"offset\":0,\"limit\":50,\"app\":\"WhatsApp\"}" 2>"$work/stderr")" ||
  fail "read_message_store_page" "$(tail -3 "$work/stderr")"
ids="$(printf '%s' "$page" | /usr/bin/python3 -c '
import json, sys
print(" ".join(m["message_id"] for m in json.load(sys.stdin)["messages"]))')"
[[ "$ids" == "mobile:im-1 mobile:im-3 mobile:im-2 mobile:call-2" ]] || fail "the WhatsApp chat and call only" "got  $ids" "$page"

web="$(py all 'print(profile["ufdr_web_history_store"]["path"])')" || fail "web history store"
page="$("$zarvo" call --text read_record_store_page "{\"path\":\"$web\",\"offset\":0,\"limit\":10}" 2>"$work/stderr")" ||
  fail "read_record_store_page" "$(tail -3 "$work/stderr")"
urls="$(printf '%s' "$page" | /usr/bin/python3 -c '
import json, sys
print(" ".join(row["record"]["url"] for row in json.load(sys.stdin)["records"]))')"
[[ "$urls" == "https://example.org/a https://example.org/b" ]] || fail "the web history" "got  $urls" "$page"

emails="$(py all 'print(result["email_evidence_groups"][0]["email_evidence_store"]["path"])')" || fail "e-mail store"
page="$("$zarvo" call --text read_email_store_page "{\"path\":\"$emails\",\"offset\":0,\"limit\":10}" \
  2>"$work/stderr")" || fail "read_email_store_page" "$(tail -3 "$work/stderr")"
subjects="$(printf '%s' "$page" | /usr/bin/python3 -c '
import json, sys
page = json.load(sys.stdin)
print(page["total"], " ".join(row["subject"] for row in page["records"]))')"
[[ "$subjects" == "1 Lease" ]] || fail "the phone's e-mail read back" "got  $subjects" "$page"

echo "cli mobile: $failures failed"
exit $((failures > 0))
