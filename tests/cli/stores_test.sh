#!/usr/bin/env bash
# Drives the case record store commands through `zarvo call` on stores built
# from the back end's schema files with the sqlite3 shell.
source "$(dirname "$0")/common.sh"
schema="$2/backend/schema"

store() {  # store FILE KIND [SQL]
  { cat "$schema/$2.sql"; echo "${3:-}"; } | sqlite3 "$1" || { echo "FAIL: fixture $1"; failures=$((failures + 1)); }
}

not_found() {  # not_found LABEL PATH
  echo "This case's $1 could not be found. Zarvo looked for them at $2. If the case was copied or moved from another folder or computer, copy its .data folder along with it; otherwise parse the return again."
}

s="$work/stores"
mkdir -p "$s/folder.sqlite"
store "$s/records.sqlite" records "
  INSERT INTO records(row_id, bucket, sort_key, payload) VALUES
    (2, 'calls', '2024-03-05T10:00:00Z', '{\"time\":\"10:00\",\"to\":\"+1 555\"}'),
    (1, 'texts', '2024-03-31T23:59:59.900Z', '{\"time\":\"x\"}'),
    (3, 'calls', '2024-04-01T00:00:00Z', '{\"time\":\"x\"}'),
    (4, 'calls', '', 'not json');
  INSERT INTO store_meta VALUES ('owner_key', 'acct:7');"
store "$s/empty.sqlite" records "PRAGMA user_version = 1;"
store "$s/media.sqlite" media
printf 'not a database' >"$s/text.sqlite"
: >"$s/zero.sqlite"
: >"$s/notes.txt"

# store_present
expect store_present "{\"path\":\"$s/records.sqlite\"}" 0 true ""
expect store_present "{\"path\":\"$s/missing.sqlite\"}" 0 false ""
expect store_present "{\"path\":\"$s/folder.sqlite\"}" 0 false ""
expect store_present "{\"path\":\"$s/zero.sqlite\"}" 0 false ""
expect store_present "{\"path\":\"$s/notes.txt\"}" 0 true ""
expect store_present "{\"path\":\"$s/text.sqlite\"}" 0 true ""
expect store_present '{}' 1 "" "command store_present missing required key path"

# read_record_store_page: the reply is the page as JSON text.
expect --text read_record_store_page "{\"path\":\"$s/records.sqlite\",\"offset\":0,\"limit\":2000}" 0 \
  '{"ok":true,"records":[{"bucket":"texts","record":{"time":"x"}},{"bucket":"calls","record":{"time":"10:00","to":"+1 555"}},{"bucket":"calls","record":{"time":"x"}},{"bucket":"calls","record":null}],"total":4}' ""
expect read_record_store_page "{\"path\":\"$s/records.sqlite\",\"offset\":1,\"limit\":1,\"bucket\":\"calls\"}" 0 \
  '"{\"ok\":true,\"records\":[{\"bucket\":\"calls\",\"record\":{\"time\":\"x\"}}],\"total\":3}"' ""
expect --text read_record_store_page "{\"path\":\"$s/records.sqlite\",\"offset\":0,\"limit\":5,\"bucket\":null}" 0 \
  '{"ok":true,"records":[{"bucket":"texts","record":{"time":"x"}},{"bucket":"calls","record":{"time":"10:00","to":"+1 555"}},{"bucket":"calls","record":{"time":"x"}},{"bucket":"calls","record":null}],"total":4}' ""
expect --text read_record_store_page "{\"path\":\"$s/empty.sqlite\",\"offset\":0,\"limit\":2000}" 0 \
  '{"ok":true,"records":[],"total":0}' ""
for name in missing.sqlite folder.sqlite text.sqlite media.sqlite; do
  expect read_record_store_page "{\"path\":\"$s/$name\",\"offset\":0,\"limit\":10}" 1 "" "$(not_found records "$s/$name")"
done
expect read_record_store_page "{\"path\":\"$s/records.sqlite\",\"offset\":-1,\"limit\":10}" 1 "" \
  'invalid args `offset` for command `read_record_store_page`: invalid value: integer `-1`, expected u64'
expect read_record_store_page "{\"path\":\"$s/records.sqlite\",\"offset\":0}" 1 "" \
  "command read_record_store_page missing required key limit"

# record_store_owner_keys
expect record_store_owner_keys "{\"paths\":[\"$s/records.sqlite\",\"$s/missing.sqlite\",\"$s/media.sqlite\",\"$s/text.sqlite\"]}" 0 \
  '["acct:7","","",""]' ""
expect record_store_owner_keys '{"paths":[]}' 0 '[]' ""
expect record_store_owner_keys '{"paths":"one"}' 1 "" \
  'invalid args `paths` for command `record_store_owner_keys`: invalid type: string "one", expected a sequence'
[[ -e "$s/missing.sqlite" ]] && { echo "FAIL: a missing store was created"; failures=$((failures + 1)); }

# count_record_stores_in_range: the reply is the array as JSON text.
expect --text count_record_stores_in_range \
  "{\"paths\":[\"$s/records.sqlite\",\"$s/missing.sqlite\",\"$s/media.sqlite\"],\"fromDate\":\"2024-03-01T00:00:00\",\"toDate\":\"2024-03-31\"}" 0 \
  "[{\"in_range\":2,\"path\":\"$s/records.sqlite\",\"total\":4,\"undated\":1},{\"error\":\"Failed to open SQLite record store: unable to open database file\",\"path\":\"$s/missing.sqlite\"},{\"error\":\"Failed to read record store times: no such table: records\",\"path\":\"$s/media.sqlite\"}]" ""
expect --text count_record_stores_in_range "{\"paths\":[\"$s/records.sqlite\"],\"toDate\":null}" 0 \
  "[{\"in_range\":4,\"path\":\"$s/records.sqlite\",\"total\":4,\"undated\":1}]" ""
expect --text count_record_stores_in_range "{\"paths\":[\"$s/empty.sqlite\"],\"fromDate\":\"2024-01-01\"}" 0 \
  "[{\"in_range\":0,\"path\":\"$s/empty.sqlite\",\"total\":0,\"undated\":0}]" ""
expect count_record_stores_in_range '{"paths":[]}' 0 '"[]"' ""
expect count_record_stores_in_range '{"fromDate":"2024-01-01"}' 1 "" \
  "command count_record_stores_in_range missing required key paths"

echo "cli stores: $failures failed"
exit $((failures > 0))
