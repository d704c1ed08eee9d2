#!/usr/bin/env bash
# Finding returns, renamed folders and superseded store copies through
# `zarvo call`, on trees made here.
source "$(dirname "$0")/common.sh"

zipped() {  # zipped ZIP MEMBER...: a zip of the named members, each holding its name
  python3 - "$@" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name in sys.argv[2:]:
        z.writestr(name, name)
PY
}

# A folder return moved from D:\Cases\Ret1, holding a zip of its own: the
# zip itself is met before its member, and stands for it.
mkdir -p "$work/E/Ret1/sub" "$work/E/other"
touch "$work/E/Ret1/sub/a.html" "$work/E/other/a.html"
zipped "$work/E/Ret1/part1.zip" "x/" "x/y.html"
files='["D:\\Cases\\Ret1\\sub\\a.html","D:\\Cases\\Ret1\\part1.zip!x\\y.html","D:\\Cases\\Ret1\\gone.html"]'
expect find_return_files "{\"folder\":\"$work/E\",\"lost\":\"D:\\\\Cases\\\\Ret1\",\"files\":$files}" 0 \
  "{\"found\":[\"$work/E/Ret1/sub/a.html\",\"$work/E/Ret1/part1.zip\",null],\"root\":\"$work/E/Ret1\",\"unopened\":0}" ""
# A renamed zip return.
mkdir -p "$work/New"
zipped "$work/New/Other.zip" "records/a.html"
expect find_return_files "{\"folder\":\"$work/New\",\"lost\":\"D:\\\\Old\\\\Ret.zip\",\"files\":[\"D:\\\\Old\\\\Ret.zip!records\\\\a.html\"]}" 0 \
  "{\"found\":[\"$work/New/Other.zip!records\\\\a.html\"],\"root\":\"$work/New/Other.zip\",\"unopened\":0}" ""
expect find_return_files "{\"folder\":\"$work/none\",\"lost\":\"x\",\"files\":[]}" 0 '{"found":[],"root":null,"unopened":0}' ""
expect find_return_files '{"folder":"x","lost":"y"}' 1 "" "command find_return_files missing required key files"

expect returns_holding_files \
  "{\"roots\":[\"D:\\\\Returns\\\\Ret1\",\"$work/E/Ret1\"],\"profiles\":[[\"D:\\\\Returns\\\\Ret1\\\\records\\\\a.html\"],[\"y.html\"],[\"A.HTML\"],[]]}" \
  0 "[[true,false],[false,false],[false,true],[false,false]]" ""
expect returns_holding_files '{"roots":[],"profiles":"x"}' 1 "" \
  'invalid args `profiles` for command `returns_holding_files`: invalid type: string "x", expected a sequence'

mkdir -p "$work/R/Cases/Ret1-old/records" "$work/R/Cases/partial/records"
touch "$work/R/Cases/Ret1-old/records/a.html" "$work/R/Cases/Ret1-old/records/b.html" "$work/R/Cases/partial/records/b.html"
expect find_renamed_source "{\"root\":\"$work/R\",\"relative\":[\"\\\\records\\\\a.html\",\"records/b.html/\"]}" 0 \
  "\"$work/R/Cases/Ret1-old\"" ""
expect find_renamed_source "{\"root\":\"$work/R\",\"relative\":[\"records/a.html\"],\"maxDepth\":1}" 0 null ""
expect find_renamed_source "{\"root\":\"$work/R\",\"relative\":[\" / \"]}" 0 null ""

# Store copies: one young, one named by the open case, one just released by a save.
stores="$work/data/message-stores"
mkdir -p "$stores"
printf 12345 > "$stores/young.sqlite"
printf 12345 > "$stores/kept.sqlite"
printf 1234567 > "$stores/moved.sqlite"
printf x > "$stores/moved.sqlite-wal"
clean="{\"inUse\":[\"C:\\\\Case\\\\KEPT.sqlite\"],\"released\":[\"$stores/moved.sqlite\",\"$stores/../message-stores/young.sqlite\"]"
expect --text remove_superseded_store_copies "$clean,\"dryRun\":true}" 0 \
  '{"bytes":7,"dry_run":true,"in_use":1,"locked":0,"recent":1,"removed":1,"run_bytes":0,"runs_removed":0}' ""
[[ -f "$stores/moved.sqlite" ]] || { echo "FAIL: a dry run deleted a store"; failures=$((failures + 1)); }
expect --text remove_superseded_store_copies "$clean}" 0 \
  '{"bytes":7,"dry_run":false,"in_use":1,"locked":0,"recent":1,"removed":1,"run_bytes":0,"runs_removed":0}' ""
[[ ! -e "$stores/moved.sqlite" && ! -e "$stores/moved.sqlite-wal" && -f "$stores/young.sqlite" ]] ||
  { echo "FAIL: the released store and its side file should be gone, the young one kept"; failures=$((failures + 1)); }
expect remove_superseded_store_copies '{}' 1 "" "command remove_superseded_store_copies missing required key inUse"

echo "cli sources-find: $failures failed"
exit $((failures > 0))
