#!/usr/bin/env bash
# Drives the case-wide content search, its hit context and the profile search
# through `zarvo call` on message, e-mail and IP-log stores written from the
# back end's schema by tests/fixtures/case_stores.py.
source "$(dirname "$0")/common.sh"
root="$2"
s="$work/stores"

stores() {  # stores < SPEC
  python3 "$root/tests/fixtures/case_stores.py" "$root/backend/schema" "$s" || fail "fixture"
}

# summary JSON: the reply of search_case_content as one line per hit
# (profile/kind/row field [before][matched][after]), then the counts and the
# unreadable sources.
summary() {
  "$zarvo" call search_case_content "$1" 2>"$work/stderr" | python3 -c '
import json, sys
text = sys.stdin.read()
if not text:
    print("error:", open(sys.argv[1]).read().strip())
    sys.exit()
r = json.loads(text)
for h in r["hits"]:
    print("{profile_key}/{kind}/{row_id}".format(**h), "{field} [{before}][{matched}][{after}]".format(**h["snippet"]))
print("counts", " ".join("{key}:{kind}={total}".format(**c) for c in r["counts"]))
print("unreadable", "|".join(r["unreadable"]))
' "$work/stderr"
}

expect_summary() {  # expect_summary ARGS WANT
  local got
  got="$(summary "$1")"
  [[ "$got" == "$2" ]] || fail "search $1" "got:" "$got" "want:" "$2"
}

prefix95="$(printf 'w%.0s' $(seq 1 95))"
stores <<EOF
{
  "messages.sqlite": {"schema": "messages", "rows": [
    {"row_id": 1, "message_id": "m1", "thread_id": "t1", "author": "Ann", "sent": "2024-01-01",
     "payload": {"id": "m1", "body": "Meet at the STRASSE corner", "caption": "strasse again"}},
    {"row_id": 2, "message_id": "m2", "thread_id": "t1", "payload": {"body": "Die Stra\u00dfe ist lang"}},
    {"row_id": 3, "message_id": "m3", "thread_id": "", "payload": {"body": "ce fut un \u00e9t\u00e9 chaud", "threadId": "pt"}},
    {"row_id": 4, "message_id": "m4", "thread_id": "t2", "payload": {"text": "${prefix95}strasse"}},
    {"row_id": 5, "message_id": "m5", "thread_id": "t2", "payload": {"body": "concat cat and _cat"}}
  ]},
  "emails.sqlite": {"schema": "emails", "rows": [
    {"row_id": 1, "email_id": "e1", "date_utc": "2024-02-01T00:00:00", "payload": {"subject": "\u00c9T\u00c9 plans", "from": "a@x"}}
  ]},
  "ips.sqlite": {"schema": "ip_logs", "rows": [
    {"row_id": 1, "ip": "10.0.0.1", "kind": "login", "source": "", "time": "T1", "time_sort": "1", "payload": "{}"}
  ]},
  "many.sqlite": {"schema": "messages", "rows": [
    {"repeat": 301, "row_id": "{n}", "message_id": "x{n}", "payload": {"body": "match number {n}"}}
  ]},
  "loose.sqlite": {"schema": "messages", "loose": true, "rows": [
    {"row_id": 1, "message_id": "n1", "thread_id": null, "author": "A", "sent": "", "payload": {"body": "match one"}},
    {"row_id": 2, "message_id": "n2", "thread_id": "t", "author": null, "sent": "", "payload": {"body": "match two"}},
    {"row_id": 3, "message_id": "n3", "thread_id": "t", "author": "C", "sent": "", "payload": {"body": "match three"}}
  ]}
}
EOF

src() { echo "{\"key\":\"$1\",\"kind\":\"$2\",\"path\":\"$s/$3\"}"; }

# The reply keeps its members in their order, the hit's and the snippet's too.
expect search_case_content "{\"query\":\"login\",\"sources\":[$(src p3 ips ips.sqlite)]}" 0 \
  "{\"hits\":[{\"profile_key\":\"p3\",\"kind\":\"ip\",\"store_path\":\"$s/ips.sqlite\",\"row_id\":1,\"item_id\":\"ip-log:1\",\"time\":\"T1\",\"author\":\"\",\"thread_id\":\"\",\"label\":\"login\",\"snippet\":{\"field\":\"kind\",\"before\":\"\",\"matched\":\"login\",\"after\":\"\"}}],\"counts\":[{\"key\":\"p3\",\"kind\":\"ips\",\"total\":1}],\"unreadable\":[]}" ""

# One letter in blanks asks nothing, not even of a missing store.
expect search_case_content "{\"query\":\"  s \",\"sources\":[$(src p1 messages missing.sqlite)]}" 0 \
  '{"hits":[],"counts":[],"unreadable":[]}' ""

expect_summary "{\"query\":\" STRASSE \",\"sources\":[$(src p1 messages messages.sqlite),$(src p1 Messages messages.sqlite),$(src p9 messages missing.sqlite),$(src p1 emails emails.sqlite)]}" \
"p1/message/1 body [Meet at the ][STRASSE][ corner]
p1/message/4 text […$(printf 'w%.0s' $(seq 1 90))][strasse][]
counts p1:messages=2 p1:emails=0
unreadable p9 (messages)"

expect_summary "{\"query\":\"\u00c9T\u00c9\",\"sources\":[$(src p1 messages messages.sqlite),$(src p1 emails emails.sqlite)]}" \
"p1/message/3 body [ce fut un ][été][ chaud]
p1/email/1 subject [][ÉTÉ][ plans]
counts p1:messages=1 p1:emails=1
unreadable "

expect_summary "{\"query\":\"cat\",\"wholeWord\":true,\"sources\":[$(src p1 messages messages.sqlite)]}" \
"p1/message/5 body [concat ][cat][ and _cat]
counts p1:messages=1
unreadable "

# 301 matching records: the first 300 are kept, all 301 counted.
got="$(summary "{\"query\":\"match number\",\"sources\":[$(src p2 messages many.sqlite)]}")"
[[ "$(grep -c '^p2/message/' <<<"$got")" == 300 && "$(grep '^p2' <<<"$got" | tail -1)" == "p2/message/300 body [][match number][ 300]" &&
   "$(tail -2 <<<"$got")" == $'counts p2:messages=301\nunreadable ' ]] || fail "301 matches" "$(tail -3 <<<"$got")"

# A NULL thread reads as ''; a NULL author ends the store, which keeps its hits.
expect_summary "{\"query\":\"match\",\"sources\":[$(src p4 messages loose.sqlite)]}" \
"p4/message/1 body [][match][ one]
counts 
unreadable p4 (messages)"

# A malformed source is the argument reader's refusal.
expect search_case_content '{"query":"ab","sources":[["p","messages"]]}' 1 "" \
  'invalid args `sources` for command `search_case_content`: invalid length 2, expected struct SearchSource with 3 elements'

# ---- hit context -------------------------------------------------------------
{
  echo '{"thread.sqlite": {"schema": "messages", "rows": ['
  for i in 1 2 3 4 5 6 7 8 9 10; do
    printf '{"row_id": %d, "message_id": "m%d", "thread_id": "t", "sent_sort": "2024-01-%02dT00:00:00", "payload": {"id": "m%d"}},\n' \
      "$i" "$i" "$i" "$i"
  done
  echo '{"row_id": 11, "message_id": "o1", "thread_id": "other", "sent_sort": "2024-01-05T00:00:00", "payload": {"id": "o1"}}'
  echo ']}}'
} | stores
expect read_content_hit_context "{\"kind\":\"message\",\"path\":\"$s/thread.sqlite\",\"rowId\":5,\"around\":2}" 0 \
  '{"before":[{"id":"m3"},{"id":"m4"}],"target":{"id":"m5"},"after":[{"id":"m6"},{"id":"m7"}]}' ""
expect read_content_hit_context "{\"kind\":\"message\",\"path\":\"$s/thread.sqlite\",\"rowId\":1}" 0 \
  '{"before":[],"target":{"id":"m1"},"after":[{"id":"m2"},{"id":"m3"},{"id":"m4"},{"id":"m5"},{"id":"m6"},{"id":"m7"}]}' ""
expect read_content_hit_context "{\"kind\":\"message\",\"path\":\"$s/thread.sqlite\",\"rowId\":99}" 1 "" "Query returned no rows"
expect read_content_hit_context "{\"kind\":\"email\",\"path\":\"$s/emails.sqlite\",\"rowId\":99}" 0 \
  '{"before":[],"target":null,"after":[]}' ""

# ---- profile search ----------------------------------------------------------
stores <<'EOF'
{"profile.sqlite": {"schema": "messages", "rows": [
  {"payload": {"body": "say hello world!", "n": 5551234567}},
  {"payload": {"body": "first version"}}
]}}
EOF
p="$s/profile.sqlite"
ask() { echo "{\"path\":\"$1\",\"query\":\"$2\",\"phone\":\"${3:-}\"}"; }
expect search_profile_message_store "$(ask "$s/missing.sqlite" ab)" 0 "false" ""
expect search_profile_message_store "$(ask "$p" "Hello World")" 0 "true" ""
expect search_profile_message_store "$(ask "$p" "goodbye")" 0 "false" ""
expect search_profile_message_store "$(ask "$p" ab 5551234567)" 0 "true" ""
expect search_profile_message_store "$(ask "$p" ab 5550000000)" 0 "false" ""
# The store is read as it stands at each question: a change shows at once,
# even with its size and time kept, and nothing is left in the temporary folder.
sqlite3 "$p" "UPDATE messages SET payload = '{\"body\":\"other version\"}' WHERE payload LIKE '%first%'"
touch -d '2024-01-01 00:00:00 UTC' "$p"
expect search_profile_message_store "$(ask "$p" "first version")" 0 "false" ""
expect search_profile_message_store "$(ask "$p" "other version")" 0 "true" ""
[[ ! -e "$TMPDIR/zarvo-$(id -u)/zarvo-profile-search" ]] || fail "the search left files in the temporary folder"

printf '{"body":"hello"}\n' >"$s/messages.jsonl"
expect search_profile_message_store "$(ask "$s/messages.jsonl" hello)" 1 "" "file is not a database"
expect search_profile_message_store "$(ask "$s/missing.sqlite" hello)" 1 "" "No such file or directory (os error 2)"

((failures == 0)) || { echo "$failures failure(s)"; exit 1; }
echo "search commands: all passed"
