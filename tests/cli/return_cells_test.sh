#!/usr/bin/env bash
# Month lists from the cells of a case's returns through the cell_site_db
# command's "add_return_cells": the refusals in their order, the lists and
# places a call makes, the same call changing nothing, and a month list
# brought in from an export taken as the month's list.
source "$(dirname "$0")/common.sh"

call() { printf '{"action":"add_return_cells","args":%s}' "$1"; }
folder="$work/db"
db="$folder/cell-sites.sqlite"

# The folder is looked at first, then the months, and nothing is made
# before both are understood.
expect cell_site_db "$(call '{"folder":" ","months":7}')" 1 "" \
  "No cell site database folder is set. Choose one in Settings, under Storage."
expect cell_site_db "$(call "{\"folder\":\"$folder\",\"months\":7}")" 1 "" \
  "The return's cells were not understood: invalid type: integer \`7\`, expected a sequence"
expect cell_site_db "$(call "{\"folder\":\"$folder\",\"months\":[{\"month\":\"2026-06\",\"cells\":[{\"cell\":\"1\"}]}]}")" 1 "" \
  "The return's cells were not understood: missing field \`latitude\`"
[[ ! -e "$folder" ]] || fail "a refused call made the database folder"
expect cell_site_db "$(call "{\"folder\":\"$folder\",\"carrier\":\" \",\"months\":[]}")" 1 "" "Which carrier's returns?"

printf 'one return\n' >"$work/return-1.zip"
files="[\"$work/return-1.zip\",\"$work/gone.zip\",\"$work/return-1.zip\"]"
# June: a cell rounded to seven places with a beamwidth of 0 (none), a cell
# at 0,0 and one without an id (both passed over), one at latitude 0, and one
# placed at two places. Months that are no month are passed over.
june='{"month":"2026-06","records":12,"cells":[
  {"cell":"5001","latitude":33.12345678,"longitude":-117.5,"azimuth":120,"beamwidth":0,"tech":"LTE",
   "site_name":" Hill ","address":" 1 Main St "},
  {"cell":"5002","latitude":0,"longitude":0},
  {"cell":"","latitude":1,"longitude":1},
  {"cell":"5003","latitude":0,"longitude":12.5,"beamwidth":65,"tech":"NR"},
  {"cell":"5004","latitude":34,"longitude":-118},
  {"cell":"5004","latitude":34.5,"longitude":-118}]}'
july='{"month":"2026-07","records":3,"cells":[{"cell":"5001","latitude":33.12345678,"longitude":-117.5,"azimuth":120,
  "beamwidth":0,"tech":"LTE","site_name":" Hill ","address":" 1 Main St "}]}'
args="{\"folder\":\"$folder\",\"carrier\":\"att\",\"label\":\"Case 7\",\"files\":$files,
  \"months\":[$june,{\"month\":\"2026-13\",\"cells\":[]},{\"month\":\"2026-7\",\"cells\":[]},$july]}"
expect cell_site_db "$(call "$args")" 0 \
  '[{"cells":3,"created":true,"list_id":1,"month":"2026-06","new_files":1,"new_places":4},{"cells":1,"created":true,"list_id":2,"month":"2026-07","new_files":1,"new_places":1}]' ""

note="Built by Zarvo from the carrier's returns: each cell their records name, where the records place it. Every return read adds the cells of its records for the month."
lists="$(sqlite3 "$db" "SELECT id, carrier, as_of, precision, label, source, fingerprint, rows, cells, note FROM lists ORDER BY id")"
want="1|att|2026-06|month|Case 7|returns|returns:att:2026-06|12|3|$note 1 cells are placed differently by different records.
2|att|2026-07|month|Case 7|returns|returns:att:2026-07|3|1|$note"
[[ "$lists" == "$want" ]] || fail "month lists" "$lists" "want $want"
while read -r added_at; do
  [[ "$added_at" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{3}|\.[0-9]{6}|\.[0-9]{9})?\+00:00$ ]] ||
    fail "added_at is no UTC time" "$added_at"
done < <(sqlite3 "$db" "SELECT added_at FROM lists")
places="$(sqlite3 "$db" "SELECT cell, tech, lat, lon, ifnull(azimuth, '-'), ifnull(beamwidth, '-'), site_name, address, hex(lists)
  FROM cells ORDER BY cell, lat")"
want="5001|lte|33.1234568|-117.5|120.0|-|Hill|1 Main St|06
5003|nr|0.0|12.5|-|65.0|||02
5004||34.0|-118.0|-|-|||02
5004||34.5|-118.0|-|-|||02"
[[ "$places" == "$want" ]] || fail "places" "$places" "want $want"
sha="$(sha256sum "$work/return-1.zip" | cut -d' ' -f1)"
recorded="$(sqlite3 "$db" "SELECT list_id, path, member, sha256, size, rows, cells, copy FROM list_files ORDER BY list_id")"
want="1|return-1.zip||$sha|11|0|0|
2|return-1.zip||$sha|11|0|0|"
[[ "$recorded" == "$want" ]] || fail "return files" "$recorded" "want $want"

# The same returns again find the same lists and change nothing.
before="$(sqlite3 "$db" .dump)"
expect cell_site_db "$(call "$args")" 0 \
  '[{"cells":3,"created":false,"list_id":1,"month":"2026-06","new_files":0,"new_places":0},{"cells":1,"created":false,"list_id":2,"month":"2026-07","new_files":0,"new_places":0}]' ""
[[ "$(sqlite3 "$db" .dump)" == "$before" ]] || fail "the same returns again changed the database"

# A month list imported from an export has another source but the returns'
# fingerprint: it is the month's list.
sqlite3 "$db" "INSERT INTO lists(id, carrier, as_of, precision, label, source, added_at, fingerprint)
  VALUES (9, 'att', '2026-08', 'month', 'Imported', 'Imported from x.zarvocells', 'a', 'returns:att:2026-08')"
expect cell_site_db "$(call "{\"folder\":\"$folder\",\"carrier\":\"att\",\"files\":$files,
  \"months\":[{\"month\":\"2026-08\",\"records\":5,\"cells\":[{\"cell\":\"5009\",\"latitude\":40,\"longitude\":-75}]}]}")" 0 \
  '[{"cells":1,"created":false,"list_id":9,"month":"2026-08","new_files":1,"new_places":1}]' ""
imported="$(sqlite3 "$db" "SELECT count(*), group_concat(source), max(rows) FROM lists WHERE as_of = '2026-08'")"
[[ "$imported" == "1|Imported from x.zarvocells|5" ]] || fail "the imported month list" "$imported"

echo "cli: $failures failed"
exit $((failures > 0))
