#!/usr/bin/env bash
# The media gallery's readers through `zarvo call`, on media stores written
# from the back end's schema by tests/fixtures/case_stores.py: one as the
# back end writes them now and one without the sort key, the link flag, the
# collection and the message index. The thumbnails are fetched with curl
# from the streaming server of a running `zarvo --serve`.
source "$(dirname "$0")/serve_start.sh"
source "$(dirname "$0")/common.sh"
root="$2"
s="$work/stores"
thumbs="$work/thumbs"
mkdir -p "$thumbs"
printf 'thumbnail bytes' >"$thumbs/one.jpg"

stores() {  # stores < SPEC
  python3 "$root/tests/fixtures/case_stores.py" "$root/backend/schema" "$s" || fail "fixture"
}

# same WHAT GOT WANT
same() {
  [[ "$2" == "$3" ]] || fail "$1" "got:" "$2" "want:" "$3"
}

# page_ids ARGS: the media ids of a page, then its total, offset and collections.
page_ids() {
  "$zarvo" call --text read_media_store_page "$1" 2>"$work/stderr" | python3 -c '
import json, sys
text = sys.stdin.read()
if not text:
    print("error:", open(sys.argv[1]).read().strip())
    sys.exit()
r = json.loads(text)
ids = ",".join(m.get("media_id", "?") if isinstance(m, dict) else json.dumps(m) for m in r["media"])
print("[%s] total=%s offset=%s collections=%s" % (ids, r["total"], r["offset"], json.dumps(r["collections"], separators=(",", ":"))))
' "$work/stderr"
}

stores <<EOF
{
  "current.sqlite": {"schema": "media", "rows": [
    {"row_id": 1, "media_id": "a", "kind": "image", "sort_date": "2024-01-02", "from_url": 0, "collection": "Camera", "payload": {"media_id": "a"}},
    {"row_id": 2, "media_id": "b", "kind": "video", "sort_date": "!", "from_url": 1, "collection": "Camera", "payload": {"media_id": "b"}},
    {"row_id": 3, "media_id": "c", "kind": "image", "sort_date": "2024-01-01", "from_url": 0, "collection": "Saved", "payload": {"media_id": "c"}},
    {"row_id": 4, "media_id": "d", "kind": "document", "sort_date": "2024-01-03", "from_url": 0, "collection": "Camera", "payload": {"media_id": "d"}}
  ], "tables": {
    "media_associations": [
      {"id": "a3", "media_id": "a", "association_type": "attachment", "message_id": "m3", "sent_sort": "", "payload": {"message_index": 7.5}},
      {"id": "a2", "media_id": "a", "association_type": "attachment", "message_id": "m2", "sent_sort": "2024-01-05", "message_index": 3, "payload": {"message_index": 7}},
      {"id": "a1", "media_id": "a", "association_type": "activity", "thread_name": "Story", "sent_sort": "2024-01-05", "payload": {"message_index": 7}},
      {"id": "a0", "media_id": "a", "association_type": "attachment", "message_id": "m0", "sent_sort": "2024-01-09", "payload": {"message_index": "7"}}
    ]
  }},
  "many.sqlite": {"schema": "media", "rows": [
    {"repeat": 600, "media_id": "m{n}", "kind": "image", "sort_date": "2024", "payload": {"media_id": "m{n}"}}
  ]},
  "older.sqlite": {"schema": "media",
    "without": {"media_items": ["sort_date", "from_url", "collection"], "media_associations": ["message_index"]},
    "rows": [
      {"row_id": 1, "media_id": "x", "kind": "image", "date_taken": "", "payload": {"media_id": "x", "association_count": 2}},
      {"row_id": 2, "media_id": "y", "kind": "image", "date_taken": "2024-03-01", "payload": {"media_id": "y"}},
      {"row_id": 3, "media_id": "z", "kind": "video", "date_modified": "2024-02-01", "payload": {"media_id": "z"}}
    ], "tables": {
      "media_associations": [
        {"id": "1", "media_id": "y", "association_type": "shared_link", "sent_sort": "2024-03-02", "payload": {"message_index": 7}}
      ]
    }},
  "geo.sqlite": {"schema": "media", "rows": [
    {"media_id": "g1", "kind": "image", "source_name": "one.jpg", "payload": {"photo_metadata": {"latitude": 51.5, "longitude": -0.1, "width": 4}, "size": 10}},
    {"media_id": "g2", "kind": "image", "payload": {"photo_metadata": {"latitude": "51.5", "longitude": -0.1}}},
    {"media_id": "g3", "kind": "audio", "payload": {"photo_metadata": {"latitude": 1, "longitude": 2}}},
    {"media_id": "g4", "kind": "image", "payload": {"photo_metadata": {"latitude": 200, "longitude": 2}}},
    {"media_id": "g5", "kind": "video", "payload": {"photo_metadata": {"latitude": 0, "longitude": 0}}}
  ]},
  "unhashed.sqlite": {"schema": "media", "rows": [
    {"row_id": 1, "media_id": "h1", "kind": "image", "payload": {"media_id": "h1", "source_name": " one.jpg ", "mime_type": "image/jpeg"}},
    {"row_id": 2, "media_id": "h2", "kind": "document", "payload": {}},
    {"row_id": 3, "media_id": "h3", "kind": "audio", "payload": "not json"},
    {"row_id": 4, "media_id": "h4", "kind": "video", "payload": {"date_taken": 2024}}
  ]}
}
EOF
c="$s/current.sqlite"

# The gallery's worked example, exactly as answered.
expect --text read_media_store_page "{\"path\":\"$c\",\"offset\":0,\"limit\":50,\"kind\":\" VIDEO \"}" 0 \
  '{"collections":{"Camera":2,"Saved":1},"media":[{"association_counts":{},"media_id":"b"}],"offset":0,"ok":true,"total":1}' ""

# args|[ids] total offset collections
pages=(
  '{}|[c,a,b] total=3 offset=0 collections={"Camera":2,"Saved":1}'
  '{"sortDirection":"desc"}|[a,c,b] total=3 offset=0 collections={"Camera":2,"Saved":1}'
  '{"sortDirection":"DESC"}|[c,a,b] total=3 offset=0 collections={"Camera":2,"Saved":1}'
  '{"offset":2}|[b] total=3 offset=2 collections={}'
  '{"offset":1,"limit":1}|[a] total=3 offset=1 collections={}'
  '{"offset":18446744073709551615}|[] total=3 offset=18446744073709551615 collections={}'
  '{"offset":18446744073709551615,"sortDirection":"desc"}|[] total=3 offset=18446744073709551615 collections={}'
  '{"mediaIds":[]}|[] total=0 offset=0 collections={"Camera":2,"Saved":1}'
  '{"mediaIds":null}|[c,a,b] total=3 offset=0 collections={"Camera":2,"Saved":1}'
  '{"collection":"!Camera"}|[c] total=1 offset=0 collections={"Camera":2,"Saved":1}'
  '{"collection":"aLL"}|[c,a,b] total=3 offset=0 collections={"Camera":2,"Saved":1}'
  '{"source":"url"}|[b] total=1 offset=0 collections={"Camera":2,"Saved":1}'
  '{"source":"return"}|[c,a] total=2 offset=0 collections={"Camera":2,"Saved":1}'
  '{"fromDate":"2024-01-04"}|[a] total=1 offset=0 collections={"Camera":2,"Saved":1}'
  '{"toDate":"2024-01-01"}|[c] total=1 offset=0 collections={"Camera":2,"Saved":1}'
  '{"limit":0}|[] total=3 offset=0 collections={"Camera":2,"Saved":1}'
)
for entry in "${pages[@]}"; do
  IFS='|' read -r args want <<<"$entry"
  full="$(python3 -c 'import json, sys; a = {"path": sys.argv[1], "offset": 0, "limit": 50}; a.update(json.loads(sys.argv[2])); print(json.dumps(a))' "$c" "$args")"
  same "page $args" "$(page_ids "$full")" "$want"
done
count="$("$zarvo" call --text read_media_store_page "{\"path\":\"$s/many.sqlite\",\"offset\":0,\"limit\":1000}" |
  python3 -c 'import json, sys; r = json.load(sys.stdin); print(len(r["media"]), r["total"])')"
same "a page asked for 1000 holds 500" "$count" "500 600"
# Older stores: dated by their own fields, the source and the collection
# ignored.
same "an older store" "$(page_ids "{\"path\":\"$s/older.sqlite\",\"offset\":0,\"limit\":50,\"source\":\"url\",\"collection\":\"Camera\"}")" \
  "[z,y,x] total=3 offset=0 collections={}"
same "an older store, newest first" "$(page_ids "{\"path\":\"$s/older.sqlite\",\"offset\":0,\"limit\":50,\"sortDirection\":\"desc\"}")" \
  "[y,z,x] total=3 offset=0 collections={}"
same "an older store by an association's date" "$(page_ids "{\"path\":\"$s/older.sqlite\",\"offset\":0,\"limit\":50,\"fromDate\":\"2024-03-02\"}")" \
  "[y] total=1 offset=0 collections={}"
expect read_media_store_page "{\"path\":\"$s/none.sqlite\",\"offset\":0,\"limit\":5}" 1 "" \
  "This case's media list could not be found. Zarvo looked for them at $s/none.sqlite. If the case was copied or moved from another folder or computer, copy its .data folder along with it; otherwise parse the return again."
expect read_media_store_page "{\"path\":\"$c\",\"offset\":-1,\"limit\":5}" 1 "" \
  'invalid args `offset` for command `read_media_store_page`: invalid value: integer `-1`, expected u64'

# One item's associations: dated by sent_sort then id, undated last; the
# column's index wins, else only a whole number from the payload.
expect --text read_media_store_associations "{\"path\":\"$c\",\"mediaId\":\"a\"}" 0 \
  '{"associations":[{"association_type":"activity","author":"","confidence":"","id":"a1","kind":"source","message_id":"","message_index":7,"payload":{"message_index":7},"sent":"","thread_id":"","thread_name":"Story"},{"association_type":"attachment","author":"","confidence":"","id":"a2","kind":"message","message_id":"m2","message_index":3,"payload":{"message_index":7},"sent":"","thread_id":"","thread_name":""},{"association_type":"attachment","author":"","confidence":"","id":"a0","kind":"message","message_id":"m0","message_index":null,"payload":{"message_index":"7"},"sent":"","thread_id":"","thread_name":""},{"association_type":"attachment","author":"","confidence":"","id":"a3","kind":"message","message_id":"m3","message_index":null,"payload":{"message_index":7.5},"sent":"","thread_id":"","thread_name":""}],"media_id":"a","ok":true}' ""
expect --text read_media_store_associations "{\"path\":\"$s/older.sqlite\",\"mediaId\":\"y\"}" 0 \
  '{"associations":[{"association_type":"shared_link","author":"","confidence":"","id":"1","kind":"source","message_id":"","message_index":7,"payload":{"message_index":7},"sent":"","thread_id":"","thread_name":""}],"media_id":"y","ok":true}' ""
stores <<EOF
{"loose.sqlite": {"schema": "media", "loose": true, "tables": {"media_associations": [
  {"id": "1", "media_id": "a", "association_type": "t", "sent_sort": "1", "payload": {}},
  {"id": "2", "media_id": "a", "association_type": "t", "confidence": null, "payload": {}}
]}}}
EOF
expect read_media_store_associations "{\"path\":\"$s/loose.sqlite\",\"mediaId\":\"a\"}" 1 "" \
  "Failed to read SQLite media association: column 2 (confidence) holds null, not text"

# The map's points: numeric coordinates of images and videos only, whatever
# their range.
expect --text read_media_store_locations "{\"path\":\"$s/geo.sqlite\"}" 0 \
  '[{"archive_member":"","archive_source":"","date_taken":"","extension":"","kind":"image","local_path":"","media_id":"g1","photo_metadata":{"capture_time":null,"embedded_capture_time":null,"height":null,"latitude":51.5,"location_source":null,"longitude":-0.1,"master_id":null,"original_filename":null,"width":4},"sent":null,"size":10,"source_name":"one.jpg","thumbnail_path":null},{"archive_member":"","archive_source":"","date_taken":"","extension":"","kind":"image","local_path":"","media_id":"g4","photo_metadata":{"capture_time":null,"embedded_capture_time":null,"height":null,"latitude":200,"location_source":null,"longitude":2,"master_id":null,"original_filename":null,"width":null},"sent":null,"size":null,"source_name":"","thumbnail_path":null},{"archive_member":"","archive_source":"","date_taken":"","extension":"","kind":"video","local_path":"","media_id":"g5","photo_metadata":{"capture_time":null,"embedded_capture_time":null,"height":null,"latitude":0,"location_source":null,"longitude":0,"master_id":null,"original_filename":null,"width":null},"sent":null,"size":null,"source_name":"","thumbnail_path":null}]' ""
for limit in 0 1 2 null 18446744073709551615; do
  got="$("$zarvo" call --text read_media_store_locations "{\"path\":\"$s/geo.sqlite\",\"limit\":$limit}" |
    python3 -c 'import json, sys; print(" ".join(i["media_id"] for i in json.load(sys.stdin)))')"
  case "$limit" in 0 | 1) want="g1" ;; 2) want="g1 g4" ;; *) want="g1 g4 g5" ;; esac
  same "locations with limit $limit" "$got" "$want"
done
expect read_media_store_locations "{\"path\":\"$s/geo.sqlite\",\"limit\":1.5}" 1 "" \
  'invalid args `limit` for command `read_media_store_locations`: invalid type: floating point `1.5`, expected u64'

# A store never hashed gets the table, and every listed item answers with no
# digests, its payload texts trimmed.
u="$s/unhashed.sqlite"
same "no hash table before" "$(sqlite3 "$u" "SELECT count(*) FROM sqlite_master WHERE name = 'media_hashes'")" "0"
row() {  # row ID KIND SOURCE MIME
  printf '{"media_id":"%s","kind":"%s","source_name":"%s","mime_type":"%s","local_path":"","archive_source":"","archive_member":"","url":"","date_taken":"","date_modified":"","status":"","md5":"","sha1":"","sha256":"","size_bytes":null,"hashed_from":"","hashed_at":"","detail":""}' "$@"
}
expect read_media_hashes "{\"path\":\"$u\"}" 0 "[$(row h1 image one.jpg image/jpeg),$(row h3 audio "" ""),$(row h4 video "" "")]" ""
expect read_media_hashes "{\"path\":\"$u\",\"kind\":\" Recordings \"}" 0 "[$(row h3 audio "" "")]" ""
same "the hash table made" "$(sqlite3 "$u" "SELECT sql FROM sqlite_master WHERE name = 'media_hashes'")" \
  "CREATE TABLE media_hashes (media_id TEXT PRIMARY KEY, status TEXT NOT NULL, md5 TEXT NOT NULL DEFAULT '', sha1 TEXT NOT NULL DEFAULT '', sha256 TEXT NOT NULL DEFAULT '', size_bytes INTEGER, hashed_from TEXT NOT NULL DEFAULT '', hashed_at TEXT NOT NULL DEFAULT '', detail TEXT NOT NULL DEFAULT '')"
sqlite3 "$u" "INSERT INTO media_hashes VALUES ('h1', 'hashed', 'aa', 'bb', 'cc', 15, '/x/one.jpg', '2024-05-01T12:34:56Z', '')"
same "digests on the page" "$("$zarvo" call --text read_media_store_page "{\"path\":\"$u\",\"offset\":0,\"limit\":1}" |
  python3 -c 'import json, sys; print(json.dumps(json.load(sys.stdin)["media"][0]["hashes"], separators=(",", ":")))')" \
  '{"detail":"","hashed_at":"2024-05-01T12:34:56Z","md5":"aa","sha1":"bb","sha256":"cc","size_bytes":15,"status":"hashed"}'

# Thumbnails through a running program: an existing file is streamed, a
# missing one takes both keys away.
stores <<EOF
{"thumbs.sqlite": {"schema": "media", "rows": [
  {"row_id": 1, "media_id": "t1", "kind": "image", "sort_date": "2024", "payload": {"media_id": "t1", "thumbnail_path": "$thumbs/one.jpg", "thumbnail_data_url": "data:,x"}},
  {"row_id": 2, "media_id": "t2", "kind": "image", "sort_date": "2025", "payload": {"media_id": "t2", "thumbnail_path": "$thumbs/gone.jpg", "thumbnail_url": ""}}
]}}
EOF
"$zarvo" --serve --port 0 >"$work/out" 2>"$work/err" &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
line="$(wait_for_serve_line "$work/out")"
[[ "$line" =~ ^Zarvo\ automation:\ (http://127\.0\.0\.1:[0-9]+)/#token=([0-9a-f]{64})$ ]] ||
  { echo "FAIL: start line '$line' $(cat "$work/err")"; exit 1; }
base="${BASH_REMATCH[1]}"
token="${BASH_REMATCH[2]}"
curl -sS -X POST -H "X-Zarvo-Token: $token" -H "Origin: $base" -H 'Content-Type: application/json' \
  --data-binary "{\"path\":\"$s/thumbs.sqlite\",\"offset\":0,\"limit\":5}" "$base/ipc/read_media_store_page" \
  >"$work/page.json"
python3 - "$work/page.json" >"$work/thumbs.txt" <<'PY'
import json, sys
media = json.loads(json.load(open(sys.argv[1])))["media"]
print(media[0].get("thumbnail_url", ""))
print(" ".join(sorted(media[0])), "|", " ".join(sorted(media[1])))
PY
url="$(head -n 1 "$work/thumbs.txt")"
[[ "$url" =~ ^http://127\.0\.0\.1:[0-9]+/media/[0-9a-f]{32}/one\.jpg$ ]] || fail "thumbnail URL '$url'" "$(cat "$work/page.json")"
same "entry keys" "$(sed -n 2p "$work/thumbs.txt")" \
  "association_counts media_id thumbnail_path thumbnail_url | association_counts media_id"
same "the thumbnail from the streaming server" "$(curl -sS "$url")" "thumbnail bytes"

echo "cli media gallery: $failures failed"
exit $((failures > 0))
