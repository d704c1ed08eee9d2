#!/usr/bin/env bash
# Drives the messages-by-ids and list-position commands through `zarvo call`
# on one conversation written as a SQLite store and as JSON lines.
source "$(dirname "$0")/common.sh"
schema="$2/backend/schema"

# The `_store_index` of each listed message, then "missing N" when given.
listed() {
  "$zarvo" call --text read_message_store_messages_by_ids "$1" 2>"$work/stderr" | python3 -c '
import json, sys
text = sys.stdin.read()
if not text:
    print("error:", open(sys.argv[1]).read().strip())
    sys.exit()
reply = json.loads(text)
out = [str(m["_store_index"]) for m in reply["messages"]]
if "missing" in reply:
    out += ["missing", str(reply["missing"])]
print(" ".join(out))
' "$work/stderr"
}

not_found() {  # not_found PATH
  echo "This case's messages could not be found. Zarvo looked for them at $1. If the case was copied or moved from another folder or computer, copy its .data folder along with it; otherwise parse the return again."
}

expect_listed() {  # expect_listed ARGS WANT
  local got
  got="$(listed "$1")"
  [[ "$got" == "$2" ]] || fail "by ids $1" "got  $got" "want $2"
}

conv="$work/conversation"
python3 "$2/tests/fixtures/message_stores.py" "$schema/messages.sql" "$conv" 60 || fail "conversation fixture"
sqlite="$conv/messages.sqlite"
lines="$conv/messages.jsonl"
# A replaced call record's id that now stands for m7, known to the SQLite store only.
sqlite3 "$sqlite" "CREATE TABLE zarvo_message_aliases(alias TEXT PRIMARY KEY, message_id TEXT NOT NULL);
  INSERT INTO zarvo_message_aliases VALUES ('rec-7', 'm7');" || fail "alias fixture"

# Messages by ids: both stores list the same messages in store order.
for store in "$sqlite" "$lines"; do
  expect_listed "{\"path\":\"$store\",\"ids\":[\"m40\",\" m2\",\"m2\",\"zz\",\"m5\",\"\"]}" "2 5 40 missing 1"
  expect_listed "{\"path\":\"$store\",\"ids\":[\"m59\",\"m0\"]}" "0 59 missing 0"
done
expect_listed "{\"path\":\"$sqlite\",\"ids\":[\"rec-7\",\"m8\"]}" "7 8 missing 0"
expect_listed "{\"path\":\"$lines\",\"ids\":[\"rec-7\",\"m8\"]}" "8 missing 1"
sqlite_reply="$("$zarvo" call --text read_message_store_messages_by_ids "{\"path\":\"$sqlite\",\"ids\":[\"m3\",\"m1\"]}")"
lines_reply="$("$zarvo" call --text read_message_store_messages_by_ids "{\"path\":\"$lines\",\"ids\":[\"m3\",\"m1\"]}")"
[[ -n "$sqlite_reply" && "$sqlite_reply" == "$lines_reply" ]] || fail "replies differ" "$sqlite_reply" "$lines_reply"
expect --text read_message_store_messages_by_ids "{\"path\":\"$lines\",\"ids\":[\"m1\"]}" 0 \
  '{"ok":true,"messages":[{"_store_index":1,"artifact_type":"message","author":"bob","body":"message 1","direction":"incoming","id":"m1","platform":"Instagram","sent":"2024-01-01T01:00:00Z","source_section":"Messages","thread_id":"t1"}],"missing":0}' ""
expect --text read_message_store_messages_by_ids "{\"path\":\"$work/none.sqlite\",\"ids\":[\" \"]}" 0 \
  '{"ok":true,"messages":[]}' ""
expect read_message_store_messages_by_ids "{\"path\":\"$work/none.jsonl\",\"ids\":[]}" 0 '"{\"ok\":true,\"messages\":[]}"' ""

# More ids than one statement can bind.
python3 -c '
import json, sys
ids = ["m%d" % i for i in range(0, 60, 7)] + ["n%d" % i for i in range(130000)]
print(json.dumps({"path": sys.argv[1], "ids": ids}))
' "$sqlite" >"$work/many.json"
got="$("$zarvo" call --text read_message_store_messages_by_ids - <"$work/many.json" 2>"$work/stderr" | python3 -c '
import json, sys
reply = json.load(sys.stdin)
print(" ".join(str(m["_store_index"]) for m in reply["messages"]), "missing", reply["missing"])')"
[[ "$got" == "0 7 14 21 28 35 42 49 56 missing 130000" ]] || fail "many ids" "got $got" "$(cat "$work/stderr")"

expect read_message_store_messages_by_ids "{\"path\":\"$sqlite\"}" 1 "" \
  "command read_message_store_messages_by_ids missing required key ids"
expect read_message_store_messages_by_ids "{\"path\":\"$sqlite\",\"ids\":[\"m1\",2]}" 1 "" \
  'invalid args `ids` for command `read_message_store_messages_by_ids`: invalid type: integer `2`, expected a string'
expect read_message_store_messages_by_ids "{\"path\":\"$work/none.sqlite\",\"ids\":[\"m1\"]}" 1 "" \
  "$(not_found "$work/none.sqlite")"
expect read_message_store_messages_by_ids "{\"path\":\"$work/none.jsonl\",\"ids\":[\"m1\"]}" 1 "" \
  "Failed to open message store: No such file or directory (os error 2)"

# List position: the reply, the object and the array form of the filter.
expect --text read_message_store_list_position "{\"path\":\"$sqlite\",\"filter\":{\"threadId\":\"t1\"},\"ids\":[\"m3\",\"m4\"]}" 0 \
  '{"id":"m4","index":1,"ok":true,"total":20}' ""
expect --text read_message_store_list_position "{\"path\":\"$sqlite\",\"filter\":[\"\",null,\"t1\"],\"ids\":[\"m3\",\"m4\"],\"reverse\":null}" 0 \
  '{"id":"m4","index":1,"ok":true,"total":20}' ""
expect --text read_message_store_list_position "{\"path\":\"$sqlite\",\"filter\":{\"threadId\":\"t1\"},\"ids\":[\"rec-7\"],\"reverse\":true}" 0 \
  '{"id":"rec-7","index":17,"ok":true,"total":20}' ""
expect --text read_message_store_list_position "{\"path\":\"$sqlite\",\"filter\":{\"threadId\":\"t1\"},\"ids\":[\"m3\"]}" 0 \
  '{"id":null,"index":1,"ok":true,"total":20}' ""
expect --text read_message_store_list_position "{\"path\":\"$sqlite\",\"filter\":[],\"ids\":[]}" 0 \
  '{"id":null,"index":null,"ok":true,"total":60}' ""

# The index is where the page reader shows the message, for every filter.
python3 - "$zarvo" "$sqlite" <<'PY' || failures=$((failures + 1))
import json, subprocess, sys

zarvo, store = sys.argv[1], sys.argv[2]
failed = 0

def call(command, args):
    done = subprocess.run([zarvo, "call", "--text", command, json.dumps(args)], capture_output=True, text=True)
    if done.returncode != 0:
        return {"error": done.stderr.strip()}
    return json.loads(done.stdout)

filters = [
    {},
    {"threadId": "t2"},
    {"author": "ANN"},
    {"directionFilter": "incoming", "targetTokens": ["me"]},
    {"fromDate": "2024-01-01T05:30:00", "toDate": "2024-01-02T10:30:00"},
    {"search": "hello"},
    {"hideContentMissing": True, "threadId": "t0"},
]
for reverse in (False, True):
    everything = call("read_message_store_page", {"path": store, "offset": 0, "limit": 100, "reverse": reverse})
    unfiltered = [m["_store_index"] for m in everything["messages"]]
    for f in filters:
        page = call("read_message_store_page", {"path": store, "offset": 0, "limit": 100, "reverse": reverse, **f})
        order = [m["_store_index"] for m in page.get("messages", [])]
        for i in (5, 6, 33):
            got = call("read_message_store_list_position",
                       {"path": store, "filter": f, "reverse": reverse, "ids": ["nope", f"m{i}"]})
            if i in order:
                want = {"id": f"m{i}", "index": order.index(i), "ok": True, "total": len(order)}
            else:  # where it would stand: the listed messages ahead of it unfiltered
                ahead = set(unfiltered[:unfiltered.index(i)])
                want = {"id": None, "index": len([r for r in order if r in ahead]), "ok": True, "total": len(order)}
            if got != want:
                failed += 1
                print("FAIL: list position", f, "reverse", reverse, f"m{i}", "got", got, "want", want)
sys.exit(1 if failed else 0)
PY

p="\"path\":\"$sqlite\""
cmd=read_message_store_list_position
expect $cmd "{$p,\"ids\":[]}" 1 "" "command $cmd missing required key filter"
expect $cmd "{$p,\"filter\":{}}" 1 "" "command $cmd missing required key ids"
expect $cmd "{$p,\"filter\":\"t1\",\"ids\":[]}" 1 "" \
  "invalid args \`filter\` for command \`$cmd\`: invalid type: string \"t1\", expected struct MessageListFilter"
expect $cmd "{$p,\"filter\":{\"thread\":\"t1\"},\"ids\":[]}" 1 "" \
  "invalid args \`filter\` for command \`$cmd\`: unknown field \`thread\`, expected one of \`search\`, \`app\`, \`threadId\`, \`author\`, \`fromDate\`, \`toDate\`, \`directionFilter\`, \`excludedSections\`, \`includedCategories\`, \`targetTokens\`, \`hideContentMissing\`, \`searchIn\`"
expect $cmd "{$p,\"filter\":[null,null,5],\"ids\":[]}" 1 "" \
  "invalid args \`filter\` for command \`$cmd\`: invalid type: integer \`5\`, expected a string"
expect $cmd "{$p,\"filter\":{},\"ids\":[],\"reverse\":\"yes\"}" 1 "" \
  "invalid args \`reverse\` for command \`$cmd\`: invalid type: string \"yes\", expected a boolean"
expect $cmd "{$p,\"filter\":{},\"ids\":\"m1\"}" 1 "" \
  "invalid args \`ids\` for command \`$cmd\`: invalid type: string \"m1\", expected a sequence"
# Any name is opened as a SQLite store.
expect $cmd "{\"path\":\"$lines\",\"filter\":{},\"ids\":[\"m1\"]}" 1 "" \
  "$(not_found "$lines")"

if ((failures)); then
  echo "$failures by-ids and list-position checks failed"
  exit 1
fi
echo "by-ids and list-position checks passed"
