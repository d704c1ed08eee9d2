#!/usr/bin/env bash
# Drives the message list commands through `zarvo call` on message stores
# built from the back end's schema with the sqlite3 shell.
set -uo pipefail
zarvo="$1"
schema="$2/resources/backend/schema"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ZARVO_TEST_DATA_ROOT="$work/data" TMPDIR="$work/tmp" HOME="$work/home" TZ=UTC
mkdir -p "$TMPDIR" "$HOME"
failures=0

fail() {
  echo "FAIL: $1"
  shift
  printf '  %s\n' "$@"
  failures=$((failures + 1))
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
  { cat "$schema/messages.sql"; echo "ALTER TABLE messages ADD COLUMN app TEXT NOT NULL DEFAULT '';"; echo "${2:-}"; } |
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

if ((failures)); then
  echo "$failures message command checks failed"
  exit 1
fi
echo "message command checks passed"
