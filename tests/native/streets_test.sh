#!/usr/bin/env bash
# Zarvo Streets in the native window under Xvfb, from a street-map file made
# here: the street map draws, or (where the web view gives no WebGL) its map
# says "Zarvo Streets could not be read: ..."; a picture of the window is
# kept as a test artefact either way.
#   tests/native/streets_test.sh path/to/zarvo ARTEFACT_FOLDER
# Exit code 77 (skipped) only when xvfb-run is missing.
set -uo pipefail
zarvo="$1"
artefacts="$2"
here="$(cd "$(dirname "$0")" && pwd)"

xvfb_tools=()
source "$here/under_xvfb.sh"
mkdir -p "$artefacts"

picture="$artefacts/streets-native.png"
street_map="$work/town.pmtiles"
rm -f "$picture"
node --input-type=module -e "
import { smallTown, writeStreetMapFile } from '$here/../e2e/streetMapFile.mjs';
writeStreetMapFile(process.argv[1], smallTown([-77.0365, 38.8977]));
" "$street_map" || { echo "FAIL: the street-map file could not be written"; exit 1; }
sed -e "s|@PICTURE_PATH@|$picture|" -e "s|@STREET_MAP@|$street_map|" "$here/streets.js" >"$work/streets.js"
run_page_script "$zarvo" "$work/streets.js" streetsShot

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[[ -n "$noted" ]] || fail "the map never showed its streets or their note; output: $(cat "$work/window.out"); diagnostics: $(cat "$log" 2>/dev/null)"
[[ $window_code == 0 ]] || fail "the program ended with code $window_code"
if [[ -n "$noted" ]]; then
  python3 - "$picture" "${noted#*] }" <<'PY' || fail "the picture or the street map's outcome is wrong: ${noted#*] }"
import json, struct, sys
path, note = sys.argv[1], json.loads(sys.argv[2])
assert note["ok"], note
# Either the streets drew, or the map says why they could not.
assert note["drawn"] or (note["failure"] or "").startswith("Zarvo Streets could not be read: "), note
data = open(path, "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
width, height = struct.unpack(">II", data[16:24])
assert (width, height) == (round(note["width"] * note["ratio"]), round(note["height"] * note["ratio"])), (width, height)
print("streets:", "drawn" if note["drawn"] else note["failure"])
PY
fi
[[ $failures == 0 ]] && echo "streets picture: $picture"
exit $((failures > 0))
