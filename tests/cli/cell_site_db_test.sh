#!/usr/bin/env bash
# Drives the cell_site_db command's database reads through `zarvo call`: the
# folder refusal, folders without a database (nothing is created), a fixture
# database made by the program and filled with the sqlite3 shell, and the
# file the program makes in an empty folder.
source "$(dirname "$0")/common.sh"

refusal="No cell site database folder is set. Choose one in Settings, under Storage."
expect cell_site_db '{"action":"lists","args":{"folder":"  "}}' 1 "" "$refusal"
expect cell_site_db '{"action":"lists","args":null}' 1 "" "$refusal"
# A missing `args` is the shell's argument error; null is no arguments.
expect cell_site_db '{"action":"lists"}' 1 "" "command cell_site_db missing required key args"
expect cell_site_db '{"action":"sites","args":["folder"]}' 1 "" "$refusal"
expect cell_site_db '{"action":"Lists","args":{}}' 1 "" "Unknown cell site database action: Lists"
expect cell_site_db '{"action":"lists ","args":{}}' 1 "" "Unknown cell site database action: lists "

# A folder without a database: the empty replies, and nothing is made.
missing="$work/no-such-folder"
expect cell_site_db "{\"action\":\"sites\",\"args\":{\"folder\":\"$missing\"}}" 0 '{"more":false,"sites":[]}' ""
expect cell_site_db "{\"action\":\"lists\",\"args\":{\"folder\":\"$missing\"}}" 0 '[]' ""
expect cell_site_db "{\"action\":\"lookup\",\"args\":{\"folder\":\"$missing\",\"cells\":[\"1\"]}}" 0 '[]' ""
[[ ! -e "$missing" ]] || fail "a look at a folder without a database made it"

# An empty file in the database's place is an empty database: the program
# sets it up as it would a new one.
db_folder="$work/db"
mkdir -p "$db_folder"
: >"$db_folder/cell-sites.sqlite"
expect cell_site_db "{\"action\":\"lists\",\"args\":{\"folder\":\"$db_folder\"}}" 0 '[]' ""
schema="$(sqlite3 "$db_folder/cell-sites.sqlite" \
  "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name;
   SELECT key || '=' || value FROM meta ORDER BY key;")"
want_schema="index cells_key
index list_files_list
index lists_fingerprint
table cells
table list_files
table lists
table meta
hash=2
schema=1"
[[ "$schema" == "$want_schema" ]] || fail "schema of a new database" "$schema"

sqlite3 "$db_folder/cell-sites.sqlite" <<'SQL'
INSERT INTO lists(id, carrier, as_of, precision, label, added_at, fingerprint) VALUES
  (1, 'att', '2024-06', 'month', 'June', 'a', 'f1'),
  (2, 'tmobile', '2024-01', 'month', 'January', 'a', 'f2'),
  (3, 'att', '2024-06-15', 'day', 'Mid June', 'a', 'f3'),
  (4, 'att', '2024-06', 'month', 'June again', 'a', 'f4');
INSERT INTO list_files(list_id, path, sha256, size) VALUES (4, 'b.csv', 's', 1), (1, 'x.csv', 's', 1), (4, 'a.csv', 's', 1);
INSERT INTO cells(carrier, cell, tech, lat, lon, site_name, h, lists) VALUES
  ('att', '12345678', 'lte', 40.123454, -75.5, 'Tower', 1, x'02'),
  ('att', '12345679', 'lte', 40.123454, -75.5, '', 2, x'02'),
  ('att', '12345680', 'lte', 40.123454, -75.5, '', 3, x'02'),
  ('att', '12345681', 'lte', 40.123456, -75.5, '', 4, x'02'),
  ('att', '55555555', 'lte', 40.2, -75.5, '', 5, x'00'),
  ('att', 'enb:107', 'lte', 40.3, -75.5, '', 6, x'10'),
  ('att', '12:3-145-2', 'cdma', 40.3, -75.5, '', 7, x'10'),
  ('att', 'abc-12', 'gsm', 40.3, -75.5, '', 8, x'10'),
  ('att', '12-34', 'umts', 40.3, -75.5, '', 9, x'10');
SQL

lists="$("$zarvo" call cell_site_db "{\"action\":\"lists\",\"args\":{\"folder\":\"$db_folder\"}}")"
/usr/bin/python3 -c '
import json, sys
lists = json.loads(sys.argv[1])
got = [(l["id"], [f["path"] for f in l["files"]]) for l in lists]
want = [(1, ["x.csv"]), (4, ["b.csv", "a.csv"]), (3, []), (2, [])]
if got != want: print(got)' "$lists" | grep . && fail "lists order" "$lists"

box='"south":40,"west":-76,"north":40.15,"east":-75'
expect cell_site_db "{\"action\":\"sites\",\"args\":{\"folder\":\"$db_folder\",\"carrier\":\"att\",$box}}" 0 \
  '{"more":false,"sites":[{"address":"","cells":3,"latitude":40.12345,"longitude":-75.5,"site_name":"Tower"},{"address":"","cells":1,"latitude":40.12346,"longitude":-75.5,"site_name":""}]}' ""
expect cell_site_db "{\"action\":\"sites\",\"args\":{\"folder\":\"$db_folder\",\"carrier\":\"att\",\"limit\":0,$box}}" 0 \
  '{"more":true,"sites":[]}' ""
# How the limit and the list filter are read: a limit that is no
# non-negative integer is the default, and a list that is no integer filters
# nothing.
for args in '"limit":1' '"limit":2.5' '"limit":"1"' '"limit":-5' '"list":2' '"list":"2"' '"list":1.0' '"list":1'; do
  got="$("$zarvo" call cell_site_db "{\"action\":\"sites\",\"args\":{\"folder\":\"$db_folder\",\"carrier\":\"att\",$args,$box}}")"
  printf '%s %s\n' "$args" "$(/usr/bin/python3 -c 'import json, sys; v = json.loads(sys.argv[1]); print(len(v["sites"]), v["more"])' "$got")"
done >"$work/readers"
want_readers='"limit":1 1 True
"limit":2.5 2 False
"limit":"1" 2 False
"limit":-5 2 False
"list":2 0 False
"list":"2" 2 False
"list":1.0 2 False
"list":1 2 False'
[[ "$(cat "$work/readers")" == "$want_readers" ]] || fail "sites argument readers" "$(cat "$work/readers")"
expect cell_site_db "{\"action\":\"sites\",\"args\":{\"folder\":\"$db_folder\",\"carrier\":\"att\",\"south\":40}}" 1 "" \
  "The map's west edge is missing."
[[ "$(sqlite3 "$db_folder/cell-sites.sqlite" "SELECT count(*) FROM sqlite_master WHERE name = 'cells_place'")" == 1 ]] ||
  fail "the sites query made no coordinate index"

expect cell_site_db "{\"action\":\"lookup\",\"args\":{\"folder\":\"$db_folder\",\"carrier\":\"att\",\"cells\":[\"310410012345678\",\"0012345678\",\"55555555\"]}}" 0 \
  '[{"address":"","azimuth":null,"beamwidth":null,"cell":"12345678","latitude":40.123454,"lists":[1],"longitude":-75.5,"sector":"","site_id":"","site_name":"Tower","tech":"lte"}]' ""
typed="$("$zarvo" call cell_site_db "{\"action\":\"lookup\",\"args\":{\"folder\":\"$db_folder\",\"carrier\":\"att\",\"cells\":[\"enb:00107\",\"012:03-0145-2\",\"ABC-0012\",\"0012-0034\"]}}")"
/usr/bin/python3 -c '
import json, sys
cells = sorted(c["cell"] for c in json.loads(sys.argv[1]))
if cells != ["12-34", "12:3-145-2", "abc-12", "enb:107"]: print(cells)' "$typed" | grep . && fail "typed identifiers" "$typed"

# Towers: gNodeB 3 of verizon holds the cells 49152 to 65535. List 1's cells
# stand 40 m apart, list 2's 60 m: only list 1 places the node. The eNodeB 3
# of att spans two digit counts (999 and 1000).
sqlite3 "$db_folder/cell-sites.sqlite" <<'SQL'
INSERT INTO cells(carrier, cell, tech, lat, lon, azimuth, beamwidth, site_id, site_name, address, sector, h, lists) VALUES
  ('verizon', '49152', 'nr', 40.0, -75.0, 120, 65, 'S1', 'North', '1 Elm St', 'A', 1, x'06'),
  ('verizon', '49153', 'nr', 40.00036, -75.0, 240, 65, 'S1', 'North', '1 Elm St', 'B', 2, x'02'),
  ('verizon', '49154', 'nr', 40.00054, -75.0, 0, 65, 'S1', 'North', '1 Elm St', 'C', 3, x'04'),
  ('att', '999', 'lte', 41.0, -75.0, NULL, NULL, '', 'Hill', '', '', 1, x'02'),
  ('att', '1000', 'lte', 41.0, -75.0, NULL, NULL, '', 'Hill', '', '', 1, x'02');
SQL
expect cell_site_db "{\"action\":\"towers\",\"args\":{\"folder\":\"$db_folder\",\"carrier\":\"verizon\",\"towers\":[\"gnb:3\",\"gnb:003\",\"enb:\",\"12\"]}}" 0 \
  '[{"address":"1 Elm St","azimuth":null,"beamwidth":null,"cell":"gnb:3","latitude":40.0,"lists":[1],"longitude":-75.0,"sector":"","site_id":"S1","site_name":"North","tech":"nr"}]' ""
expect cell_site_db "{\"action\":\"towers\",\"args\":{\"folder\":\"$db_folder\",\"carrier\":\"att\",\"towers\":[\"enb:3\"]}}" 0 \
  '[{"address":"","azimuth":null,"beamwidth":null,"cell":"enb:3","latitude":41.0,"lists":[1],"longitude":-75.0,"sector":"","site_id":"","site_name":"Hill","tech":"lte"}]' ""
expect cell_site_db "{\"action\":\"towers\",\"args\":{\"folder\":\"$missing\",\"carrier\":\"att\",\"towers\":[\"enb:3\"]}}" 0 '[]' ""

# Details: none before list intake made its tables.
details() { printf '{"action":"details","args":{"folder":"%s","carrier":"att","cell":"%s"}}' "$db_folder" "$1"; }
expect cell_site_db "$(details 100)" 0 '[]' ""
expect cell_site_db "{\"action\":\"details\",\"args\":{\"folder\":\"$missing\",\"carrier\":\"att\",\"cell\":\"1\"}}" 0 '[]' ""
# A packed value: kind, stored length and dictionary id (little-endian),
# then a zstd frame that declares its size (so made from a file); a cell
# pack's text is h TAB layout TAB lists TAB values.
packed_hex() { # kind length dictionary-id text
  local frame
  printf '%s' "$4" >"$work/packed-text"
  frame="$(zstd -q -c "$work/packed-text" | od -An -v -tx1 | tr -d ' \n')"
  printf '%02x%s%s%s' "$1" "$(printf '%08x' "$2" | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/')" \
    "$([[ -n "$3" ]] && printf '%08x' "$3" | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/')" "$frame"
}
pack_text="$(printf -- '-5\t1\t08\t["packed","set"]\n7\t1\t02\t["removed","only"]\n')"$'\n'
sqlite3 "$db_folder/cell-sites.sqlite" <<SQL
CREATE TABLE detail_layouts (id INTEGER PRIMARY KEY, columns TEXT NOT NULL UNIQUE);
CREATE TABLE cell_details (carrier TEXT NOT NULL, cell TEXT NOT NULL, h INTEGER NOT NULL, layout INTEGER NOT NULL,
  vals TEXT NOT NULL, lists BLOB NOT NULL, PRIMARY KEY(carrier, cell, h)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS cell_detail_packs (carrier TEXT NOT NULL, cell TEXT NOT NULL, rows INTEGER NOT NULL,
  data BLOB NOT NULL, PRIMARY KEY(carrier, cell)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS removed_lists (list_id INTEGER PRIMARY KEY);
INSERT INTO removed_lists VALUES (1);
INSERT INTO detail_layouts VALUES (1, '["Market","Switch"]');
INSERT INTO cell_detail_packs VALUES ('att', '100', 2, x'$(packed_hex 3 ${#pack_text} 0 "$pack_text")');
INSERT INTO cell_details VALUES ('att', '100', -5, 1, '["row","values"]', x'10'),
  ('att', '100', 9, 1, x'$(packed_hex 1 9 "" '["a","b"]')', x'04');
INSERT INTO cell_details VALUES ('att', '101', 1, 1, x'$(packed_hex 2 5 0 '["x"]')', x'02');
INSERT INTO cell_detail_packs VALUES ('att', '102', 1, x'$(packed_hex 1 5 "" '["x"]')');
INSERT INTO cell_details VALUES ('att', '103', 1, 1, x'01ffffffff28b52ffd2000010000', x'02');
SQL
expect cell_site_db "$(details 100)" 0 \
  '[{"columns":["Market","Switch"],"lists":[3,4],"values":["packed","set"]},{"columns":["Market","Switch"],"lists":[2],"values":["a","b"]}]' ""
expect cell_site_db "$(details 101)" 1 "" "A row's values were compressed with dictionary 0, which the database no longer holds."
expect cell_site_db "$(details 102)" 1 "" "A cell's packed rows could not be read: the database may be damaged."
expect cell_site_db "$(details 103)" 1 "" "A row's stored values could not be read: the database may be damaged."

# A relative folder names a folder of wherever the program was started: refused, one whose name looks like a
# URI too, and nothing there is opened or made.
mkdir -p "$work/cwd/file:x" "$work/cwd/x"
: >"$work/cwd/file:x/cell-sites.sqlite"
cd "$work/cwd"
for folder in file:x x ./x; do
  expect cell_site_db "{\"action\":\"lists\",\"args\":{\"folder\":\"$folder\"}}" 1 "" \
    "The cell site database folder \"$folder\" is not a full path. Choose one in Settings, under Storage."
done
expect cell_site_db '{"action":"plan","args":{"root":"/nonexistent","folder":"x"}}' 1 "" \
  'The cell site database folder "x" is not a full path. Choose one in Settings, under Storage.'
cd - >/dev/null
[[ ! -s "$work/cwd/file:x/cell-sites.sqlite" && -z "$(ls "$work/cwd/x")" ]] || fail "a relative folder was used"

# A text file in the database's place: SQLite's own words.
mkdir -p "$work/text"
printf 'cell,lat,lon\n%.0s' {1..200} >"$work/text/cell-sites.sqlite"
expect cell_site_db "{\"action\":\"lists\",\"args\":{\"folder\":\"$work/text\"}}" 1 "" "file is not a database"

echo "cli: $failures failed"
exit $((failures > 0))
