#!/usr/bin/env bash
# Drives the contact extraction ("Smart Analysis") through `zarvo call`: given
# texts, an e-mail store and a message store with and without a filter, the
# progress events, and the cancellation in one `zarvo --serve` process.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/serve_start.sh"
root="$2"
s="$work/stores"

stores() {  # stores < SPEC
  python3 "$root/tests/fixtures/case_stores.py" "$root/backend/schema" "$s" || fail "fixture"
}

# items TEXT...: the items argument, one item with id iN per text.
items() {
  python3 -c 'import json, sys; print(json.dumps({"items": [{"id": f"i{n}", "text": t} for n, t in enumerate(sys.argv[1:])]}))' "$@"
}

# found JSON: the reply as one line per contact:
# A|P key|value|count|contexts|footer_count|toll_free|senders (who/direction/count).
found() {
  "$zarvo" call "$1" "$2" 2>"$work/stderr" | python3 -c '
import json, sys
text = sys.stdin.read()
if not text:
    print("error:", open(sys.argv[1]).read().strip())
    sys.exit()
r = json.loads(text)
print("analyzed", r["analyzed"])
for kind, name in (("A", "addresses"), ("P", "phones")):
    for c in r[name]:
        senders = ",".join("{who}/{direction}/{count}".format(**s) for s in c["senders"])
        print(kind, c["key"], c["value"], c["count"], ",".join(c["contexts"]), c["footer_count"],
              str(c["toll_free"]).lower(), "sources=" + ",".join(c["sources"]), senders, sep="|")
' "$work/stderr"
}

expect_found() {  # expect_found NAME JSON WANT
  local got
  got="$(found "$1" "$2")"
  [[ "$got" == "$3" ]] || fail "$1 $2" "got:" "$got" "want:" "$3"
}

# ---- the report, byte for byte ------------------------------------------------
expect extract_text_contacts "$(items "Call me at 2125551234")" 0 \
  '{"analyzed":1,"addresses":[],"phones":[{"value":"(212) 555-1234","key":"+12125551234","count":1,"sources":[],"contexts":["Call"],"footer_count":0,"toll_free":false,"first":"","last":"","examples":[{"item_id":"i0","time":"","who":"","thread":"","snippet":"Call me at [2125551234]"}],"senders":[{"who":"","direction":"","count":1}]}]}' ""
expect extract_text_contacts "$(items "Deliver to 123 Main St, Springfield, IL 62701")" 0 \
  '{"analyzed":1,"addresses":[{"value":"123 Main St, Springfield, IL 62701","key":"123 main st","count":1,"sources":[],"contexts":["Delivery"],"footer_count":0,"toll_free":false,"first":"","last":"","examples":[{"item_id":"i0","time":"","who":"","thread":"","snippet":"Deliver to [123 Main St, Springfield, IL 62701]"}],"senders":[{"who":"","direction":"","count":1}]}],"phones":[]}' ""
# The array form and every field of an item.
expect extract_text_contacts '{"items":[["m1","text 212-555-1234 now","2024-05-01","Ann","Chat","t1"," Incoming "],["m2",""]]}' 0 \
  '{"analyzed":2,"addresses":[],"phones":[{"value":"(212) 555-1234","key":"+12125551234","count":1,"sources":["Chat"],"contexts":["Text"],"footer_count":0,"toll_free":false,"first":"2024-05-01","last":"2024-05-01","examples":[{"item_id":"m1","time":"2024-05-01","who":"Ann","thread":"t1","snippet":"text [212-555-1234] now"}],"senders":[{"who":"Ann","direction":"incoming","count":1}]}]}' ""

# ---- what is and is not a contact ---------------------------------------------
# One call scans every text of the table; each contact is listed under the
# texts its examples come from. A text without a contact lists nothing.
cat >"$work/cases.tsv" <<'EOF_CASES'
212-555-12345	
911-555-1234	
212-411-1234	
Order 2125551234 shipped	
1-800-555-1234	P|+18005551234|(800) 555-1234|1||0|true|sources=|//1
P.O. Box 123	A|p o box 123|P.O. Box 123|1||0|false|sources=|//1
PO Box 45	A|po box 45|PO Box 45|1||0|false|sources=|//1
0123 Main St	
25 Free Shipping Way	
12 Route66 Rd	
123 5th Ave	A|123 5th ave|123 5th Ave|1||0|false|sources=|//1
100 Central Park	
100 Central Park, New York, NY 10024	A|100 central park|100 Central Park, New York, NY 10024|1||0|false|sources=|//1
5 bed 3 bath home on 40 Oak Lane	
12 Elm St. Unsubscribe here	A|12 elm st|12 Elm St|1||1|false|sources=|//1
500 Oak St #200 then (212) 555-1234	A|500 oak st 200|500 Oak St #200|1||0|false|sources=|//1; P|+12125551234|(212) 555-1234|1||0|false|sources=|//1
EOF_CASES
python3 -c '
import json, sys
texts = [line.rstrip("\n").split("\t")[0] for line in open(sys.argv[1], encoding="utf-8")]
print(json.dumps({"items": [{"id": f"i{n}", "text": t} for n, t in enumerate(texts)]}))
' "$work/cases.tsv" >"$work/cases.json"
"$zarvo" call extract_text_contacts - <"$work/cases.json" 2>"$work/stderr" | python3 -c '
import json, sys
cases = [line.rstrip("\n").split("\t") for line in open(sys.argv[1], encoding="utf-8")]
r = json.load(sys.stdin)
listed = {f"i{n}": [] for n in range(len(cases))}
for kind, name in (("A", "addresses"), ("P", "phones")):
    for c in r[name]:
        senders = ",".join("{who}/{direction}/{count}".format(**s) for s in c["senders"])
        line = "|".join([kind, c["key"], c["value"], str(c["count"]), ",".join(c["contexts"]), str(c["footer_count"]),
                         str(c["toll_free"]).lower(), "sources=" + ",".join(c["sources"]), senders])
        for example in c["examples"]:
            listed[example["item_id"]].append(line)
failed = 0
for n, (text, want) in enumerate(cases):
    got = "; ".join(listed[f"i{n}"])
    if got != want:
        print(f"FAIL: contacts of {text!r}\n  got:  {got}\n  want: {want}")
        failed += 1
if r["analyzed"] != len(cases):
    print("FAIL: analyzed", r["analyzed"])
    failed += 1
sys.exit(1 if failed else 0)
' "$work/cases.tsv" || fail "the table of texts" "$(cat "$work/stderr")"

# Senders by count, then by name: C 5, A 2, B 2 are listed C, A, B.
python3 - >"$work/senders.json" <<'PY'
import json
who = ["A", "C", "B", "C", "A", "C", "B", "C", "C"]
print(json.dumps({"items": [[f"m{n}", "call 212-555-1234", "", w] for n, w in enumerate(who)]}))
PY
expect_found extract_text_contacts "$(cat "$work/senders.json")" "analyzed 9
P|+12125551234|(212) 555-1234|9|Call|0|false|sources=|C//5,A//2,B//2"

# A contact with 6 of its 10 mentions in footers comes after one met once;
# one with 2 of 4 does not.
python3 - >"$work/demotion.json" <<'PY'
import json
texts = ["12 Elm St"] + ["Shop at 9 Oak St. Unsubscribe"] * 6 + ["Shop at 9 Oak St"] * 4 \
      + ["40 Pine Rd. All rights reserved"] * 2 + ["40 Pine Rd"] * 2
print(json.dumps({"items": [[f"i{n}", t] for n, t in enumerate(texts)]}))
PY
expect_found extract_text_contacts "$(cat "$work/demotion.json")" "analyzed 15
A|40 pine rd|40 Pine Rd|4||2|false|sources=|//4
A|12 elm st|12 Elm St|1||0|false|sources=|//1
A|9 oak st|9 Oak St|10||6|false|sources=|//10"

# Refused arguments.
expect extract_text_contacts '{"items":[{"id":"a"}]}' 1 "" \
  'invalid args `items` for command `extract_text_contacts`: missing field `text`'
expect extract_text_contacts '{"items":[["a"]]}' 1 "" \
  'invalid args `items` for command `extract_text_contacts`: invalid length 1, expected struct TextItem with 2 to 7 elements'
expect extract_text_contacts '{"items":[{"id":"a","text":null}]}' 1 "" \
  'invalid args `items` for command `extract_text_contacts`: invalid type: null, expected a string'
expect extract_text_contacts '{}' 1 "" 'command extract_text_contacts missing required key items'

# ---- events ------------------------------------------------------------------
expect extract_text_contacts '{"items":[],"job":"j"}' 0 '{"analyzed":0,"addresses":[],"phones":[]}' \
  'event contact-analysis-progress {"job":"j","phase":"scanning","done":0,"total":0}
event contact-analysis-progress {"job":"j","phase":"scanning","done":0,"total":0}'
for job in '' ',"job":null' ',"job":""'; do
  expect extract_text_contacts "{\"items\":[]$job}" 0 '{"analyzed":0,"addresses":[],"phones":[]}' ""
done

# ---- stores ------------------------------------------------------------------
stores <<'EOF_STORES'
{
  "emails.sqlite": {"schema": "emails", "rows": [
    {"row_id": 1, "email_id": "e1", "date_utc": "2024-02-01T00:00:00",
     "payload": {"from": "Shop Team <news@shop.example.com>", "subject": "Your order",
                 "content_text": "Ship to 77 Lake Shore Drive, Chicago, IL 60611"}},
    {"row_id": 2, "email_id": "e2", "date_utc": "2024-01-01T00:00:00",
     "payload": {"from": "Name <a@b.com>", "subject": "  ", "content_text": "call me at 2125551234"}}
  ]},
  "empty-emails.sqlite": {"schema": "emails", "rows": []},
  "messages.sqlite": {"schema": "messages", "rows": [
    {"row_id": 1, "message_id": "m1", "thread_id": "t1", "author": "Ann", "sent": "2024-03-01 10:00:00",
     "payload": {"body": "My cell is (646) 555-9876", "thread_name": "Ann and Bob", "direction": "Outgoing"}},
    {"row_id": 2, "message_id": "m2", "thread_id": "t2", "author": "Bob", "sent": "2024-03-02 10:00:00",
     "payload": {"body": "pick up at 5 Elm St", "direction": "incoming"}},
    {"row_id": 3, "message_id": "m3", "thread_id": "t1", "author": "Bob", "sent": "2024-03-03 10:00:00",
     "payload": {"caption": "call (646) 555-9876", "thread_name": "Ann and Bob", "direction": "incoming"}}
  ]},
  "loose.sqlite": {"schema": "messages", "loose": true, "rows": [
    {"row_id": 1, "message_id": "n1", "thread_id": null, "author": "A", "sent": "", "payload": {"body": "text 212-555-1234"}}
  ]}
}
EOF_STORES

expect_found extract_email_store_contacts "{\"path\":\"$s/emails.sqlite\"}" "analyzed 2
A|77 lake shore dr|77 Lake Shore Drive, Chicago, IL 60611|1|Shipping|0|false|sources=shop.example.com|Shop Team <news@shop.example.com>//1
P|+12125551234|(212) 555-1234|1|Call|0|false|sources=b.com|Name <a@b.com>//1"
expect extract_email_store_contacts "{\"path\":\"$s/empty-emails.sqlite\",\"job\":\"e\"}" 0 \
  '{"analyzed":0,"addresses":[],"phones":[]}' \
  'event contact-analysis-progress {"job":"e","phase":"reading","done":0,"total":0}
event contact-analysis-progress {"job":"e","phase":"scanning","done":0,"total":0}'
# The first events of a job always go, and so do the last of each phase.
"$zarvo" call extract_email_store_contacts "{\"path\":\"$s/emails.sqlite\",\"job\":\"e2\"}" >/dev/null 2>"$work/stderr"
events="$(cat "$work/stderr")"
grep -qx 'event contact-analysis-progress {"job":"e2","phase":"reading","done":0,"total":2}' <<<"$events" &&
  grep -qx 'event contact-analysis-progress {"job":"e2","phase":"scanning","done":2,"total":2}' <<<"$events" ||
  fail "e-mail store events" "$events"
expect extract_email_store_contacts "{\"path\":\"$s/missing.sqlite\"}" 1 "" \
  "Failed to open store: unable to open database file: $s/missing.sqlite"
expect extract_email_store_contacts "{\"path\":\"$s/messages.sqlite\"}" 1 "" \
  "Failed to read email store: no such table: emails"

expect_found extract_message_store_contacts "{\"path\":\"$s/messages.sqlite\"}" "analyzed 3
A|5 elm st|5 Elm St|1|Pickup|0|false|sources=t2|Bob/incoming/1
P|+16465559876|(646) 555-9876|2|Call,Mobile|0|false|sources=Ann and Bob|Ann/outgoing/1,Bob/incoming/1"
expect_found extract_message_store_contacts "{\"path\":\"$s/messages.sqlite\",\"filter\":null}" "analyzed 3
A|5 elm st|5 Elm St|1|Pickup|0|false|sources=t2|Bob/incoming/1
P|+16465559876|(646) 555-9876|2|Call,Mobile|0|false|sources=Ann and Bob|Ann/outgoing/1,Bob/incoming/1"
expect_found extract_message_store_contacts "{\"path\":\"$s/messages.sqlite\",\"filter\":{\"threadId\":\"t2\"}}" "analyzed 1
A|5 elm st|5 Elm St|1|Pickup|0|false|sources=t2|Bob/incoming/1"
# The array form of the filter: search, app, threadId.
expect_found extract_message_store_contacts "{\"path\":\"$s/messages.sqlite\",\"filter\":[null,null,\"t1\"]}" "analyzed 2
P|+16465559876|(646) 555-9876|2|Call,Mobile|0|false|sources=Ann and Bob|Ann/outgoing/1,Bob/incoming/1"
"$zarvo" call extract_message_store_contacts "{\"path\":\"$s/messages.sqlite\",\"job\":\"m\",\"filter\":{\"threadId\":\"t1\"}}" \
  >/dev/null 2>"$work/stderr"
events="$(cat "$work/stderr")"
[[ "$(head -1 <<<"$events")" == 'event contact-analysis-progress {"job":"m","phase":"reading","done":0,"total":2}' &&
   "$(tail -1 <<<"$events")" == 'event contact-analysis-progress {"job":"m","phase":"scanning","done":2,"total":2}' ]] ||
  fail "message store events" "$events"
# A message outside any thread may hold NULL there.
expect_found extract_message_store_contacts "{\"path\":\"$s/loose.sqlite\"}" "analyzed 1
P|+12125551234|(212) 555-1234|1|Text|0|false|sources=|A//1"
expect extract_message_store_contacts "{\"path\":\"$s/emails.sqlite\"}" 1 "" \
  "Failed to read message store: no such table: messages"
expect extract_message_store_contacts "{\"path\":\"$s/emails.sqlite\",\"filter\":{}}" 1 "" \
  "This case's messages could not be found. Zarvo looked for them at $s/emails.sqlite. If the case was copied or moved from another folder or computer, copy its .data folder along with it; otherwise parse the return again."

# ---- cancellation, in one process ---------------------------------------------
"$zarvo" --serve --port 0 >"$work/serve-out" 2>"$work/serve-err" &
serve_pid=$!
line="$(wait_for_serve_line "$work/serve-out")"
PYTHONPATH="$(dirname "$0")" python3 - "${line#Zarvo automation: }" <<'PY' || failures=$((failures + 1))
import sys
from serve_call import serve_caller
call = serve_caller(sys.argv[1], timeout=30)

extract = '{"items":[["m1","call 212-555-1234"]],"job":"j1"}'
steps = [
    (("cancel_contact_analysis", '{"job":"j1"}'), (200, "null")),
    (("extract_text_contacts", extract), (400, "Smart Analysis was canceled.")),
    (("extract_text_contacts", extract), (200, None)),
    # Another id is not touched by the cancellation of j1.
    (("cancel_contact_analysis", '{"job":"j1"}'), (200, "null")),
    (("extract_text_contacts", extract.replace("j1", "j2")), (200, None)),
]
problems = []
for (name, body), (status, want) in steps:
    got = call(name, body)
    if got[0] != status or (want is not None and got[1] != want) or (want is None and '"key":"+12125551234"' not in got[1]):
        problems.append(f"{name} {body}: {got}")
for problem in problems:
    print("FAIL:", problem)
sys.exit(1 if problems else 0)
PY
kill "$serve_pid" 2>/dev/null
wait "$serve_pid" 2>/dev/null

((failures == 0)) || { echo "$failures failure(s)"; exit 1; }
echo "contact commands: all passed"
