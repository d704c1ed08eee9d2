#!/usr/bin/env bash
# Drives the thread-member, menu and range-count commands through `zarvo call`
# on message stores built from the back end's schema with the sqlite3 shell.
source "$(dirname "$0")/common.sh"
schema="$2/backend/schema"

store() {  # store FILE SCHEMA_SQL [SQL]
  { echo "$2"; echo "${3:-}"; } | sqlite3 "$1" || fail "fixture $1"
}

not_found() {  # not_found PATH
  echo "This case's messages could not be found. Zarvo looked for them at $1. If the case was copied or moved from another folder or computer, copy its .data folder along with it; otherwise parse the return again."
}

s="$work/stores"
mkdir -p "$s"
chat="$s/chat.sqlite"
store "$chat" "$(cat "$schema/messages.sql")" "
INSERT INTO messages(row_id, message_id, thread_id, author, sent, sent_date, artifact_type, source_section, app,
                     payload) VALUES
  (1, 'm1', 't1', 'Ann', '2024-03-01T10:00:00Z', '2024-03-01', 'message', 'Messages', 'WhatsApp',
   '{\"id\":\"m1\",\"thread_id\":\"t1\",\"author\":\"Ann\",\"participants\":[\"ann\",\"+1 (555) 123-4567\"]}'),
  (2, 'm2', 't1', 'Bob', '2024-03-01T11:00:00Z', '2024-03-01', 'call', 'Calls', 'WhatsApp',
   '{\"id\":\"m2\",\"thread_id\":\"t1\",\"author\":\"Bob\",\"thread_name\":\"Family\",\"body\":\"call 15551234567\"}'),
  (3, 'm3', ' ', 'Cy', '', '', 'like', 'Likes', '',
   '{\"id\":\"m3\",\"author\":\"Cy\",\"thread_name\":\"Loose\",\"category\":\" Reactions \"}'),
  (4, 'm4', 't2', '+1 (555) 123-4567', '2024-03-02T09:00:00Z', '2024-03-02', 'message', 'Messages', '',
   'broken \"category\" {');
INSERT INTO threads(thread_id, member_count, members) VALUES
  ('t1', NULL, '[{\"label\":\"Ann\"},{\"identifier\":\" Dee \"},\"plain\"]'),
  ('t2', 0, '[{\"label\":\"Eve\"}]'),
  ('gone', 2, '[{\"label\":\"Nobody\"}]');"

# Thread members: the stored elements as they are, the count stored or counted.
expect --text read_message_store_thread_members "{\"path\":\"$chat\",\"threadId\":\" t1 \"}" 0 \
  '{"member_count":3,"members":[{"label":"Ann"},{"identifier":" Dee "},"plain"],"ok":true}' ""
expect --text read_message_store_thread_members "{\"path\":\"$chat\",\"threadId\":\"t2\"}" 0 \
  '{"member_count":0,"members":[{"label":"Eve"}],"ok":true}' ""
for other in "{\"path\":\"$chat\",\"threadId\":\"t9\"}" "{\"path\":\"$s/none.jsonl\",\"threadId\":\"t1\"}"; do
  expect --text read_message_store_thread_members "$other" 0 '{"member_count":0,"members":[],"ok":true}' ""
done
expect read_message_store_thread_members "{\"path\":\"$s/none.sqlite\",\"threadId\":\"t1\"}" 1 "" \
  "Failed to open SQLite message store: unable to open database file"
expect read_message_store_thread_members "{\"path\":\"$chat\"}" 1 "" \
  "command read_message_store_thread_members missing required key threadId"
expect read_message_store_thread_members "{\"path\":\"$chat\",\"threadId\":1}" 1 "" \
  'invalid args `threadId` for command `read_message_store_thread_members`: invalid type: integer `1`, expected a string'

# The full menus: members first, then the names of the messages; the label
# from the first thread name; the blank thread as "unthreaded"; each message
# counted once, for the author who wrote it, though others name the phone
# number (also by its digits).
expect --text read_message_store_filter_options "{\"path\":\"$chat\"}" 0 \
  '{"ok":true,"threads":[{"id":"t1","label":"Family","count":2,"participants":["Ann","Dee","+1 (555) 123-4567","Bob"],"member_count":3},{"id":"unthreaded","label":"Loose","count":1,"participants":["Cy"]},{"id":"t2","label":"t2","count":1,"participants":["Eve"],"member_count":0}],"authors":[{"author":"+1 (555) 123-4567","count":1},{"author":"Ann","count":1},{"author":"Bob","count":1},{"author":"Cy","count":1}]}' ""
# The quick list: names from SQLite's grouping, the same authors, no participants.
expect --text read_message_store_filter_list "{\"path\":\"$chat\"}" 0 \
  '{"ok":true,"threads":[{"id":"t1","label":"Family","count":2,"participants":[]},{"id":"unthreaded","label":"Loose","count":1,"participants":[]},{"id":"t2","label":"t2","count":1,"participants":[]}],"authors":[{"author":"+1 (555) 123-4567","count":1},{"author":"Ann","count":1},{"author":"Bob","count":1},{"author":"Cy","count":1}]}' ""

# A JSON-lines store answers both commands alike, participants included.
lines="$s/chat.jsonl"
printf '%s\n' '{"thread_id":"t1","author":"Ann","participants":["Ann","bob"]}' \
  '{"thread_id":" t1 ","author":"Bob","thread_name":"Too late","participants":["BOB","Cy"]}' \
  'not json' '[1,2]' '{"author":"Dee","thread_name":"Loose"}' >"$lines"
want='{"ok":true,"threads":[{"id":"t1","label":"t1","count":2,"participants":["Ann","bob","Cy"]},{"id":"unthreaded","label":"unthreaded","count":2,"participants":["Dee"]}],"authors":[{"author":"Ann","count":1},{"author":"Bob","count":1},{"author":"Dee","count":1}]}'
expect --text read_message_store_filter_options "{\"path\":\"$lines\"}" 0 "$want" ""
expect --text read_message_store_filter_list "{\"path\":\"$lines\"}" 0 "$want" ""

for command in read_message_store_filter_options read_message_store_filter_list; do
  expect "$command" "{\"path\":\"$s/none.sqlite\"}" 1 "" "$(not_found "$s/none.sqlite")"
  expect "$command" "{\"path\":\"$s/none.jsonl\"}" 1 "" \
    "Failed to open message store: No such file or directory (os error 2)"
  expect "$command" '{}' 1 "" "command $command missing required key path"
  expect "$command" '{"path":null}' 1 "" "command $command missing required key path"
done

# Range counts: apps, and categories from the payload unless it names none
# or is no JSON.
expect --text count_message_store_in_range "{\"path\":\"$chat\"}" 0 \
  '{"apps":[{"count":2,"label":""},{"count":2,"label":"WhatsApp"}],"categories":[{"count":2,"label":"Messages"},{"count":1,"label":"Calls"},{"count":1,"label":"Reactions"}],"ok":true,"total":4}' ""
expect --text count_message_store_in_range "{\"path\":\"$chat\",\"fromDate\":null,\"toDate\":\" 2024-03-01 \"}" 0 \
  '{"apps":[{"count":2,"label":"WhatsApp"}],"categories":[{"count":1,"label":"Calls"},{"count":1,"label":"Messages"}],"ok":true,"total":2}' ""
expect --text count_message_store_in_range "{\"path\":\"$chat\",\"fromDate\":\"2024-03-01T10:30:00\"}" 0 \
  '{"apps":[{"count":1,"label":""},{"count":1,"label":"WhatsApp"}],"categories":[{"count":1,"label":"Calls"},{"count":1,"label":"Messages"}],"ok":true,"total":2}' ""

# A store without the app column names its categories by artifact type.
plain="$s/plain.SQLITE"
store "$plain" "$(grep -v "^    app TEXT" "$schema/messages.sql")" "
INSERT INTO messages(row_id, message_id, artifact_type, payload) VALUES
  (1, 'a', 'like', '{}'), (2, 'b', 'like', '{}'), (3, 'c', 'comment_like', '{}'), (4, 'd', 'comment', '{}'),
  (5, 'e', 'call', '{}'), (6, 'f', 'message', '{}'), (7, 'g', 'reported_message', '{\"category\":\"\"}');"
expect --text count_message_store_in_range "{\"path\":\"$plain\"}" 0 \
  '{"apps":[],"categories":[{"count":2,"label":"Likes"},{"count":2,"label":"Messages"},{"count":1,"label":"Calls"},{"count":1,"label":"Comment Likes"},{"count":1,"label":"Comments"}],"ok":true,"total":7}' ""

expect count_message_store_in_range "{\"path\":\"$lines\"}" 1 "" "Range counts are only kept for SQLite message stores"
expect count_message_store_in_range "{\"path\":\"$s/none.sqlite\"}" 1 "" "$(not_found "$s/none.sqlite")"
expect count_message_store_in_range "{\"path\":\"$chat\",\"toDate\":5}" 1 "" \
  'invalid args `toDate` for command `count_message_store_in_range`: invalid type: integer `5`, expected a string'

if ((failures)); then
  echo "$failures filter command checks failed"
  exit 1
fi
echo "filter command checks passed"
