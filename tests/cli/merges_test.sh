#!/usr/bin/env bash
# Drives the five store merge commands through `zarvo call` on pairs of stores
# built from the back end's schema files with the sqlite3 shell.
set -uo pipefail
zarvo="$1"
schema="$2/backend/schema"
work="$(cd "$(mktemp -d)" && pwd -P)"
trap 'rm -rf "$work"' EXIT
export ZARVO_TEST_DATA_ROOT="$work/data" TMPDIR="$work/tmp" HOME="$work/home" TZ=UTC
mkdir -p "$TMPDIR" "$HOME"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# merge NAME EXISTING INCOMING EXIT PATTERN STDERR: the reply text must match
# the extended regular expression; sets $reply.
merge() {
  local err code
  reply="$("$zarvo" call --text "$1" "{\"existingPath\":\"$2\",\"incomingPath\":\"$3\"}" 2>"$work/stderr")"
  code=$?
  err="$(cat "$work/stderr")"
  if [[ "$code" != "$4" || ! "$reply" =~ ^$5$ || "$err" != "$6" ]]; then
    fail "call $1 $2 $3"
    echo "  exit   $code (want $4)"
    echo "  stdout $reply (want /$5/)"
    echo "  stderr $err (want $6)"
  fi
}

# The merged store the last reply names.
merged() { sed -E 's/.*"path":"([^"]*)".*/\1/' <<<"$reply"; }

store() {  # store FILE KIND [SQL]
  { cat "$schema/$2.sql"; echo "${3:-}"; } | sqlite3 "$1" || fail "fixture $1"
}

same() {  # same WHAT WANT GOT
  [[ "$2" == "$3" ]] || { fail "$1"; echo "  got  $3"; echo "  want $2"; }
}

files() { (cd "$1" && ls -1 | tr '\n' ' '); }

hex='[0-9a-f]{12}'

# Record stores
r="$work/records"
mkdir -p "$r"
store "$r/old.sqlite" records "
  INSERT INTO records(bucket, identity, sort_key, payload) VALUES
    ('calls', 'c1', '', '{\"from\":\"old\"}'), ('calls', 'c2', '', '{}'), ('texts', 't1', '', '{}'), ('', 'e', '', '{}');
  INSERT INTO store_meta VALUES ('owner_key', 'acct:old');"
store "$r/new-merged-0123456789ab.sqlite" records "
  INSERT INTO records(bucket, identity, sort_key, payload) VALUES ('calls', 'c1', '', '{\"from\":\"new\"}');
  INSERT INTO store_meta VALUES ('owner_key', 'acct:new');"
before="$(sha256sum <"$r/new-merged-0123456789ab.sqlite")"
merge merge_record_stores "$r/old.sqlite" "$r/new-merged-0123456789ab.sqlite" 0 \
  "\{\"buckets\":\{\"calls\":2,\"texts\":1\},\"count\":4,\"path\":\"$r/new-merged-$hex\.sqlite\"\}" ""
copy="$(merged)"
same "record merge rows" "c1|{\"from\":\"new\"}
c2|{}
t1|{}
e|{}" "$(sqlite3 "$copy" "SELECT identity, payload FROM records ORDER BY identity = 'e', identity")"
same "record merge owner key" "merged:acct:new" "$(sqlite3 "$copy" "SELECT value FROM store_meta")"
same "incoming record store unchanged" "$before" "$(sha256sum <"$r/new-merged-0123456789ab.sqlite")"
listing="$(files "$r")"
merge merge_record_stores "$r/old.sqlite" "$r/./old.sqlite" 0 \
  "\{\"buckets\":\{\"calls\":2,\"texts\":1\},\"count\":4,\"path\":\"$r/old\.sqlite\"\}" ""
same "the same store twice makes no file" "$listing" "$(files "$r")"
merge merge_record_stores "$r/missing.sqlite" "$r/old.sqlite" 1 "" \
  "Failed to locate existing record store: No such file or directory (os error 2)"
merge merge_record_stores "$r/old.sqlite" "$r/missing.sqlite" 1 "" \
  "Failed to locate incoming record store: No such file or directory (os error 2)"
store "$r/media.sqlite" media
merge merge_record_stores "$r/media.sqlite" "$r/old.sqlite" 1 "" \
  "Failed to merge record stores: no such table: previous_store.records"
out="$("$zarvo" call merge_record_stores "{\"existingPath\":\"$r/old.sqlite\"}" 2>&1)"
same "record merge without incomingPath" "command merge_record_stores missing required key incomingPath" "$out"

# IP-log stores
i="$work/ip"
mkdir -p "$i"
store "$i/old.sqlite" ip_logs "
  INSERT INTO ip_logs(ip, kind, source, time, time_sort, payload) VALUES
    ('10.0.0.1', 'login', 'a', 'Jan 1', '2024-01-01T00:00:00', '{}'),
    ('10.0.0.2', 'login', 'a', 'Dec 5', '2023-12-05T00:00:00', '{}');"
store "$i/new.sqlite" ip_logs "
  INSERT INTO ip_logs(ip, kind, source, time, time_sort, payload) VALUES
    ('10.0.0.1', 'login', 'a', 'Jan 1', '2024-01-01T00:00:00', '{}'),
    ('10.0.0.3', 'logout', 'b', 'Mar 9', '2024-03-09T00:00:00', '{}'), ('10.0.0.4', '', '', '', '!', '{}');"
merge merge_ip_log_stores "$i/old.sqlite" "$i/new.sqlite" 0 \
  "\{\"count\":4,\"first_seen\":\"Dec 5\",\"first_seen_source\":\"a\",\"last_seen\":\"Mar 9\",\"last_seen_source\":\"b\",\"path\":\"$i/new-merged-$hex\.sqlite\",\"unique_ips\":4\}" ""
store "$i/undated.sqlite" ip_logs "INSERT INTO ip_logs(ip, time_sort, payload) VALUES ('10.0.0.9', '', '{}');"
merge merge_ip_log_stores "$i/undated.sqlite" "$i/undated.sqlite" 0 \
  "\{\"count\":1,\"path\":\"$i/undated\.sqlite\",\"unique_ips\":1\}" ""
merge merge_ip_log_stores "$i/gone.sqlite" "$i/new.sqlite" 1 "" \
  "Failed to locate existing IP log store: No such file or directory (os error 2)"

# Message stores
m="$work/messages"
mkdir -p "$m"
store "$m/old.sqlite" messages "
  INSERT INTO messages(message_id, thread_id, platform, author, sent, payload) VALUES
    ('m1', 't', 'p', 'a', 's', '{\"v\":\"old\"}'), ('m2', 't', 'p', 'a', 's', '{\"content_missing\":true}');
  UPDATE messages SET content_missing = 1 WHERE message_id = 'm2';
  INSERT INTO threads VALUES ('t', 'older', 1, '[]'), ('u', 'only older', 1, '[]');"
store "$m/new.sqlite" messages "
  INSERT INTO messages(message_id, thread_id, platform, author, sent, payload) VALUES
    ('m1', 't', 'p', 'a', 's', '{\"v\":\"new\"}');
  INSERT INTO threads VALUES ('t', 'newer', 2, '[]');
  CREATE TABLE zarvo_store_migrations (name TEXT PRIMARY KEY);
  INSERT INTO zarvo_store_migrations VALUES ('chronology_identity_v1'), ('direction_v1'), ('content_missing_v1'),
    ('message_text_v1'), ('message_text_v2'), ('meta_call_labels_v1');"
before="$(sha256sum <"$m/new.sqlite")"
merge merge_message_stores "$m/old.sqlite" "$m/new.sqlite" 0 \
  "\{\"content_missing_count\":1,\"count\":2,\"path\":\"$m/new-merged-$hex\.sqlite\",\"thread_member_count\":2\}" ""
copy="$(merged)"
same "message merge rows" "m1|{\"v\":\"new\"}
m2|{\"content_missing\":true}" "$(sqlite3 "$copy" "SELECT message_id, payload FROM messages ORDER BY row_id")"
same "message merge threads" "t|newer
u|only older" "$(sqlite3 "$copy" "SELECT thread_id, label FROM threads ORDER BY thread_id")"
same "message merge clears the migration marks" "meta_call_labels_v1" \
  "$(sqlite3 "$copy" "SELECT name FROM zarvo_store_migrations")"
same "incoming message store unchanged" "$before" "$(sha256sum <"$m/new.sqlite")"
store "$m/bare.sqlite" messages "ALTER TABLE messages DROP COLUMN platform;"
merge merge_message_stores "$m/bare.sqlite" "$m/new.sqlite" 1 "" \
  "The two message stores have too little in common to combine: no platform column."
mkdir -p "$m/folder.sqlite"
merge merge_message_stores "$m/folder.sqlite" "$m/new.sqlite" 1 "" \
  "Failed to attach existing message store: unable to open database: $m/folder.sqlite"
# A column whose name holds statements is copied as a column and runs nothing.
crafted='x) SELECT 1,1,1,1,1,1,1,1,1,1,1,1,1; DROP TABLE threads; --'
store "$m/crafted-old.sqlite" messages "
  ALTER TABLE messages ADD COLUMN \"$crafted\" TEXT;
  INSERT INTO messages(message_id, payload, \"$crafted\") VALUES ('c1', '{}', 'kept');"
store "$m/crafted-new.sqlite" messages "ALTER TABLE messages ADD COLUMN x TEXT; ALTER TABLE messages ADD COLUMN \"$crafted\" TEXT;"
merge merge_message_stores "$m/crafted-old.sqlite" "$m/crafted-new.sqlite" 0 \
  "\{\"content_missing_count\":0,\"count\":1,\"path\":\"$m/crafted-new-merged-$hex\.sqlite\",\"thread_member_count\":0\}" ""
same "crafted column copied" "c1|kept|threads" \
  "$(sqlite3 "$(merged)" "SELECT message_id, \"$crafted\", (SELECT name FROM sqlite_master WHERE name = 'threads') FROM messages")"

# E-mail stores: the incoming store itself takes the merge.
e="$work/emails"
mkdir -p "$e"
store "$e/old.sqlite" emails "
  INSERT INTO emails(email_id, domains, payload) VALUES
    ('o1', 'a.com b.com', '{\"subject\":\"hi\",\"id\":\"o1\"}'), ('o2', 'b.com', '{\"subject\":\"other\"}');
  INSERT INTO email_bodies VALUES ('o2', 'body');"
store "$e/new.sqlite" emails "
  INSERT INTO emails(email_id, domains, payload) VALUES ('n1', 'A.com a.com', '{ \"id\": \"n1\", \"subject\": \"hi\" }');"
listing="$(files "$e")"
merge merge_email_stores "$e/old.sqlite" "$e/new.sqlite" 0 \
  "\{\"count\":2,\"path\":\"$e/new\.sqlite\",\"top_domains\":\[\{\"count\":1,\"domain\":\"A\.com\"\},\{\"count\":1,\"domain\":\"a\.com\"\},\{\"count\":1,\"domain\":\"b\.com\"\}\]\}" ""
same "email merge rows" "n1
o2" "$(sqlite3 "$e/new.sqlite" "SELECT email_id FROM emails ORDER BY row_id")"
same "email merge bodies" "o2|body" "$(sqlite3 "$e/new.sqlite" "SELECT * FROM email_bodies")"
same "email merge makes no copy" "$listing" "$(files "$e")"
merge merge_email_stores "$e/old.sqlite" "$e/gone.sqlite" 1 "" \
  "Failed to locate incoming email store: No such file or directory (os error 2)"

# Media stores
d="$work/media"
mkdir -p "$d"
store "$d/old.sqlite" media "
  INSERT INTO media_items(media_id, kind, payload) VALUES ('i1', 'photo', '{}'), ('i2', 'photo', '{}');
  INSERT INTO media_associations(id, media_id, association_type, payload) VALUES
    ('a1', 'i1', 'message', '{}'), ('a2', 'i1', 'message', '{}');
  CREATE TABLE media_hashes (media_id TEXT PRIMARY KEY, status TEXT NOT NULL, md5 TEXT NOT NULL DEFAULT '',
    sha1 TEXT NOT NULL DEFAULT '', sha256 TEXT NOT NULL DEFAULT '', size_bytes INTEGER,
    hashed_from TEXT NOT NULL DEFAULT '', hashed_at TEXT NOT NULL DEFAULT '', detail TEXT NOT NULL DEFAULT '');
  INSERT INTO media_hashes(media_id, status) VALUES ('i2', 'done');"
store "$d/new.sqlite" media "
  INSERT INTO media_items(media_id, kind, payload) VALUES ('i1', 'photo', '{}');
  INSERT INTO media_associations(id, media_id, association_type, payload) VALUES ('a1', 'i1', 'message', '{}');"
merge merge_media_stores "$d/old.sqlite" "$d/new.sqlite" 0 \
  "\{\"count\":2,\"path\":\"$d/new-merged-$hex\.sqlite\"\}" ""
copy="$(merged)"
same "media merge counts" "i1|2
i2|0" "$(sqlite3 "$copy" "SELECT media_id, association_count FROM media_items ORDER BY row_id")"
same "media merge hashes" "i2|done" "$(sqlite3 "$copy" "SELECT media_id, status FROM media_hashes")"
store "$d/old-no-count.sqlite" media "INSERT INTO media_items(media_id, kind, payload) VALUES ('x', 'photo', '{}');"
sqlite3 "$d/new.sqlite" "ALTER TABLE media_items DROP COLUMN association_count"
merge merge_media_stores "$d/old-no-count.sqlite" "$d/new.sqlite" 1 "" \
  "Failed to merge media stores: no such column: association_count"

echo "cli merges: $failures failed"
exit $((failures > 0))
