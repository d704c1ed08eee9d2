#!/usr/bin/env bash
# Drives the profile, case and e-mail analysis report exports through
# `zarvo call` with the real back-end scripts and reads what they wrote with
# pdftotext, pdftoppm, python-docx and zipfile. Leaves a picture of a profile
# report's first page in the artefacts folder (the third argument).
source "$(dirname "$0")/common.sh"
source_dir="$2"
artefacts="$3"
mkdir -p "$work/out" "$artefacts"
private_tmp="$TMPDIR/zarvo-$(id -u)"
documents_left() { ls "$private_tmp" 2>/dev/null | grep '^zarvodesk-'; }

# The documents, built by the back-end tests' own fixture builders.
PYTHONPATH="$source_dir/backend/tests:$source_dir/backend" /usr/bin/python3 - "$work" <<'PY'
import json, sys
from test_report_exports import CASE_DETAILS, analysis, case, ip_row, profile
work = sys.argv[1]
documents = {
    "profile": {"caseDetails": CASE_DETAILS, "profile": profile(ipAddresses=[ip_row(n) for n in range(150)])},
    "case": case(profile("1001", "alice"), profile("1002", "bob"), export_format="word"),
    "analysis": analysis(),
}
for name, document in documents.items():
    with open(f"{work}/{name}.json", "w", encoding="utf-8") as stream:
        json.dump(document, stream)
PY

# export COMMAND KEY DOCUMENT_FILE OUTPUT: sets out, code, events.
export_call() {
  /usr/bin/python3 -c 'import json, sys; print(json.dumps({sys.argv[1]: open(sys.argv[2], encoding="utf-8").read(), "outputPath": sys.argv[3]}))' \
    "$2" "$3" "$4" | "$zarvo" call --text "$1" - >"$work/stdout" 2>"$work/stderr"
  code=$?
  out="$(cat "$work/stdout")"
  events="$(grep '^event ' "$work/stderr")"
}
ok_answer() { [[ $code == 0 && "$out" == "{\"ok\":true,\"output\":\"$1\"}" ]]; }

# One profile as a PDF: its identifiers, its rows, the zone, and texts that look like markup shown as they are.
target="$work/out/alice (17841400000000001).pdf"
export_call export_profile profileJson "$work/profile.json" "$target"
ok_answer "$target" || fail "export_profile answer" "$code $out" "$(cat "$work/stderr")"
text="$(pdftotext -layout "$target" - 2>&1)"
for want in 17841400000000001 alice@example.com "Eastern (America/New_York)" "198.51.0.149" "Meta Notes" \
  "<b>stays literal</b> & more" '{\rtf1\ansi not a document}' "IP:Port"; do
  [[ "$text" == *"$want"* ]] || fail "profile PDF lacks $want"
done
pdftoppm -png -r 80 -f 1 -l 1 -singlefile "$target" "$artefacts/profile-report-page-1" ||
  fail "pdftoppm could not draw the first page"
[[ -s "$artefacts/profile-report-page-1.png" ]] || fail "no picture of the first page"
grep -q '"phase":"writing"' <<<"$events" || fail "profile: no writing progress" "$events"

# A case of two profiles as a ZIP of Word reports, packaged with progress.
target="$work/out/zarvodesk-all-profiles-word.zip"
export_call export_case_profiles caseJson "$work/case.json" "$target"
ok_answer "$target" || fail "export_case_profiles answer" "$code $out" "$(cat "$work/stderr")"
grep -q '^event export-progress {"__event":"export_progress",.*"phase":"packaging"' <<<"$events" ||
  fail "case: no packaging progress" "$events"
got="$(/usr/bin/python3 - "$target" <<'PY'
import io, sys, zipfile
import docx
with zipfile.ZipFile(sys.argv[1]) as archive:
    for name in archive.namelist():
        document = docx.Document(io.BytesIO(archive.read(name)))
        cells = {cell.text for table in document.tables for row in table.rows for cell in row.cells}
        print(name, "1001" in cells or "1002" in cells, "March 2, 2024 at 1:00:00 PM EST" in cells)
PY
)"
[[ "$got" == $'alice (1001).docx True True\nbob (1002).docx True True' ]] || fail "case ZIP" "$got"

# The e-mail analysis as a Word report.
target="$work/out/email-smart-analysis-report.docx"
export_call export_email_smart_analysis analysisJson "$work/analysis.json" "$target"
ok_answer "$target" || fail "export_email_smart_analysis answer" "$code $out" "$(cat "$work/stderr")"
got="$(/usr/bin/python3 -c '
import sys, docx
document = docx.Document(sys.argv[1])
cells = [cell.text for table in document.tables for row in table.rows for cell in row.cells]
print(all(text in cells for text in ["receipts@rides.example", "900", "bank.example", "203.0.113.9", "1,234"]))' "$target")"
[[ "$got" == True ]] || fail "analysis report" "$got"

# What cannot be exported is answered in plain words, and nothing is written.
printf '{"profile": [' >"$work/broken.json"
for row in "export_profile|profileJson|$work/profile.json|$work/out/r.txt|Cannot write .txt files; the output must end in .pdf or .docx" \
  "export_case_profiles|caseJson|$work/broken.json|$work/out/r.zip|The case document is not JSON: " \
  "export_email_smart_analysis|analysisJson|$work/case.json|$work/out/r.docx|The analysis document holds no e-mail analysis"; do
  IFS='|' read -r command key document target error <<<"$row"
  export_call "$command" "$key" "$document" "$target"
  answer="$(/usr/bin/python3 -c 'import json, sys; a = json.loads(sys.argv[1]); print(a["ok"], a["error"].startswith(sys.argv[2]))' "$out" "$error")"
  [[ $code == 0 && "$answer" == "False True" ]] || fail "$command refusal" "$code $out"
  [[ ! -e "$target" ]] || fail "$command: a refused export wrote $target"
done
[[ "$(ls -A "$work/out")" == $'alice (17841400000000001).pdf\nemail-smart-analysis-report.docx\nzarvodesk-all-profiles-word.zip' ]] ||
  fail "output folder" "$(ls -A "$work/out")"
[[ -z "$(documents_left)" ]] || fail "documents left" "$(documents_left)"

echo "cli reports: $failures failed"
exit $((failures > 0))
