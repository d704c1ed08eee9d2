#!/usr/bin/env bash
# The workspace in the native window under Xvfb: it draws its dashboard, and
# a picture of the whole window is kept as a test artefact.
#   tests/native/workspace_test.sh path/to/zarvo ARTEFACT_FOLDER
# Exit code 77 (skipped) only when xvfb-run is missing.
set -uo pipefail
zarvo="$1"
artefacts="$2"
here="$(cd "$(dirname "$0")" && pwd)"

xvfb_tools=()
source "$here/under_xvfb.sh"
mkdir -p "$artefacts"

picture="$artefacts/workspace-native.png"
rm -f "$picture"
sed "s|@PICTURE_PATH@|$picture|" "$here/workspace.js" >"$work/workspace.js"
run_page_script "$zarvo" "$work/workspace.js" workspaceShot

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[[ -n "$noted" ]] || fail "the workspace never drew its dashboard; output: $(cat "$work/window.out"); diagnostics: $(cat "$log" 2>/dev/null)"
[[ $window_code == 0 ]] || fail "the program ended with code $window_code"
if [[ -n "$noted" ]]; then
  python3 - "$picture" "${noted#*] }" <<'PY' || fail "the picture is not the workspace's window"
import json, struct, sys, zlib
path, note = sys.argv[1], json.loads(sys.argv[2])
assert note["ok"], note
data = open(path, "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
width, height = struct.unpack(">II", data[16:24])
expected = (round(note["width"] * note["ratio"]), round(note["height"] * note["ratio"]))
assert (width, height) == expected, ((width, height), expected)
chunks, at = b"", 8
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    if kind == b"IDAT":
        chunks += data[at + 8:at + 8 + length]
    at += 12 + length
# A flat picture filters down to a handful of byte values; a drawn page does not.
assert len(set(zlib.decompress(chunks))) > 32, "the window is one flat colour"
PY
fi
[[ $failures == 0 ]] && echo "workspace picture: $picture"
exit $((failures > 0))
