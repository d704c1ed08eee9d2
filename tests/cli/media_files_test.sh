#!/usr/bin/env bash
# A local file for a media item through `zarvo call`: members recovered from
# zips made here with Python's zipfile (nested, damaged, PDF ranges, sniffed
# types), copies for the system's player, and downloads from the stand-in web
# service of tests/fixtures on 127.0.0.1. No request leaves the machine.
source "$(dirname "$0")/common.sh"
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

d="$work/media"
cache="$ZARVO_TEST_DATA_ROOT/media-cache"
open_dir="$TMPDIR/zarvo-$(id -u)/zarvodesk-media-open"
mkdir -p "$d"

# zip_of ZIP [NAME HEX]...: a deflated zip of the members, their bytes in hexadecimal.
zip_of() {
  python3 - "$@" <<'PY'
import sys, zipfile
path, rest = sys.argv[1], sys.argv[2:]
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    for name, hexed in zip(rest[::2], rest[1::2]):
        z.writestr(name, bytes.fromhex(hexed))
PY
}
# hash_of TEXT: the cache names' hash in hexadecimal.
hash_of() {
  python3 -c '
import sys
h = 0
for b in sys.argv[1].encode():
    h = (h * 131 + b) % (1 << 64)
print(format(h, "x"))' "$1"
}
hex() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n'; }
# call NAME JSON: sets out (the reply's JSON string decoded), err and code.
call() {
  "$zarvo" call "$1" "$2" >"$work/stdout" 2>"$work/stderr"
  code=$?
  out="$(python3 -c 'import json, sys
text = open(sys.argv[1]).read()
print(json.loads(text) if text else "", end="")' "$work/stdout")"
  err="$(cat "$work/stderr")"
}
# answers NAME JSON PATH: the call answers PATH.
answers() {
  call "$1" "$2"
  [[ $code == 0 && "$out" == "$3" ]] || fail "$1 $2" "exit $code, '$out' $err" "want $3"
}
# fails NAME JSON TEXT
fails() {
  call "$1" "$2"
  [[ $code == 1 && -z "$out" && "$err" == "$3" ]] || fail "$1 $2" "exit $code, '$out' '$err'" "want $3"
}
# holds PATH HEX: the file holds exactly these bytes, for its owner alone.
holds() {
  [[ -f "$1" && "$(od -An -tx1 -v "$1" | tr -d ' \n')" == "$2" ]] || fail "content of $1" "want $2"
  [[ "$(stat -c %a "$1" 2>/dev/null)" == 600 ]] || fail "mode of $1: $(stat -c %a "$1" 2>/dev/null)"
}
ensure() {  # ensure SOURCE MEMBER: the arguments of ensure_local_media_path
  printf '{"archiveSource":"%s","archiveMember":"%s"}' "$1" "$2"
}

jpeg="ffd8ffe000104a464946"
zip_of "$d/ret.zip" a/IMG_1.jpg "$(hex first)" b/img_1.JPG "$(hex second)" photos/IMG_2 "$jpeg" \
  tag "$(hex ID3)" avi "$(hex 'RIFF')00000000$(hex 'AVI ')" two ffd8
zip_of "$d/linked.zip" a/IMG_1.jpg "$(hex first)" Linked_Media/img_1.JPG "$(hex linked)"

# The member chosen by name, or why none can be.
fails ensure_local_media_path "$(ensure "$d/ret.zip" other/IMG_1.jpg)" \
  "Archive contains multiple files named img_1.jpg; a more specific source path is required"
answers ensure_local_media_path "$(ensure "$d/linked.zip" other/IMG_1.jpg)" \
  "$cache/$(hash_of "$d/linked.zip|other/IMG_1.jpg").jpg"
holds "$out" "$(hex linked)"
fails ensure_local_media_path "$(ensure "$d/ret.zip" nope.jpg)" "Archive member nope.jpg not found"
fails ensure_local_media_path '{}' "Missing archive source/member for local media recovery"
fails ensure_local_media_path "{\"localPath\":\"$d/gone.jpg\",\"archiveMember\":\"a/IMG_1.jpg\"}" \
  "Missing archive source/member for local media recovery"

# Members without an extension are named by their first bytes.
answers ensure_local_media_path "$(ensure "$d/ret.zip" photos/IMG_2)" "$cache/$(hash_of "$d/ret.zip|photos/IMG_2").jpg"
holds "$out" "$jpeg"
answers ensure_local_media_path "$(ensure "$d/ret.zip" tag)" "$cache/$(hash_of "$d/ret.zip|tag").mp3"
answers ensure_local_media_path "$(ensure "$d/ret.zip" avi)" "$cache/$(hash_of "$d/ret.zip|avi")"
holds "$out" "$(hex 'RIFF')00000000$(hex 'AVI ')"
answers ensure_local_media_path "$(ensure "$d/ret.zip" two)" "$cache/$(hash_of "$d/ret.zip|two")"
holds "$out" ffd8

# A repeat is answered from the cache: the archive is not read again.
mv "$d/ret.zip" "$d/ret.zip.away"
for member in photos/IMG_2 tag avi; do
  call ensure_local_media_path "$(ensure "$d/ret.zip" "$member")"
  [[ $code == 0 && -f "$out" ]] || fail "repeat of $member without the archive: $code $err"
done
mv "$d/ret.zip.away" "$d/ret.zip"

# A member whose stored checksum is wrong is kept as read.
python3 - "$d/crc.zip" <<'PY'
import sys, zipfile
path = sys.argv[1]
with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
    z.writestr("d/IMG_5", bytes.fromhex("ffd8ffe0") + b"damaged but whole")
data = bytearray(open(path, "rb").read())
for signature, at in ((b"PK\x03\x04", 14), (b"PK\x01\x02", 16)):
    offset = data.find(signature) + at
    data[offset] ^= 1
open(path, "wb").write(data)
PY
answers ensure_local_media_path "$(ensure "$d/crc.zip" d/IMG_5)" "$cache/$(hash_of "$d/crc.zip|d/IMG_5").jpg"
holds "$out" "ffd8ffe0$(hex 'damaged but whole')"

# Nested zips, and the page that listed the media dropped from the chain.
zip_of "$d/inner.zip" p/IMG_9 "$jpeg"
zip_of "$d/outer.zip" inner/b.zip "$(od -An -tx1 -v "$d/inner.zip" | tr -d ' \n')"
answers ensure_local_media_path "$(ensure "$d/outer.zip!inner/b.zip" IMG_9)" \
  "$cache/$(hash_of "$d/outer.zip!inner/b.zip|IMG_9").jpg"
holds "$out" "$jpeg"
answers ensure_local_media_path "$(ensure "$d/outer.zip!inner/b.zip!INDEX.HTML" p/IMG_9)" \
  "$cache/$(hash_of "$d/outer.zip!inner/b.zip|p/IMG_9").jpg"
fails ensure_local_media_path "$(ensure "$d/outer.zip!none.zip" IMG_9)" \
  "Nested archive none.zip not found: Archive member none.zip not found"

# Byte ranges of a PDF.
printf '%%PDF-1.7 \xff\xd8\xff\xe0 %%%%EOF' >"$d/ret.pdf"
answers ensure_local_media_path "$(ensure "$d/ret.pdf" pdf-bytes/9-4/image1)" \
  "$cache/$(hash_of "$d/ret.pdf|pdf-bytes/9-4/image1").jpg"
holds "$out" ffd8ffe0
answers ensure_local_media_path "$(ensure "$d/ret.pdf" pdf-bytes/9-0/image2.jpg)" \
  "$cache/$(hash_of "$d/ret.pdf|pdf-bytes/9-0/image2.jpg").jpg"
holds "$out" ""
fails ensure_local_media_path "$(ensure "$d/ret.pdf" pdf-bytes/9-40/image3.jpg)" \
  "Photo not found where $d/ret.pdf keeps it: failed to fill whole buffer"
fails ensure_local_media_path "$(ensure "$d/ret.pdf" pdf-bytes/0-536870913/image4.jpg)" \
  "Photo in $d/ret.pdf is larger than any photo can be"

# An unpacked return: the file beside its index, never one outside it.
mkdir -p "$d/unpacked/media"
printf '<html>' >"$d/unpacked/index.html"
printf 'beside' >"$d/unpacked/media/IMG_3.jpg"
printf 'secret' >"$d/secret.jpg"
answers ensure_local_media_path "$(ensure "$d/unpacked/index.html" media/IMG_3.jpg)" "$d/unpacked/media/IMG_3.jpg"
call ensure_local_media_path "$(ensure "$d/unpacked/index.html" ../secret.jpg)"
[[ $code == 1 && "$err" == "Invalid archive $d/unpacked/index.html"* ]] || fail "a member outside the return: $code $out $err"

# Copies for the system's player.
printf 'heic bytes' >"$d/IMG_0001"
key() {  # key PATH EXT: the copy's name
  echo "$open_dir/$(hash_of "$1|$(stat -c %Y "$1")|$2").$2"
}
answers prepare_media_for_native_open "{\"localPath\":\"$d/IMG_0001\",\"sourceName\":\"IMG_0001.HEIC\"}" \
  "$(key "$d/IMG_0001" heic)"
holds "$out" "$(hex 'heic bytes')"
for pair in '.JPG:jpg' ' ..mp4 :mp4' 'jp-g:heic' '.:heic'; do
  answers prepare_media_for_native_open \
    "{\"localPath\":\"$d/IMG_0001\",\"sourceName\":\"IMG_0001.HEIC\",\"extension\":\"${pair%%:*}\"}" \
    "$(key "$d/IMG_0001" "${pair#*:}")"
done
answers prepare_media_for_native_open "{\"localPath\":\"$d/IMG_0001\"}" "$(key "$d/IMG_0001" bin)"
answers prepare_media_for_native_open "$(ensure "$d/ret.zip" photos/IMG_2)" \
  "$(key "$cache/$(hash_of "$d/ret.zip|photos/IMG_2").jpg" jpg)"
before="$(key "$d/IMG_0001" bin)"
touch -d '2001-02-03 04:05:06' "$d/IMG_0001"
answers prepare_media_for_native_open "{\"localPath\":\"$d/IMG_0001\"}" "$(key "$d/IMG_0001" bin)"
[[ "$out" != "$before" ]] || fail "a touched file keeps its copy's name"
fails prepare_media_for_native_open "{\"localPath\":\"$d/gone\"}" "Missing archive source/member for local media recovery"
fails prepare_media_for_native_open "{\"localPath\":\"$d/unpacked\"}" \
  "Failed to prepare media for external open: Is a directory (os error 21)"

# Downloads from the stand-in web service.
cat >"$work/routes.json" <<'JSON'
{"/photo.jpg": [{"status": 200, "body": "0123456789"}],
 "/": [{"status": 200, "headers": {"Content-Type": "image/png"}, "body": "png bytes"}],
 "/huge": [{"status": 200, "declared_length": 262144001}],
 "/endless": [{"status": 200, "chunked_bytes": 272629760}]}
JSON
serve web web "$(cat "$work/routes.json")" || exit 1

fails cache_url_media_for_native_open '{"url":"ftp://h/x.jpg"}' "Media URL must be HTTP(S)."
fails cache_url_media_for_native_open '{"sourceName":"a.jpg"}' \
  "command cache_url_media_for_native_open missing required key url"
fails cache_url_media_for_native_open "{\"url\":\"$web/missing.jpg\"}" "Media URL returned HTTP 404 Not Found"
# The body of /huge never comes: only a refusal at the headers answers.
fails cache_url_media_for_native_open "{\"url\":\"$web/huge\"}" \
  "Media URL is too large to cache locally (262144001 bytes)."
call cache_url_media_for_native_open "{\"url\":\"$web/endless\"}"
if [[ $code == 1 && "$err" =~ ^Media\ URL\ is\ too\ large\ to\ cache\ locally\ \(([0-9]+)\ bytes\)\.$ ]]; then
  received="${BASH_REMATCH[1]}"
  ((received > 262144000 && received <= 262144000 + 1048576)) || fail "the received count $received"
else
  fail "a chunked body past the limit: $code '$out' '$err'"
fi
answers cache_url_media_for_native_open "{\"url\":\"$web/photo.jpg?size=200\"}" \
  "$open_dir/$(hash_of "$web/photo.jpg?size=200|10|jpg").jpg"
holds "$out" "$(hex 0123456789)"
answers cache_url_media_for_native_open "{\"url\":\" $web \"}" "$open_dir/$(hash_of "$web|9|png").png"
holds "$out" "$(hex 'png bytes')"
ls "$open_dir" | grep -q '\.part$' && fail "a staged download was left: $(ls "$open_dir")"
python3 - "$work/web.jsonl" <<'PY' || fail "requests to the web service"
import json, sys
seen = [json.loads(line) for line in open(sys.argv[1])]
agents = {dict((k.lower(), v) for k, v in r["headers"]).get("user-agent") for r in seen}
sys.exit(0 if agents == {"Zarvo/0.2 media-cache"} and len(seen) == 5 else 1)
PY

exit $((failures > 0))
