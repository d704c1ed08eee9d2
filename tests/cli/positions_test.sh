#!/usr/bin/env bash
# Drives the message position and context commands through `zarvo call` on one
# conversation stored both as SQLite and as JSON lines.
source "$(dirname "$0")/common.sh"
root="$2"
schema="$root/backend/schema"

placed() { echo "{\"ok\":true,\"index\":$1}"; }
unplaced='{"ok":false,"index":null}'
no_window='{"ok":false,"messages":[],"targetIndex":null}'

# window JSON WANT: "target T [line L]: i i i" of a context reply.
window() {
  local got
  got="$("$zarvo" call --text read_message_store_context_by_id "$1" 2>"$work/stderr" | python3 -c '
import json, sys
text = sys.stdin.read()
if not text:
    print("error:", open(sys.argv[1]).read().strip())
    sys.exit()
reply = json.loads(text)
if not reply["ok"]:
    print(text)
    sys.exit()
line = " line %d" % reply["storeIndex"] if "storeIndex" in reply else ""
listed = [str(m["_store_index"]) if isinstance(m, dict) else "text" for m in reply["messages"]]
print("target %d%s: %s" % (reply["targetIndex"], line, " ".join(listed)))
' "$work/stderr")"
  [[ "$got" == "$2" ]] || fail "context $1" "got  $got" "want $2"
}

# The fixture: 60 messages m0..m59, an hour apart from 2024-01-01T00:00:00Z
# (m5, m11, ... share the time of the message before), threads t0..t2 by
# i % 3, authors by i % 5 (bob for 1, cy.dee_7 for 3), content missing for
# i % 11 == 6; row ids and line numbers are i, so the reader's forward order
# is i itself.
conv="$work/conversation"
python3 "$root/tests/fixtures/message_stores.py" "$schema/messages.sql" "$conv" 60 || fail "conversation fixture"
sq="$conv/messages.sqlite"
jl="$conv/messages.jsonl"

# --- positions over the whole store -------------------------------------
expect --text read_message_store_position_by_id "{\"path\":\"$sq\",\"id\":\"m10\"}" 0 "$(placed 10)" ""
expect --text read_message_store_position_by_id "{\"path\":\"$sq\",\"id\":\" m10 \",\"reverse\":true}" 0 "$(placed 49)" ""
expect --text read_message_store_position_by_id "{\"path\":\"$sq\",\"id\":\"m999\"}" 0 "$unplaced" ""
expect --text read_message_store_position_by_id "{\"path\":\"$jl\",\"id\":\"m10\"}" 0 "$(placed 10)" ""
expect --text read_message_store_position_by_id "{\"path\":\"$jl\",\"id\":\"m10\",\"reverse\":true}" 0 "$(placed 10)" ""
expect --text read_message_store_position_by_id "{\"path\":\"$jl\",\"id\":\"m999\",\"reverse\":null}" 0 "$unplaced" ""
expect --text read_message_store_position_by_id "{\"path\":\"$work/none.sqlite\",\"id\":\"  \"}" 0 "$unplaced" ""
expect --text read_message_store_position_by_id "{\"path\":\"$work/none.jsonl\",\"id\":\"m1\"}" 1 "" \
  "Failed to open message store: No such file or directory (os error 2)"

# m11 shares its time with m10; the author tells them apart.
at10='"sent":"2024-01-01T10:00:00Z"'
expect --text read_message_store_position_by_identity "{\"path\":\"$sq\",\"id\":\"x\",$at10}" 0 "$(placed 10)" ""
expect --text read_message_store_position_by_identity "{\"path\":\"$sq\",\"id\":\"x\",$at10,\"author\":\" bob \"}" 0 "$(placed 11)" ""
expect --text read_message_store_position_by_identity "{\"path\":\"$sq\",\"id\":\"x\",$at10,\"author\":\"bob\",\"reverse\":true}" 0 \
  "$(placed 48)" ""
expect --text read_message_store_position_by_identity "{\"path\":\"$sq\",\"id\":\"m20\",\"sent\":\"\",\"author\":null}" 0 "$(placed 20)" ""
expect --text read_message_store_position_by_identity "{\"path\":\"$sq\",\"id\":\"\",\"sent\":\"\",\"storeIndex\":33}" 0 "$(placed 33)" ""
expect --text read_message_store_position_by_identity "{\"path\":\"$sq\",\"id\":\"\",\"sent\":\"\",\"storeIndex\":60}" 1 "" \
  "Failed to find SQLite context target by content, id, or row: no message has row id 60"
expect --text read_message_store_position_by_identity "{\"path\":\"$sq\",\"id\":\"\",\"sent\":\"\",\"threadId\":\"t0\"}" 1 "" \
  "Failed to find SQLite context target by content or id."
expect --text read_message_store_position_by_identity "{\"path\":\"$sq\",\"id\":\"x\",\"sent\":\"\",\"storeIndex\":-1}" 1 "" \
  'invalid args `storeIndex` for command `read_message_store_position_by_identity`: invalid value: integer `-1`, expected u64'
expect --text read_message_store_position_by_identity "{\"path\":\"$sq\",\"id\":\"x\",\"sent\":\"\",\"storeIndex\":1.5}" 1 "" \
  'invalid args `storeIndex` for command `read_message_store_position_by_identity`: invalid type: floating point `1.5`, expected u64'
expect --text read_message_store_position_by_identity "{\"path\":\"$sq\",\"id\":\"x\"}" 1 "" \
  "command read_message_store_position_by_identity missing required key sent"
expect --text read_message_store_position_by_identity "{\"path\":\"$jl\",\"id\":\"m1\",\"sent\":\"\"}" 1 "" \
  "Identity positioning requires a SQLite message store"

expect --text read_message_store_position_by_timestamp "{\"path\":\"$sq\",$at10}" 0 "$(placed 10)" ""
expect --text read_message_store_position_by_timestamp "{\"path\":\"$sq\",$at10,\"reverse\":true}" 0 "$(placed 48)" ""
expect --text read_message_store_position_by_timestamp "{\"path\":\"$sq\",\"sent\":\"2024-01-01 10:30:00\"}" 0 "$(placed 12)" ""
expect --text read_message_store_position_by_timestamp "{\"path\":\"$sq\",\"sent\":\"2031-01-01\"}" 0 "$(placed 60)" ""
expect --text read_message_store_position_by_timestamp "{\"path\":\"$work/none.sqlite\",\"sent\":\"soon\"}" 0 "$unplaced" ""
expect --text read_message_store_position_by_timestamp "{\"path\":\"$jl\",\"sent\":\"soon\"}" 1 "" \
  "Timestamp positioning requires a SQLite message store"

# --- the context window ---------------------------------------------------
# The messages of the target's thread just before and after it, in the
# reader's order: the thread given, else the target's own.
window "{\"path\":\"$sq\",\"id\":\"m30\",\"before\":3,\"after\":3}" "target 3: 21 24 27 30 33 36 39"
window "{\"path\":\"$sq\",\"id\":\"m30\",\"before\":3,\"after\":3,\"reverse\":true}" "target 3: 39 36 33 30 27 24 21"
window "{\"path\":\"$sq\",\"id\":\"m30\",\"before\":2,\"after\":2,\"threadId\":\"t1\"}" "target 0: 25 28 31 34"
window "{\"path\":\"$sq\",\"id\":\"x\",$at10,\"author\":\"bob\",\"before\":1,\"after\":1}" "target 1: 8 11 14"
window "{\"path\":\"$sq\",\"id\":\"x\",\"storeIndex\":2,\"before\":4,\"after\":0}" "target 0: 2"
window "{\"path\":\"$jl\",\"id\":\"m30\",\"before\":3,\"after\":3}" "target 3 line 30: 27 28 29 30 31 32 33"
window "{\"path\":\"$jl\",\"id\":\"m30\",\"before\":3,\"after\":3,\"threadId\":\"T0\"}" "target 3 line 30: 21 24 27 30 33 36 39"
window "{\"path\":\"$jl\",\"id\":\"m58\",\"before\":1,\"after\":3,\"reverse\":true}" "target 1 line 58: 59 58 57"
window "{\"path\":\"$jl\",\"id\":\"x\",$at10,\"author\":\"bob\",\"before\":1,\"after\":1}" "target 1 line 11: 10 11 12"
window "{\"path\":\"$jl\",\"id\":\"m30\",\"sent\":\"2024-01-01T00:00:01Z\"}" "$no_window"
window "{\"path\":\"$sq\",\"id\":\"  \",\"storeIndex\":3}" "$no_window"
window "{\"path\":\"$sq\",\"id\":\"none\"}" "error: Failed to find SQLite context target by content or id."
expect --text read_message_store_context_by_id "{\"path\":\"$sq\",\"id\":\"m1\",\"after\":-3}" 1 "" \
  'invalid args `after` for command `read_message_store_context_by_id`: invalid value: integer `-3`, expected u64'

# Both stores list a message in the same form.
for store in "$sq" "$jl"; do
  got="$("$zarvo" call --text read_message_store_context_by_id "{\"path\":\"$store\",\"id\":\"m7\",\"before\":0,\"after\":0}" |
    python3 -c '
import json, sys
reply = json.load(sys.stdin)
line = open(sys.argv[1]).read().splitlines()[7]
want = dict(json.loads(line), _store_index=7)
print("same" if reply["messages"] == [want] and reply["targetIndex"] == 0 else "differs: %s" % reply)
' "$jl")"
  [[ "$got" == same ]] || fail "list form in $store" "$got"
done

# --- filtered positions -----------------------------------------------------
fid() { echo "{\"path\":\"$sq\",\"id\":\"m30\",\"sent\":\"\"$1}"; }
expect --text read_message_store_filtered_position_by_identity "$(fid '')" 0 "$(placed 30)" ""
expect --text read_message_store_filtered_position_by_identity "$(fid ',"threadId":"t0"')" 0 "$(placed 10)" ""
expect --text read_message_store_filtered_position_by_identity "$(fid ',"threadId":"t1"')" 0 "$(placed 10)" ""
expect --text read_message_store_filtered_position_by_identity "$(fid ',"party":"party:cy.dee_7"')" 0 "$(placed 6)" ""
expect --text read_message_store_filtered_position_by_identity "$(fid ',"hideContentMissing":true')" 0 "$(placed 27)" ""
expect --text read_message_store_filtered_position_by_identity "$(fid ',"threadId":"t0","hideContentMissing":true,"reverse":true')" 0 \
  "$(placed 8)" ""
expect --text read_message_store_filtered_position_by_identity "$(fid ',"fromDate":"2024-01-02","toDate":"2024-01-02"')" 0 "$(placed 6)" ""
expect --text read_message_store_filtered_position_by_identity "$(fid ',"fromDate":"2024-01-03"')" 0 "$unplaced" ""
expect --text read_message_store_filtered_position_by_identity "$(fid ',"toDate":"2024-01-02T05:00:00"')" 0 "$unplaced" ""
expect --text read_message_store_filtered_position_by_identity \
  "{\"path\":\"$sq\",\"id\":\"x\",$at10,\"author\":\"bob\",\"targetThreadId\":\"T2\",\"threadId\":\"t2\"}" 0 "$(placed 3)" ""
expect --text read_message_store_filtered_position_by_identity \
  "{\"path\":\"$sq\",\"id\":\"x\",$at10,\"author\":\"bob\",\"targetThreadId\":\"t0\"}" 1 "" \
  "Failed to find SQLite context target by content or id."
expect --text read_message_store_filtered_position_by_identity "{\"path\":\"$jl\",\"id\":\"m30\",\"sent\":\"\"}" 1 "" \
  "Filtered identity positioning requires a SQLite message store"

fts() { echo "{\"path\":\"$sq\",\"sent\":\"2024-01-02T00:00:00Z\"$1}"; }
expect --text read_message_store_filtered_position_by_timestamp "$(fts ',"threadId":"t1"')" 0 "$(placed 8)" ""
expect --text read_message_store_filtered_position_by_timestamp "$(fts ',"author":"bob"')" 0 "$(placed 5)" ""
expect --text read_message_store_filtered_position_by_timestamp "$(fts ',"reverse":true,"hideContentMissing":true')" 0 "$(placed 32)" ""
expect --text read_message_store_filtered_position_by_timestamp "$(fts ',"app":"Instagram"')" 0 "$(placed 0)" ""
expect --text read_message_store_filtered_position_by_timestamp "{\"path\":\"$work/none.sqlite\",\"sent\":\" \"}" 0 "$unplaced" ""
expect --text read_message_store_filtered_position_by_timestamp "{\"path\":\"$jl\",\"sent\":\"2024-01-02\"}" 1 "" \
  "Timestamp positioning requires a SQLite message store"

# --- stores that leave a message's thread NULL --------------------------------
old="$work/old.sqlite"
sed "s/thread_id TEXT NOT NULL DEFAULT ''/thread_id TEXT/" "$schema/messages.sql" | sqlite3 "$old" || fail "old schema"
sqlite3 "$old" "
INSERT INTO messages(row_id, message_id, thread_id, author, sent, sent_date, payload) VALUES
  (1, 'a', 't1', 'Ann', '2024-03-01T10:00:00Z', '2024-03-01', '{\"id\":\"a\",\"author\":\"Ann\",\"sent\":\"2024-03-01T10:00:00Z\"}'),
  (2, 'b', NULL, 'Bob', '2024-03-02T10:00:00Z', '2024-03-02', '{\"id\":\"b\",\"author\":\"Bob\",\"sent\":\"2024-03-02T10:00:00Z\"}'),
  (3, 'c', X'07', 'Cy', '2024-03-03T10:00:00Z', '2024-03-03', '{\"id\":\"c\",\"author\":\"Cy\",\"sent\":\"2024-03-03T10:00:00Z\"}');" ||
  fail "old rows"
b='"sent":"2024-03-02T10:00:00Z","author":"Bob"'
expect --text read_message_store_position_by_identity "{\"path\":\"$old\",\"id\":\"x\",$b}" 0 "$(placed 1)" ""
expect --text read_message_store_filtered_position_by_identity "{\"path\":\"$old\",\"id\":\"x\",$b,\"threadId\":\"t1\"}" 0 "$(placed 1)" ""
window "{\"path\":\"$old\",\"id\":\"x\",$b,\"before\":1,\"after\":1}" "target 1: 1 2 3"
# A thread that is neither text nor NULL is still refused.
window "{\"path\":\"$old\",\"id\":\"x\",\"sent\":\"2024-03-03T10:00:00Z\"}" \
  "error: Failed to read SQLite context identity: column 1 (thread_id) holds a blob, not text"

# --- a message nested past any recursion --------------------------------------
deep="$work/deep.jsonl"
python3 -c '
import sys
depth = 300000
with open(sys.argv[1], "w") as f:
    f.write("{\"id\":\"m0\",\"thread_id\":\"t\"}\n")
    f.write("{\"id\":\"deep\",\"thread_id\":\"t\",\"x\":" + "[" * depth + "]" * depth + "}\n")
    f.write("{\"id\":\"m2\",\"thread_id\":\"t\"}\n")
' "$deep"
window "{\"path\":\"$deep\",\"id\":\"deep\",\"threadId\":\"t\"}" "target 1 line 1: 0 text 2"
expect --text read_message_store_position_by_id "{\"path\":\"$deep\",\"id\":\"m2\"}" 0 "$(placed 2)" ""

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "positions: all passed"
