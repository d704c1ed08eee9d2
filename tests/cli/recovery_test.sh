#!/usr/bin/env bash
# Drives the parse checkpoint, the session snapshot and the interrupted-parse
# commands through `zarvo call`, with sparse files at the size limits. The
# checkpoint is made by a real parse against a stand-in back end.
set -uo pipefail
source "$(dirname "$0")/standin_backend.sh"

# "slim:N": a result of exactly N bytes whose 40 messages sit beside a message
# store, padded to size inside a member; "compact:N": N bytes of compact JSON
# with nothing to slim.
cat >"$work/app/resources/backend/backend_bridge.py" <<'PY'
import json, sys
kind, size = sys.argv[1].split(":")
size = int(size)
if kind == "slim":
    result = {"ok": True, "meta_message_store": {"path": "/s/m.sqlite"}, "padding": "",
              "meta_communications": [{"body": "message %d" % i} for i in range(40)]}
    result["padding"] = "p" * (size - len(json.dumps(result)))
    print(json.dumps(result))
else:
    print('{"a":"' + "x" * (size - 8) + '"}')
PY

# call NAME JSON: sets out, err and code.
call() {
  out="$("$zarvo" call --text "$1" "$2" 2>"$work/stderr")"
  code=$?
  err="$(grep -v '^\[zarvo\] ' "$work/stderr")"
}
# expect_error NAME JSON TEXT
expect_error() {
  call "$1" "$2"
  [[ $code == 1 && "$err" == "$3" ]] || fail "$1 $2: exit $code, $err (want: $3)"
}
size_of() { stat -c %s "$1"; }

checkpoint="$ZARVO_TEST_DATA_ROOT/parse-checkpoint"
result_file="$checkpoint/last-parse.json"
metadata_file="$checkpoint/last-parse-metadata.json"

# Nothing kept yet; the readers make the folder.
expect_error read_parse_checkpoint_metadata '{}' "No parse recovery checkpoint is available."
expect_error read_parse_checkpoint '{}' "Failed to inspect parse checkpoint: No such file or directory (os error 2)"
[[ -d "$checkpoint" ]] || fail "no checkpoint folder after reading"

# A parse of 5 MiB keeps its slimmed result; one byte less keeps nothing new.
call parse_workbook '{"path":"slim:5242880"}'
[[ $code == 0 && ${#out} == 5242880 ]] || fail "parse: exit $code, ${#out} bytes, $err"
want="$(printf '%s' "$out" | python3 -c '
import json, sys
result = json.load(sys.stdin)
result["meta_communications"] = result["meta_communications"][:10]
result["meta_communications_omitted_count"] = 30
print(json.dumps(result, sort_keys=True, separators=(",", ":"), ensure_ascii=False), end="")')"
[[ "$(cat "$result_file")" == "$want" ]] || fail "stored result: $(head -c 300 "$result_file")"
call read_parse_checkpoint_metadata '{}'
[[ "$out" =~ ^\{\"sourcePath\":\"slim:5242880\",\"createdAt\":[0-9]{10},\"sizeBytes\":${#want},\"processingTimeSeconds\":[0-9]+\}$ ]] ||
  fail "metadata: $out"
"$zarvo" call read_parse_checkpoint '{}' >"$work/read" 2>/dev/null || fail "read_parse_checkpoint failed"
cmp -s "$work/read" "$result_file" || fail "read_parse_checkpoint is not the file's bytes"
metadata="$(cat "$metadata_file")"
call parse_workbook '{"path":"slim:5242879"}'
[[ $code == 0 && "$(cat "$result_file")" == "$want" && "$(cat "$metadata_file")" == "$metadata" ]] ||
  fail "a small result replaced the checkpoint"
call parse_workbook '{"path":"compact:5242880"}'
cmp -s <(printf '%s' "$out") "$result_file" || fail "a compact result is not stored as received"

# The read limit, on sparse files: one byte over is refused and kept.
truncate -s 402653185 "$result_file"
expect_error read_parse_checkpoint '{}' "The completed extraction recovery file is too large to restore safely (384 MB). Recovery has stopped to prevent another crash. Your recovery file and source evidence have been preserved at $result_file."
[[ "$(size_of "$result_file")" == 402653185 ]] || fail "the refused checkpoint was touched"
truncate -s 402653184 "$result_file"
"$zarvo" call read_parse_checkpoint '{}' 2>/dev/null | cmp -s - "$result_file" || fail "read at the limit"

call clear_parse_checkpoint '{}'
[[ $code == 0 && "$out" == null && -d "$checkpoint" && -z "$(ls -A "$checkpoint")" ]] || fail "clear: $out $err"
call clear_parse_checkpoint '{}'
[[ $code == 0 && "$out" == null ]] || fail "clear with nothing there: $out $err"

# The session snapshot, at and over its limit (given on standard input).
snapshot="$ZARVO_TEST_DATA_ROOT/session-snapshot.json"
content_of_size() { python3 -c 'import json,sys; print(json.dumps({"content": "s" * int(sys.argv[1])}))' "$1"; }
content_of_size 52428800 >"$work/at-limit.json"
out="$("$zarvo" call --text write_session_snapshot - <"$work/at-limit.json" 2>"$work/stderr")"
[[ $? == 0 && "$out" == "$snapshot" && "$(size_of "$snapshot")" == 52428800 ]] || fail "snapshot at the limit: $out"
content_of_size 52428801 >"$work/over-limit.json"
out="$("$zarvo" call write_session_snapshot - <"$work/over-limit.json" 2>&1)"
[[ "$out" == "Session snapshot is too large for automatic restore (52428801 bytes). Save this case as a project instead." &&
  "$(size_of "$snapshot")" == 52428800 ]] || fail "snapshot over the limit: $out"
call write_session_snapshot '{"content":"{\"activeCase\":\"é\"}"}'
call read_session_snapshot '{}'
[[ $code == 0 && "$out" == '{"activeCase":"é"}' ]] || fail "snapshot read back: $out $err"
truncate -s 52428801 "$snapshot"
expect_error read_session_snapshot '{}' "Session snapshot was too large for automatic restore (52428801 bytes) and was cleared."
[[ ! -e "$snapshot" ]] || fail "the oversized snapshot was kept"
expect_error read_session_snapshot '{}' "Failed to read session snapshot: No such file or directory (os error 2)"
call write_session_snapshot '{"content":""}'
out="$("$zarvo" call read_session_snapshot '{}' 2>/dev/null)"
[[ "$out" == '""' ]] || fail "empty snapshot: $out"
call clear_session_snapshot '{}'
[[ $code == 0 && "$out" == null && ! -e "$snapshot" ]] || fail "clear snapshot: $out"
call clear_session_snapshot '{}'
[[ $code == 0 && "$out" == null ]] || fail "clear without a snapshot: $out"
expect_error write_session_snapshot '{}' "command write_session_snapshot missing required key content"

# Interrupted parses live in the program's private temporary folder, which the
# back end gets as TMPDIR.
temp="$TMPDIR/zarvo-$(id -u)"
mkdir -p "$temp"
expect_error read_interrupted_parse '{}' "No interrupted parse checkpoint is available."
mkdir "$temp/zarvodesk-parse-1" "$temp/zarvodesk-parse-1.2" "$work/elsewhere" "$work/elsewhere/zarvodesk-parse-9"
printf '{"provider":"meta","source_path":"%s"}' "$work/data" >"$temp/zarvodesk-parse-1.json"
printf '{"provider":"google","pending":7}' >"$temp/zarvodesk-parse-1.2.json"
printf '{}' >"$temp/zarvodesk-parse-lonely.json"
touch -d '2 minutes ago' "$temp/zarvodesk-parse-1.json"
call read_interrupted_parse '{}'
[[ $code == 0 && "$out" == '{"pending":2,"provider":"google"}' ]] || fail "read_interrupted_parse: $out $err"

refused="Refusing to remove a path outside the parse checkpoint folder."
for path in "$work/elsewhere/zarvodesk-parse-9" "$temp/../zarvo-$(id -u)/zarvodesk-parse-1" "$temp/other" \
  "$temp/zarvodesk-parse-1/../../../elsewhere/zarvodesk-parse-9" "zarvodesk-parse-1"; do
  expect_error discard_interrupted_parse "{\"checkpointPath\":\"$path\"}" "$refused"
done
[[ -d "$work/elsewhere/zarvodesk-parse-9" && -d "$temp/zarvodesk-parse-1" ]] || fail "a refused path was removed"
expect_error discard_interrupted_parse '{}' "command discard_interrupted_parse missing required key checkpointPath"
call discard_interrupted_parse "{\"checkpointPath\":\"$temp/zarvodesk-parse-1.2\"}"
[[ $code == 0 && "$out" == null ]] || fail "discard: $out $err"
[[ ! -e "$temp/zarvodesk-parse-1.2" && ! -e "$temp/zarvodesk-parse-1.2.json" && -e "$temp/zarvodesk-parse-1.json" ]] ||
  fail "discard removed the wrong files: $(ls "$temp")"
call discard_interrupted_parse "{\"checkpointPath\":\"$temp/zarvodesk-parse-none\"}"
[[ $code == 0 && "$out" == null ]] || fail "discard of nothing: $out $err"
call discard_all_interrupted_parses '{}'
[[ $code == 0 && "$out" == 1 && -z "$(ls "$temp" | grep zarvodesk-parse-)" ]] ||
  fail "discard all: $out, left $(ls "$temp")"
call discard_all_interrupted_parses '{}'
[[ $code == 0 && "$out" == 0 ]] || fail "discard all again: $out"

echo "cli recovery: $failures failed"
exit $((failures > 0))
