#!/usr/bin/env bash
# Drives the message list commands through `zarvo call` on message stores
# built from the back end's schema with the sqlite3 shell.
source "$(dirname "$0")/common.sh"
schema="$2/backend/schema"

# The `_store_index` of each listed message (a message that is no object as
# its JSON), then "total N", of a page reply.
indexes() {
  "$zarvo" call --text read_message_store_page "$1" 2>"$work/stderr" | python3 -c '
import json, sys
text = sys.stdin.read()
if not text:
    print("error:", open(sys.argv[1]).read().strip())
    sys.exit()
page = json.loads(text)
listed = [str(m["_store_index"]) if isinstance(m, dict) else json.dumps(m) for m in page["messages"]]
print(" ".join(listed + ["total", str(page["total"])]))
' "$work/stderr"
}

# expect_page ARGS WANT: the page of the store $store with extra arguments.
expect_page() {
  local got
  got="$(indexes "{\"path\":\"$store\",\"offset\":0,\"limit\":50$1}")"
  [[ "$got" == "$2" ]] || fail "page $1" "got  $got" "want $2"
}

store() {  # store FILE [SQL]
  { cat "$schema/messages.sql"; echo "${2:-}"; } |
    sqlite3 "$1" || fail "fixture $1"
}

not_found() {  # not_found PATH
  echo "This case's messages could not be found. Zarvo looked for them at $1. If the case was copied or moved from another folder or computer, copy its .data folder along with it; otherwise parse the return again."
}

s="$work/stores"
mkdir -p "$s"
store="$s/messages.sqlite"
store "$store" "
INSERT INTO messages(row_id, message_id, thread_id, platform, author, sent, sent_date, artifact_type, source_section,
                     direction, content_missing, app, payload) VALUES
  (1, 'm1', 't1', '', 'Ann', '2024-03-02T10:00:00Z', '2024-03-02', 'message', 'Messages', 'incoming', 0, 'WhatsApp',
   '{\"id\":\"m1\",\"body\":\"Hello there\",\"author\":\"Ann\"}'),
  (2, 'm2', 't1', '', 'Bob', '', '', 'message', 'Messages', '', 0, 'WhatsApp', '{\"id\":\"m2\",\"body\":\"undated\"}'),
  (3, 'm3', 't2', 'Instagram', 'Bob', '2024-03-01T09:00:00Z', '2024-03-01', 'message', 'Messages', '', 0, '',
   '{\"id\":\"m3\",\"platform\":\"Instagram\",\"body\":\"You missed an audio call\"}'),
  (4, 'm4', 't1', '', 'Ann', '2024-03-02T10:00:00Z', '2024-03-02', 'call', 'Calls', 'outgoing', 0, '',
   '{\"id\":\"m4\",\"artifact_type\":\"call\"}'),
  (5, 'm5', 't2', '', 'Cy', '2024-03-05T23:59:59.500Z', '2024-03-05', 'like', 'Likes', '', 0, '',
   '{\"id\":\"m5\",\"body\":\"hello like\",\"artifact_type\":\"like\"}'),
  (6, 'm6', 't1', '', 'Ann', '2024-03-04T08:00:00Z', '2024-03-04', 'message', 'Comments', '', 1, '',
   '{\"id\":\"m6\",\"body\":\"a comment\",\"category\":\"Comments\",\"content_missing\":true}'),
  (7, 'm7', 't2', '', 'Dee', '2024-03-03T00:00:00Z', '2024-03-03', 'message', 'Messages', '', 0, 'Apple Messages',
   'broken {');"

# The reply is the page as JSON text; a message that is no JSON is a string in it.
expect --text read_message_store_page "{\"path\":\"$store\",\"offset\":2,\"limit\":2}" 0 \
  '{"ok":true,"offset":2,"total":7,"messages":[{"_store_index":4,"artifact_type":"call","id":"m4"},"broken {"]}' ""
expect read_message_store_page "{\"path\":\"$store\",\"offset\":0,\"limit\":1,\"reverse\":true}" 0 \
  '"{\"ok\":true,\"offset\":0,\"total\":7,\"messages\":[{\"_store_index\":5,\"artifact_type\":\"like\",\"body\":\"hello like\",\"id\":\"m5\"}]}"' ""

# Order by sent time and row id, undated last either way; windows; the offset echoed.
expect_page "" '3 1 4 "broken {" 6 5 2 total 7'
expect_page ',"reverse":true' '5 6 "broken {" 4 1 3 2 total 7'
expect_page ',"reverse":null,"total":99,"metadataPath":"/none"' '3 1 4 "broken {" 6 5 2 total 7'
got="$(indexes "{\"path\":\"$store\",\"offset\":1,\"limit\":0}")"
[[ "$got" == "total 7" ]] || fail "limit 0" "got $got"
expect --text read_message_store_page "{\"path\":\"$store\",\"offset\":18446744073709551615,\"limit\":5}" 0 \
  '{"ok":true,"offset":18446744073709551615,"total":7,"messages":[]}' ""
expect --text read_message_store_page "{\"path\":\"$store\",\"offset\":7,\"limit\":5,\"author\":\"ann\"}" 0 \
  '{"ok":true,"offset":7,"total":3,"messages":[]}' ""

# Each filter member.
expect_page ',"search":" HELLO "' '1 5 total 2'
expect_page ',"search":"hello","searchIn":["messages"]' '1 total 1'
expect_page ',"search":"hello","searchIn":["likes"]' '5 total 1'
expect_page ',"search":"hello","searchIn":[]' 'total 0'
expect_page ',"search":"h*o t?ere"' '1 total 1'
expect_page ',"search":"   "' '3 1 4 "broken {" 6 5 2 total 7'
expect_page ',"app":"WhatsApp"' '1 2 total 2'
expect_page ',"app":"apple messages"' '"broken {" total 1'
expect_page ',"threadId":" t2 "' '3 "broken {" 5 total 3'
expect_page ',"author":"ANN"' '1 4 6 total 3'
expect_page ',"fromDate":"2024-03-02","toDate":"2024-03-04"' '1 4 "broken {" 6 total 4'
expect_page ',"fromDate":"2024-03-02T10:00:01"' '"broken {" 6 5 total 3'
expect_page ',"toDate":"2024-03-05T23:59:59"' '3 1 4 "broken {" 6 total 5'
expect_page ',"toDate":"2024-03-05"' '3 1 4 "broken {" 6 5 total 6'
expect_page ',"includedCategories":["Calls"]' '3 4 total 2'
expect_page ',"includedCategories":["__none__"]' 'total 0'
expect_page ',"excludedSections":["__messages__"]' '3 4 5 total 3'
expect_page ',"excludedSections":["Calls","Likes"]' '1 "broken {" 6 2 total 4'
expect_page ',"directionFilter":"outgoing","targetTokens":["Ann"]' '4 6 total 2'
expect_page ',"directionFilter":" INCOMING "' '3 1 "broken {" 6 5 2 total 6'
expect_page ',"directionFilter":" ALL "' '3 1 4 "broken {" 6 5 2 total 7'
expect_page ',"hideContentMissing":true' '3 1 4 "broken {" 5 2 total 6'

# The road through the cached row-id list and the counted road answer alike,
# and a repeated cached request answers as the first did.
for reverse in false true; do
  for window in '"offset":0,"limit":2' '"offset":1,"limit":3' '"offset":3,"limit":50'; do
    base="{\"path\":\"$store\",$window,\"reverse\":$reverse,\"threadId\":\"t1\""
    counted="$("$zarvo" call --text read_message_store_page "$base}")"
    cached="$("$zarvo" call --text read_message_store_page "$base,\"excludedSections\":[\"none such\"]}")"
    again="$("$zarvo" call --text read_message_store_page "$base,\"excludedSections\":[\"none such\"]}")"
    [[ -n "$counted" && "$counted" == "$cached" && "$cached" == "$again" ]] ||
      fail "roads differ for $window reverse $reverse" "counted $counted" "cached  $cached" "again   $again"
  done
done

# At most 500 messages a page.
big="$s/big.sqlite"
store "$big" "
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600)
INSERT INTO messages(row_id, message_id, payload) SELECT i, 'b' || i, '{\"body\":\"x\"}' FROM n;"
for filter in '' ',"search":"x"'; do
  got="$("$zarvo" call --text read_message_store_page "{\"path\":\"$big\",\"offset\":0,\"limit\":1000$filter}" |
    python3 -c 'import json, sys; p = json.load(sys.stdin); print(len(p["messages"]), p["total"])')"
  [[ "$got" == "500 600" ]] || fail "page cap$filter" "got $got"
done

# Arguments the dispatcher refuses before any work starts.
p="\"path\":\"$store\""
expect read_message_store_page "{\"offset\":0,\"limit\":5}" 1 "" "command read_message_store_page missing required key path"
expect read_message_store_page "{$p,\"offset\":0}" 1 "" "command read_message_store_page missing required key limit"
expect read_message_store_page "{$p,\"offset\":-1,\"limit\":5}" 1 "" \
  'invalid args `offset` for command `read_message_store_page`: invalid value: integer `-1`, expected u64'
expect read_message_store_page "{$p,\"offset\":0,\"limit\":5,\"search\":5}" 1 "" \
  'invalid args `search` for command `read_message_store_page`: invalid type: integer `5`, expected a string'
expect read_message_store_page "{$p,\"offset\":0,\"limit\":5,\"excludedSections\":\"Calls\"}" 1 "" \
  'invalid args `excludedSections` for command `read_message_store_page`: invalid type: string "Calls", expected a sequence'
expect read_message_store_page "{$p,\"offset\":0,\"limit\":5,\"targetTokens\":[1]}" 1 "" \
  'invalid args `targetTokens` for command `read_message_store_page`: invalid type: integer `1`, expected a string'
expect read_message_store_page "{$p,\"offset\":0,\"limit\":5,\"hideContentMissing\":\"true\"}" 1 "" \
  'invalid args `hideContentMissing` for command `read_message_store_page`: invalid type: string "true", expected a boolean'

# Failures of the store and of the filter are the command's error.
expect read_message_store_page "{\"path\":\"$s/none.sqlite\",\"offset\":0,\"limit\":5}" 1 "" "$(not_found "$s/none.sqlite")"
python3 -c '
import json, sys
print(json.dumps({"path": sys.argv[1], "offset": 0, "limit": 5, "excludedSections": ["s%d" % i for i in range(250001)]}))
' "$store" >"$work/long.json"
"$zarvo" call read_message_store_page - <"$work/long.json" >/dev/null 2>"$work/stderr"
code=$?
err="$(cat "$work/stderr")"
[[ "$code" == 1 && "$err" == "The message filter needs 250001 values, more than the 250000 that one query of this store can take" ]] ||
  fail "a filter longer than the variable limit" "exit $code" "stderr $err"

# A JSON-lines store of the fixture generator, with and without its index,
# answers as the SQLite store holding the same messages.
conv="$s/conversation"
python3 "$2/tests/fixtures/message_stores.py" "$schema/messages.sql" "$conv" 60 || fail "conversation fixture"
python3 - "$zarvo" "$conv" <<'PY' || failures=$((failures + 1))
import json, subprocess, sys

zarvo, conv = sys.argv[1], sys.argv[2]
failed = 0

def call(command, args):
    done = subprocess.run([zarvo, "call", "--text", command, json.dumps(args)], capture_output=True, text=True)
    if done.returncode != 0:
        return {"error": done.stderr.strip()}
    return json.loads(done.stdout)

def check(ok, *why):
    global failed
    if not ok:
        failed += 1
        print("FAIL:", *why)

sqlite = {"path": f"{conv}/messages.sqlite"}
stores = {"index": {"path": f"{conv}/messages.jsonl", "metadataPath": f"{conv}/messages.index.jsonl", "total": 60},
          "scan": {"path": f"{conv}/messages.jsonl", "metadataPath": None, "total": 60}}
filters = [
    {},
    {"threadId": "t1"},
    {"author": "ANN"},
    {"threadId": "t2", "directionFilter": "outgoing", "targetTokens": ["me"]},
    {"directionFilter": "incoming", "targetTokens": ["me"]},
    {"fromDate": "2024-01-01T05:30:00", "toDate": "2024-01-02T10:30:00"},
    {"fromDate": "2024-01-02", "toDate": "2024-01-02"},
    {"search": "hello"},
    {"search": "HELLO", "searchIn": ["likes"]},
    {"includedCategories": ["Calls"]},
    {"excludedSections": ["__messages__"]},
    {"hideContentMissing": True, "threadId": "t0"},
]
for f in filters:
    for reverse in (False, True):
        for offset, limit in ((0, 50), (2, 7)):
            window = {"offset": offset, "limit": limit, "reverse": reverse, **f}
            want = call("read_message_store_page", {**sqlite, **window})
            ids = [m["_store_index"] for m in want.get("messages", [])]
            check("error" not in want, "sqlite", window, want)
            for name, store in stores.items():
                got = call("read_message_store_page", {**store, **window})
                listed = [m["_store_index"] for m in got.get("messages", [])]
                where = f"{name} {window}: {got.get('error') or listed} total {got.get('total')}"
                check(listed == ids, where, "want", ids)
                if got.get("totalExact", True):
                    check(got.get("total") == want.get("total"), where, "want total", want.get("total"))
                else:  # a forward read stopped one match after the page
                    check(got["total"] == offset + len(ids) + 1 <= want["total"] and got["hasMore"], where)
                if "hasMore" in got:
                    check(got["hasMore"] == (want["total"] > offset + len(ids)), where, "hasMore")
            for limit_ids in (500, 3):
                args = {"limit": limit_ids, "reverse": reverse, **f}
                want_ids = call("read_message_store_matching_ids", {**sqlite, **args})
                check("error" not in want_ids, "sqlite ids", args, want_ids)
                for name, store in stores.items():
                    got_ids = call("read_message_store_matching_ids",
                                   {"path": store["path"], "metadataPath": store["metadataPath"], **args})
                    check(got_ids == want_ids, f"{name} ids {args}: {got_ids}", "want", want_ids)
sys.exit(1 if failed else 0)
PY

# The reverse window of a store of 1100 messages, with its index and by
# scanning, and of the SQLite store of the same messages.
long="$s/long"
python3 "$2/tests/fixtures/message_stores.py" "$schema/messages.sql" "$long" 1100 || fail "long fixture"
want="$(python3 -c 'print(" ".join(str(i) for i in range(99, -1, -1)) + " total 1100")')"
for args in "\"metadataPath\":\"$long/messages.index.jsonl\",\"total\":1100" '"total":1100' \
            "\"metadataPath\":\"$long/messages.index.jsonl\"" '"total":null'; do
  got="$(indexes "{\"path\":\"$long/messages.jsonl\",$args,\"offset\":1000,\"limit\":200,\"reverse\":true}")"
  [[ "$got" == "$want" ]] || fail "reverse window $args" "got $got"
done
got="$(indexes "{\"path\":\"$long/messages.sqlite\",\"offset\":1000,\"limit\":200,\"reverse\":true}")"
[[ "$got" == "$want" ]] || fail "reverse window of the SQLite store" "got $got"

# Matching ids: the limited and the within-limit forms.
for kind in "\"path\":\"$conv/messages.sqlite\"" "\"path\":\"$conv/messages.jsonl\"" \
            "\"path\":\"$conv/messages.jsonl\",\"metadataPath\":\"$conv/messages.index.jsonl\""; do
  expect --text read_message_store_matching_ids "{$kind,\"author\":\"cy.dee_7\",\"threadId\":\"t0\"}" 0 \
    '{"ok":true,"total":4,"ids":["m3","m18","m33","m48"],"limited":false}' ""
  expect --text read_message_store_matching_ids "{$kind,\"author\":\"cy.dee_7\",\"threadId\":\"t0\",\"limit\":4,\"reverse\":true}" 0 \
    '{"ok":true,"total":4,"ids":["m48","m33","m18","m3"],"limited":false}' ""
  expect --text read_message_store_matching_ids "{$kind,\"author\":\"cy.dee_7\",\"threadId\":\"t0\",\"limit\":3}" 0 \
    '{"ok":true,"total":4,"ids":[],"limited":true}' ""
  expect --text read_message_store_matching_ids "{$kind,\"limit\":0}" 0 '{"ok":true,"total":60,"ids":[],"limited":true}' ""
done
expect read_message_store_matching_ids '{"limit":5}' 1 "" "command read_message_store_matching_ids missing required key path"
expect read_message_store_matching_ids "{\"path\":\"$store\",\"limit\":\"5\"}" 1 "" \
  'invalid args `limit` for command `read_message_store_matching_ids`: invalid type: string "5", expected u64'

# A message whose id is a number or whose payload is no JSON has no id; the
# listing goes on, on the counted road and on the road of a search.
odd="$s/odd-ids.sqlite"
store "$odd" "INSERT INTO messages(row_id, message_id, payload) VALUES
  (1, '', '{\"id\":42,\"body\":\"x\"}'), (2, '', 'broken {x'), (3, 'm3', '{\"body\":\"x\"}'),
  (4, '', '{\"id\":\"p4\",\"body\":\"x\"}');"
expect --text read_message_store_matching_ids "{\"path\":\"$odd\"}" 0 '{"ok":true,"total":4,"ids":["m3","p4"],"limited":false}' ""
expect --text read_message_store_matching_ids "{\"path\":\"$odd\",\"search\":\"x\"}" 0 \
  '{"ok":true,"total":3,"ids":["m3","p4"],"limited":false}' ""

if ((failures)); then
  echo "$failures message command checks failed"
  exit 1
fi
echo "message command checks passed"
