#!/usr/bin/env bash
# Return-source commands through `zarvo call`: the relocation list, the
# report of return zips whose unpacked copies are missing, and opening a
# value's source file with a stand-in for the desktop's opener.
source "$(dirname "$0")/common.sh"

expect set_source_relocations '{"relocations":[{"from":"D:\\Cases","to":"/mnt/cases"},["/a","/b"]]}' 0 null ""
expect set_source_relocations '{"relocations":[]}' 0 null ""
expect set_source_relocations '{}' 1 "" "command set_source_relocations missing required key relocations"
expect set_source_relocations '{"relocations":[{"from":"D:\\Cases"}]}' 1 "" \
  'invalid args `relocations` for command `set_source_relocations`: missing field `to`'
expect set_source_relocations '{"relocations":[{"from":"D:\\Cases","to":7}]}' 1 "" \
  'invalid args `relocations` for command `set_source_relocations`: invalid type for `to`: integer `7`, expected a string'

# A return with three zips: one unpacked, one with an empty unpacked folder,
# one never unpacked; and a second return whose zips are all unpacked.
ret="$work/cases/Ret 1"
mkdir -p "$ret/Results - Decrypted" "$ret/Working Files/a/Photos" "$ret/Working Files/b"
touch "$ret/Results - Decrypted/a.zip" "$ret/Results - Decrypted/b.zip" "$ret/Results - Decrypted/c.ZIP"
touch "$ret/Working Files/a/Photos/1.jpg"
done_ret="$work/cases/Ret 2"
mkdir -p "$done_ret/Decrypted Files" "$done_ret/Working Files/x"
touch "$done_ret/Decrypted Files/x.zip" "$done_ret/Working Files/x/y.jpg"

paths="{\"paths\":[\"$ret/Results - Decrypted/a.zip\",\"$done_ret\",\"$ret\",\"/no/such/place\"]}"
expect --text unpacked_copies_missing "$paths" 0 "[{\"folder\":\"$ret\",\"missing\":2,\"zips\":3}]" ""
expect unpacked_copies_missing "$paths" 0 "\"[{\\\"folder\\\":\\\"$ret\\\",\\\"missing\\\":2,\\\"zips\\\":3}]\"" ""
expect --text unpacked_copies_missing "{\"paths\":[\"$done_ret\"]}" 0 "[]" ""
expect unpacked_copies_missing '{"paths":[1]}' 1 "" \
  'invalid args `paths` for command `unpacked_copies_missing`: invalid type: integer `1`, expected a string'

# The opener is found on PATH; this one writes down its arguments.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<'SH'
#!/bin/sh
printf '%s\n' "$@" >"$OPENED.tmp" && mv "$OPENED.tmp" "$OPENED"
SH
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH" OPENED="$work/opened"

# opened_is PATH: the opener was started with exactly that argument.
opened_is() {
  for _ in $(seq 300); do [[ -e "$OPENED" ]] && break; sleep 0.1; done
  if [[ "$(cat "$OPENED" 2>/dev/null)" != "$1" ]]; then
    echo "FAIL: opener got '$(cat "$OPENED" 2>/dev/null)' (want '$1')"
    failures=$((failures + 1))
  fi
  rm -f "$OPENED"
}

inputs="$work/inputs"
mkdir -p "$inputs/folder/a" "$inputs/folder/b"
echo "<html>" >"$inputs/folder/a/index.html"
echo one >"$inputs/folder/a/twice.txt"
echo two >"$inputs/folder/b/twice.txt"
/usr/bin/python3 - "$inputs/Ret.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("Photos/a.jpg", b"photo bytes")
PY

expect open_provenance_source "{\"fileName\":\"A/INDEX.html\",\"sourcePaths\":[\"$inputs/folder\"]}" 0 \
  "\"$inputs/folder/a/index.html\"" ""
opened_is "$inputs/folder/a/index.html"
cache="$("$zarvo" call --text open_provenance_source \
  "{\"fileName\":\"Ret.zip!photos\\\\A.JPG\",\"sourcePaths\":[\"$inputs/Ret.zip\"]}" 2>&1)"
[[ "$cache" == "$ZARVO_TEST_DATA_ROOT/media-cache/"*.JPG && "$(cat "$cache" 2>/dev/null)" == "photo bytes" ]] ||
  { echo "FAIL: provenance cache file '$cache'"; failures=$((failures + 1)); }
opened_is "$cache"
expect open_provenance_source '{"fileName":"  ","sourcePaths":[]}' 1 "" "Source filename is empty"
expect open_provenance_source "{\"fileName\":\"none.txt\",\"sourcePaths\":[\"$inputs/folder\",\"$inputs/Ret.zip\"]}" 1 "" \
  "Unable to locate source file 'none.txt' in the current case inputs"
expect open_provenance_source "{\"fileName\":\"twice.txt\",\"sourcePaths\":[\"$inputs/folder\"]}" 1 "" \
  "Multiple files named 'twice.txt' were found; a more specific source path is required"
expect open_provenance_source '{"fileName":"a"}' 1 "" "command open_provenance_source missing required key sourcePaths"

# A member whose checksum does not match is opened with its bytes, and the
# reply and the error log say it may be damaged.
/usr/bin/python3 - "$inputs/Damaged.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("Photos/b.jpg", b"damaged bytes")
    z.writestr("Photos/c.jpg", b"sound bytes")
data = bytearray(open(sys.argv[1], "rb").read())
data[data.index(b"PK\x01\x02") + 16] ^= 1  # the checksum that b.jpg's directory record holds
open(sys.argv[1], "wb").write(data)
PY
warning="The archive member's checksum does not match: its contents may be damaged."
for round in first second; do
  reply="$("$zarvo" call open_provenance_source \
    "{\"fileName\":\"Photos/b.jpg\",\"sourcePaths\":[\"$inputs/Damaged.zip\"]}" 2>&1)"
  damaged="$(/usr/bin/python3 -c 'import json, sys; r = json.loads(sys.argv[1]); print(r["path"]); print(r["warning"])' \
    "$reply" 2>/dev/null)"
  if [[ "$(sed -n 2p <<<"$damaged")" != "$warning" ||
        "$(cat "$(head -n1 <<<"$damaged")" 2>/dev/null)" != "damaged bytes" ]]; then
    echo "FAIL: $round open of a damaged member: $reply"
    failures=$((failures + 1))
  fi
  opened_is "$(head -n1 <<<"$damaged")"
done
grep -qF "\"context\":\"command open_provenance_source\",\"message\":\"$warning Source Photos/b.jpg" \
  "$ZARVO_TEST_DATA_ROOT/logs/errors.log" ||
  { echo "FAIL: no error-log record of the damaged member"; failures=$((failures + 1)); }
sound="$("$zarvo" call --text open_provenance_source \
  "{\"fileName\":\"Photos/c.jpg\",\"sourcePaths\":[\"$inputs/Damaged.zip\"]}" 2>&1)"
[[ "$(cat "$sound" 2>/dev/null)" == "sound bytes" ]] ||
  { echo "FAIL: a sound member beside a damaged one: '$sound'"; failures=$((failures + 1)); }
opened_is "$sound"

echo "cli sources: $failures failed"
exit $((failures > 0))
