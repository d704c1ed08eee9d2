#!/usr/bin/env bash
# Hashing a case's media store through `zarvo call`: local files, zips made
# here with Python's zipfile (members, nested zips, a damaged member, the
# page's archive), a PDF range, links and missing files; digests checked
# against Python's hashlib, and the rows read back with read_media_hashes.
source "$(dirname "$0")/common.sh"
root="$2"
d="$work/media"
s="$work/stores"
mkdir -p "$d"

# same WHAT GOT WANT
same() {
  [[ "$2" == "$3" ]] || fail "$1" "got:  $2" "want: $3"
}
# store NAME < ITEMS: a media store of the items, a JSON list of
# [media_id, kind, payload].
store() {
  python3 -c '
import json, sys
items = json.load(sys.stdin)
rows = [{"media_id": i, "kind": k, "payload": p} for i, k, p in items]
print(json.dumps({sys.argv[1]: {"schema": "media", "rows": rows}}))' "$1" |
    python3 "$root/tests/fixtures/case_stores.py" "$root/backend/schema" "$s" || fail "fixture $1"
}
# hash STORE ALGORITHMS [MORE]: sets out, err (the events and errors) and code.
hash() {
  "$zarvo" call hash_media_store "{\"path\":\"$s/$1\",\"algorithms\":$2,\"progressEvent\":\"media-hash-progress\"${3:-}}" \
    >"$work/stdout" 2>"$work/stderr"
  code=$?
  out="$(cat "$work/stdout")"
  err="$(cat "$work/stderr")"
}
summary() {  # summary TOTAL HASHED ALREADY NOT_IN_RETURN UNREADABLE
  printf '{"total":%s,"hashed":%s,"already_hashed":%s,"not_in_return":%s,"unreadable":%s,"cancelled":false}' "$@"
}
# rows STORE FIELDS...: one line per item of read_media_hashes, its fields joined by "|".
rows() {
  local store="$1"
  shift
  "$zarvo" call read_media_hashes "{\"path\":\"$s/$store\"}" 2>&1 | python3 -c '
import json, sys
text = sys.stdin.read()
try:
    rows = json.loads(text)
except ValueError:
    print("error:", text.strip())
    sys.exit()
for row in rows:
    print("|".join(str(row[f]) for f in sys.argv[1:]))' "$@"
}
# digests FILE [OFFSET LENGTH]: "md5|sha1|sha256|size" of the file's bytes, by hashlib.
digests() {
  python3 - "$@" <<'PY'
import hashlib, sys
data = open(sys.argv[1], "rb").read()
if len(sys.argv) > 2:
    data = data[int(sys.argv[2]):int(sys.argv[2]) + int(sys.argv[3])]
print("|".join(hashlib.new(n, data).hexdigest() for n in ("md5", "sha1", "sha256")) + "|%d" % len(data))
PY
}
# zip_of ZIP [NAME FILE]...: a deflated zip of the members, each the bytes of a file.
zip_of() {
  python3 - "$@" <<'PY'
import sys, zipfile
path, rest = sys.argv[1], sys.argv[2:]
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    for name, source in zip(rest[::2], rest[1::2]):
        z.writestr(name, open(source, "rb").read())
PY
}

# The three items of a first case: a file, a link, a file that is gone.
printf 'abc' >"$d/abc.jpg"
store first.sqlite <<EOF2
[["m1", "image", {"local_path": "$d/abc.jpg"}],
 ["m2", "image", {"url": "HTTPS://example.invalid/x.jpg"}],
 ["m3", "audio", {"local_path": "$d/missing.mp3"}]]
EOF2
hash first.sqlite '["SHA-256"," md5 "]'
same "first run" "$code $out" "0 $(summary 3 1 0 1 1)"
same "last event" "$(tail -n 1 <<<"$err")" \
  'event media-hash-progress {"current":3,"current_path":"","phase":"hashing","total":3}'
same "first event" "$(head -n 1 <<<"$err")" \
  "event media-hash-progress {\"current\":1,\"current_path\":\"$d/abc.jpg\",\"phase\":\"hashing\",\"total\":3}"
same "first rows" "$(rows first.sqlite media_id status md5 sha1 sha256 size_bytes hashed_from detail)" \
  "m1|hashed|900150983cd24fb0d6963f7d28e17f72||ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad|3|$d/abc.jpg|
m2|not_in_return||||None||Only a link was in the return; the file was not
m3|unreadable||||None||File not found: $d/missing.mp3"
hash first.sqlite '["sha1"]'
same "second run" "$code $out" "0 $(summary 3 1 0 1 1)"
same "second rows" "$(rows first.sqlite media_id md5 sha1 sha256 | head -n 1)" \
  "m1|900150983cd24fb0d6963f7d28e17f72|a9993e364706816aba3e25717850c26c9cd0d89d|ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
hash first.sqlite '["md5"]'
same "third run" "$code $out" "0 $(summary 3 0 1 1 1)"
before="$(rows first.sqlite media_id status md5 sha1 sha256 hashed_at detail)"
hash first.sqlite '["crc32"]'
same "crc32" "$code|$out|$err" "1||Unknown hash type: crc32"
hash first.sqlite '[]'
same "no algorithm" "$code|$out|$err" "1||Choose at least one hash type"
same "refused runs leave the rows" "$(rows first.sqlite media_id status md5 sha1 sha256 hashed_at detail)" "$before"
cancelled="$("$zarvo" call cancel_media_hashing '{}' 2>&1)"
same "cancel" "$? $cancelled" "0 null"
# A stop asked for before a run is not meant for it: the run is not cancelled.
hash first.sqlite '["md5"]' ',"rehash":true'
same "rehash" "$code $out" "0 $(summary 3 1 0 1 1)"

# Members of zips: two of one zip, nested zips, a damaged member, the page's
# archive, a PDF range, and two items of one file.
head -c 3000000 /dev/urandom >"$d/video.mp4"
printf 'picture one' >"$d/one.jpg"
printf 'linked picture' >"$d/linked.jpg"
printf 'deep inside' >"$d/deep.jpg"
zip_of "$d/ret.zip" photos/one.jpg "$d/one.jpg" videos/video.mp4 "$d/video.mp4" linked_media/pic.jpg "$d/linked.jpg" \
  other/pic.jpg "$d/one.jpg"
zip_of "$d/inner.zip" deep/deep.jpg "$d/deep.jpg"
zip_of "$d/outer.zip" nested/inner.zip "$d/inner.zip"
python3 - "$d/crc.zip" <<'PY'
import sys, zipfile
path = sys.argv[1]
with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
    z.writestr("bad.jpg", b"damaged but whole")
data = bytearray(open(path, "rb").read())
for signature, at in ((b"PK\x03\x04", 14), (b"PK\x01\x02", 16)):
    data[data.find(signature) + at] ^= 1
open(path, "wb").write(data)
PY
printf '%%PDF-1.7 pretend picture bytes %%%%EOF' >"$d/ret.pdf"
store archives.sqlite <<EOF2
[["video", "video", {"archive_source": "$d/ret.zip", "archive_member": "videos/video.mp4"}],
 ["one", "image", {"archive_source": "$d/ret.zip", "archive_member": "photos/one.jpg"}],
 ["deep", "image", {"archive_source": "$d/outer.zip!nested/inner.zip", "archive_member": "deep.jpg"}],
 ["bad", "image", {"archive_source": "$d/crc.zip", "archive_member": "bad.jpg"}],
 ["page", "image", {"archive_source": "$d/ret.zip!export/Index.HTML", "archive_member": "media/pic.jpg"}],
 ["pdf", "image", {"archive_source": "$d/ret.pdf", "archive_member": "pdf-bytes/10-23/image1.jpg"}],
 ["twice1", "video", {"local_path": "$d/video.mp4"}],
 ["twice2", "video", {"local_path": "  $d/video.mp4 "}],
 ["gone", "image", {"archive_source": "$d/gone.zip", "archive_member": "a.jpg"}],
 ["ftp", "image", {"url": "ftp://example.invalid/a.jpg"}]]
EOF2
hash archives.sqlite '["md5","sha1","sha256"]'
same "archive run" "$code $out" "0 $(summary 10 7 0 0 3)"
same "archive rows" "$(rows archives.sqlite media_id status md5 sha1 sha256 size_bytes hashed_from detail)" \
  "video|hashed|$(digests "$d/video.mp4")|$d/ret.zip!videos/video.mp4|
one|hashed|$(digests "$d/one.jpg")|$d/ret.zip!photos/one.jpg|
deep|hashed|$(digests "$d/deep.jpg")|$d/outer.zip!nested/inner.zip!deep.jpg|
bad|unreadable||||None|$d/crc.zip!bad.jpg|Failed reading media: i/o error: Invalid checksum
page|hashed|$(digests "$d/linked.jpg")|$d/ret.zip!media/pic.jpg|
pdf|hashed|$(digests "$d/ret.pdf" 10 23)|$d/ret.pdf!pdf-bytes/10-23/image1.jpg|
twice1|hashed|$(digests "$d/video.mp4")|$d/video.mp4|
twice2|hashed|$(digests "$d/video.mp4")|$d/video.mp4|
gone|unreadable||||None||Archive not found: $d/gone.zip
ftp|unreadable||||None||The return does not record where this file is"

# A store that is not there, and one without media items.
hash gone.sqlite '["md5"]'
[[ $code == 1 && -z "$out" && "$err" == "This case's media list could not be found."* ]] || fail "missing store: $code $err"

exit $((failures > 0))
