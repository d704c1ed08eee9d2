#!/usr/bin/env bash
# Return-source commands through `zarvo call`: the relocation list and the
# report of return zips whose unpacked copies are missing.
set -uo pipefail
zarvo="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ZARVO_TEST_DATA_ROOT="$work/data" TMPDIR="$work/tmp" HOME="$work/home"
mkdir -p "$TMPDIR" "$HOME"
failures=0

# expect [--text] NAME JSON EXIT STDOUT STDERR
expect() {
  local flags=() out err code
  if [[ "$1" == --text ]]; then flags=(--text); shift; fi
  out="$("$zarvo" call "${flags[@]}" "$1" "$2" 2>"$work/stderr")"
  code=$?
  err="$(cat "$work/stderr")"
  if [[ "$code" != "$3" || "$out" != "$4" || "$err" != "$5" ]]; then
    echo "FAIL: call $1 $2"
    echo "  exit   $code (want $3)"
    echo "  stdout $out (want $4)"
    echo "  stderr $err (want $5)"
    failures=$((failures + 1))
  fi
}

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

echo "cli sources: $failures failed"
exit $((failures > 0))
