#!/usr/bin/env bash
# Drives the e-mail view's commands through `zarvo call` on e-mail stores
# written from the back end's schema by tests/fixtures/case_stores.py: pages,
# the analysis and the bodies; then the three report exports against
# stand-in export scripts, with `cancel_export` sent through `zarvo --serve`.
source "$(dirname "$0")/serve_start.sh"
source "$(dirname "$0")/common.sh"
root="$2"
s="$work/stores"
private_tmp="$TMPDIR/zarvo-$(id -u)"

stores() {  # stores < SPEC
  python3 "$root/tests/fixtures/case_stores.py" "$root/backend/schema" "$s" || fail "fixture"
}

stores <<'EOF'
{
  "emails.sqlite": {"schema": "emails", "rows": [
    {"row_id": 1, "email_id": "e1", "date_utc": "2024-01-01T10:00:00", "from_addr": "me@example.com",
     "to_addr": "bob@other.org", "subject": "Hello Bob", "domains": "example.com other.org",
     "public_ips": "203.0.113.5", "payload": {"id": "e1", "subject": "Hello Bob"}},
    {"row_id": 2, "email_id": "e2", "date_utc": "2024-01-02T10:00:00", "from_addr": "bob@other.org",
     "to_addr": "me@example.com", "subject": "Re: 50% off", "domains": "other.org Example.COM",
     "public_ips": "203.0.113.9", "payload": {"id": "e2", "subject": "Re: 50% off"}},
    {"row_id": 3, "email_id": "e3", "date_utc": "", "from_addr": "carol@third.net", "to_addr": "me@example.com",
     "subject": "Undated", "domains": "third.net example.com", "payload": {"id": "e3", "subject": "Undated"}}
  ]},
  "many.sqlite": {"schema": "emails", "rows": [
    {"repeat": 600, "email_id": "m{n}", "date_utc": "2024-02-01T00:00:00", "payload": {"n": "{n}"}}
  ]},
  "domains.sqlite": {"schema": "emails", "rows": [
    {"repeat": 30, "email_id": "d{n}", "from_addr": "a@d{n}.org", "domains": "d{n}.org", "payload": {}}
  ]},
  "loose.sqlite": {"schema": "emails", "loose": true, "rows": [
    {"email_id": "n1", "date_utc": "", "from_addr": "a@x", "to_addr": null, "domains": "", "public_ips": "",
     "payload": {}}
  ]},
  "nobodies.sqlite": {"schema": "emails", "rows": [{"email_id": "e1", "payload": {}}]}
}
EOF
body_e1='eJzLSM3JyQcABiwCFQ=='
python3 - "$s" "$body_e1" <<'PY' || fail "body fixture"
import sqlite3, sys
db = sqlite3.connect(sys.argv[1] + "/emails.sqlite")
db.executemany("INSERT INTO email_bodies VALUES (?, ?)", [("e1", sys.argv[2]), ("e2", 'not "Base64" \\ at all')])
db.commit()
db = sqlite3.connect(sys.argv[1] + "/nobodies.sqlite")
db.execute("DROP TABLE email_bodies")
db.commit()
PY

page() {  # page ARGS: the page's reply for the main store with ARGS added
  printf '{"path":"%s/emails.sqlite","offset":0,"limit":50%s}' "$s" "$1"
}
e1='{"id":"e1","subject":"Hello Bob"}'
e2='{"id":"e2","subject":"Re: 50% off"}'
e3='{"id":"e3","subject":"Undated"}'
reply() { printf '{"ok":true,"offset":%s,"total":%s,"records":[%s]}' "$1" "$2" "$3"; }

# Pages: newest first unless asked, undated last either way, and the filters.
expect --text read_email_store_page "$(page '')" 0 "$(reply 0 3 "$e2,$e1,$e3")" ""
expect --text read_email_store_page "$(page ',"reverse":null')" 0 "$(reply 0 3 "$e2,$e1,$e3")" ""
expect --text read_email_store_page "$(page ',"reverse":false')" 0 "$(reply 0 3 "$e1,$e2,$e3")" ""
expect --text read_email_store_page "$(page ',"ids":[]')" 0 "$(reply 0 0 "")" ""
expect --text read_email_store_page "$(page ',"ids":null')" 0 "$(reply 0 3 "$e2,$e1,$e3")" ""
expect --text read_email_store_page "$(page ',"ids":["e3","e1"," e2"]')" 0 "$(reply 0 2 "$e1,$e3")" ""
expect --text read_email_store_page "$(page ',"direction":" Outgoing ","owners":["ME@Example.com "]')" 0 \
  "$(reply 0 1 "$e1")" ""
expect --text read_email_store_page "$(page ',"direction":"incoming","owners":["ME@Example.com "]')" 0 \
  "$(reply 0 2 "$e2,$e3")" ""
expect --text read_email_store_page "$(page ',"direction":"outgoing","owners":["no-at-sign"]')" 0 \
  "$(reply 0 3 "$e2,$e1,$e3")" ""
expect --text read_email_store_page "$(page ',"search":" 50% "')" 0 "$(reply 0 1 "$e2")" ""
expect --text read_email_store_page "$(page ',"exclude":["50%"," HELLO "]')" 0 "$(reply 0 1 "$e3")" ""
expect --text read_email_store_page "$(page ',"fromDate":"2024-01-02","toDate":" 2024-12-31 "')" 0 \
  "$(reply 0 1 "$e2")" ""
expect --text read_email_store_page "$(page ',"toDate":"2024-12-31"')" 0 "$(reply 0 2 "$e2,$e1")" ""
expect --text read_email_store_page "{\"path\":\"$s/emails.sqlite\",\"offset\":1,\"limit\":1}" 0 "$(reply 1 3 "$e1")" ""
expect --text read_email_store_page "{\"path\":\"$s/emails.sqlite\",\"offset\":5,\"limit\":0}" 0 "$(reply 5 3 "")" ""
not_found() {  # not_found PATH
  printf "This case's emails could not be found. Zarvo looked for them at %s. If the case was copied or moved from another folder or computer, copy its .data folder along with it; otherwise parse the return again." "$1"
}
expect read_email_store_page "{\"path\":\"$s/gone.sqlite\",\"offset\":0,\"limit\":5}" 1 "" "$(not_found "$s/gone.sqlite")"
expect read_email_store_page "{\"path\":\"$s/emails.sqlite\",\"offset\":-1,\"limit\":5}" 1 "" \
  'invalid args `offset` for command `read_email_store_page`: invalid value: integer `-1`, expected u64'
expect read_email_store_page "{\"path\":\"$s/emails.sqlite\",\"offset\":0}" 1 "" \
  "command read_email_store_page missing required key limit"
got="$("$zarvo" call --text read_email_store_page "{\"path\":\"$s/many.sqlite\",\"offset\":0,\"limit\":1000}" |
  python3 -c 'import json,sys; r=json.load(sys.stdin); print(r["total"], len(r["records"]), r["records"][0]["n"], r["records"][-1]["n"])')"
[[ "$got" == "600 500 600 101" ]] || fail "limit 1000" "$got"

# The analysis.
expect --text read_email_store_analysis "{\"path\":\"$s/emails.sqlite\"}" 0 \
  '{"all_domains":[{"count":3,"domain":"example.com"},{"count":2,"domain":"other.org"},{"count":1,"domain":"third.net"}],"ok":true,"top_domains":[{"count":3,"domain":"example.com"},{"count":2,"domain":"other.org"},{"count":1,"domain":"third.net"}],"total":3,"unique_public_ips":2,"unique_recipients":2,"unique_senders":3}' ""
expect --text read_email_store_analysis "{\"path\":\"$s/emails.sqlite\",\"search\":\"BOB\",\"toDate\":\"2024-01-01T23\"}" 0 \
  '{"all_domains":[{"count":1,"domain":"example.com"},{"count":1,"domain":"other.org"}],"ok":true,"top_domains":[{"count":1,"domain":"example.com"},{"count":1,"domain":"other.org"}],"total":1,"unique_public_ips":1,"unique_recipients":1,"unique_senders":1}' ""
got="$("$zarvo" call --text read_email_store_analysis "{\"path\":\"$s/domains.sqlite\"}" | python3 -c '
import json, sys
r = json.load(sys.stdin)
names = [d["domain"] for d in r["all_domains"]]
print(len(r["top_domains"]), len(names), names == sorted(names), r["top_domains"] == r["all_domains"][:25],
      {d["count"] for d in r["all_domains"]}, names[:3], r["unique_senders"])')"
[[ "$got" == "25 30 True True {1} ['d1.org', 'd10.org', 'd11.org'] 30" ]] || fail "30 domains" "$got"
expect read_email_store_analysis "{\"path\":\"$s/loose.sqlite\"}" 1 "" \
  "Failed to read SQLite email analysis record: column 1 (to_addr) holds null, not text"
expect read_email_store_analysis "{\"path\":\"$s/gone.sqlite\"}" 1 "" "$(not_found "$s/gone.sqlite")"

# Bodies: the stored text as it is, for exactly the id given.
expect --text read_email_body "{\"path\":\"$s/emails.sqlite\",\"emailId\":\"e1\"}" 0 "$body_e1" ""
expect read_email_body "{\"path\":\"$s/emails.sqlite\",\"emailId\":\"e2\"}" 0 '"not \"Base64\" \\ at all"' ""
expect read_email_body "{\"path\":\"$s/emails.sqlite\",\"emailId\":\"e1 \"}" 0 null ""
expect read_email_body "{\"path\":\"$s/emails.sqlite\",\"emailId\":\"e3\"}" 0 null ""
expect read_email_body "{\"path\":\"$s/nobodies.sqlite\",\"emailId\":\"e1\"}" 0 null ""
expect read_email_body "{\"path\":\"$s/gone.sqlite\",\"emailId\":\"e1\"}" 1 "" "$(not_found "$s/gone.sqlite")"
expect email_store_keeps_bodies "{\"path\":\"$s/emails.sqlite\"}" 0 true ""
expect email_store_keeps_bodies "{\"path\":\"$s/nobodies.sqlite\"}" 0 false ""
expect email_store_keeps_bodies "{\"path\":\"$s/gone.sqlite\"}" 1 "" "$(not_found "$s/gone.sqlite")"
[[ ! -e "$s/gone.sqlite" ]] || fail "a missing store was created"

# The report exports, against stand-in scripts in a copy of the program whose
# resources hold them. Each script reports progress, then answers with what
# it was handed; a document that asks for it fails the script or makes it
# wait to be cancelled.
built="$zarvo"
app="$work/app"
mkdir -p "$app/resources/backend" "$app/resources/python/bin" "$work/out"
cp "$built" "$app/zarvo"
ln -s /usr/bin/python3 "$app/resources/python/bin/python3"
for script in backend_export_profile.py backend_export_case_profiles.py backend_export_email_smart_analysis.py; do
  cat >"$app/resources/backend/$script" <<'PY'
import json, os, sys, time
document, output = sys.argv[1], sys.argv[2]
text = open(document, encoding="utf-8").read()
print(json.dumps({"__event": "export_progress", "percent": 10, "stage": "Reading"}), flush=True)
if text == "fail":
    sys.stderr.write("the report could not be written\n")
    sys.exit(1)
if text == "wait":
    # The back end's TMPDIR is the program's private temporary folder.
    with open(os.environ["TMPDIR"] + "/export-waiting.part", "w") as marker:
        marker.write(document)
    os.rename(os.environ["TMPDIR"] + "/export-waiting.part", os.environ["TMPDIR"] + "/export-waiting")
    time.sleep(600)
print("an ordinary line")
print(json.dumps({"__event": "export_progress", "percent": 90, "stage": "Writing"}), flush=True)
print(json.dumps({"ok": True, "output": output, "script": os.path.basename(sys.argv[0]), "document": document,
                  "text": text, "args": len(sys.argv) - 1}))
PY
done
documents_left() { ls "$private_tmp" 2>/dev/null | grep '^zarvodesk-'; }

export_call() {  # export_call COMMAND KEY DOCUMENT OUTPUT: sets out, err, code, events
  python3 -c 'import json, sys; print(json.dumps({sys.argv[1]: sys.argv[2], "outputPath": sys.argv[3]}))' "$2" "$3" "$4" |
    "$app/zarvo" call --text "$1" - >"$work/stdout" 2>"$work/stderr"
  code=$?
  out="$(cat "$work/stdout")"
  err="$(cat "$work/stderr")"
  events="$(grep '^event ' "$work/stderr")"
}

for row in "export_profile profileJson zarvodesk-profile- backend_export_profile.py" \
  "export_case_profiles caseJson zarvodesk-case-profiles- backend_export_case_profiles.py" \
  "export_email_smart_analysis analysisJson zarvodesk-email-smart-analysis- backend_export_email_smart_analysis.py"; do
  read -r command key prefix script <<<"$row"
  document='{"caf\u00e9": "not checked", broken'
  export_call "$command" "$key" "$document" "$work/out/missing-folder/report.docx"
  [[ $code == 0 ]] || { fail "$command: exit $code" "$err"; continue; }
  got="$(python3 -c '
import json, os, re, sys
r = json.loads(sys.argv[1])
print(r["script"], r["text"] == sys.argv[2], r["args"], r["output"] == sys.argv[3],
      os.path.dirname(r["document"]) == sys.argv[4], bool(re.fullmatch(re.escape(sys.argv[5]) + r"\d+\.json", os.path.basename(r["document"]))))
' "$out" "$document" "$work/out/missing-folder/report.docx" "$private_tmp" "$prefix")"
  [[ "$got" == "$script True 2 True True True" ]] || fail "$command: reply" "$out" "$got"
  want_events='event export-progress {"__event":"export_progress","percent":10,"stage":"Reading"}
event export-progress {"__event":"export_progress","percent":90,"stage":"Writing"}'
  [[ "$events" == "$want_events" ]] || fail "$command: events" "$events"
  [[ -z "$(documents_left)" ]] || fail "$command: document left" "$(documents_left)"

  export_call "$command" "$key" fail "$work/out/r.pdf"
  [[ $code == 1 && "${err##*$'\n'}" == "The export could not be written. What went wrong is in Zarvo's log: Settings, Support Log saves it to send to support." ]] ||
    fail "$command: failing script" "$code $err"
  [[ -z "$(documents_left)" ]] || fail "$command: document left after a failure" "$(documents_left)"

  "$app/zarvo" call "$command" '{"outputPath":"x.pdf"}' >/dev/null 2>"$work/stderr"
  [[ $? == 1 && "$(cat "$work/stderr")" == "command $command missing required key $key" ]] ||
    fail "$command: missing document" "$(cat "$work/stderr")"
done

# cancel_export while a case export runs: the export answers "Operation
# canceled." and its document is gone.
"$app/zarvo" --serve --port 0 >"$work/serve-out" 2>"$work/serve-err" &
serve_pid=$!
line="$(wait_for_serve_line "$work/serve-out")"
PYTHONPATH="$(dirname "$0")" python3 - "${line#Zarvo automation: }" "$private_tmp/export-waiting" <<'PY' || failures=$((failures + 1))
import json, os, sys, threading, time
from serve_call import serve_caller
send = serve_caller(sys.argv[1], timeout=60)

def call(name, body):
    return send(name, json.dumps(body))

exported = {}
worker = threading.Thread(target=lambda: exported.update(
    answer=call("export_case_profiles", {"caseJson": "wait", "outputPath": "/tmp/never.zip"})))
worker.start()
for _ in range(600):
    if os.path.exists(sys.argv[2]):
        break
    time.sleep(0.1)
problems = []
document = open(sys.argv[2]).read()
if open(document).read() != "wait":
    problems.append(f"document while running: {document}")
got = call("cancel_export", {})
if got != (200, "true"):
    problems.append(f"cancel_export: {got}")
worker.join(60)
if exported.get("answer") != (400, "Operation canceled."):
    problems.append(f"export: {exported.get('answer')}")
if os.path.exists(document):
    problems.append(f"document left: {document}")
if call("cancel_export", {}) != (200, "false"):
    problems.append("a second cancel found a task")
for problem in problems:
    print("FAIL:", problem)
sys.exit(1 if problems else 0)
PY
kill "$serve_pid" 2>/dev/null
wait "$serve_pid" 2>/dev/null
[[ -z "$(documents_left)" ]] || fail "documents left after the cancel" "$(documents_left)"

echo "cli emails: $failures failed"
exit $((failures > 0))
