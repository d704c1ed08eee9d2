#!/usr/bin/env bash
# Builds the workbook readers' fuzz target with clang in its own build folder
# and runs it for a bounded time from a fresh seed corpus: sheet XML of every
# cell kind (first byte 0) and xls workbooks written by xlwt (first byte 1).
# A crash, a leak or a sanitizer report makes it exit non-zero.
#   scripts/fuzz-spreadsheet.sh [SECONDS]     (default 60)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="$root/build-fuzz"
corpus="$build/spreadsheet-fuzz-corpus"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZARVO_SANITIZE=ON -DZARVO_FUZZ_SPREADSHEET=ON -DZARVO_BUILD_TESTS=OFF -DZARVO_BUILD_BENCH=OFF \
  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null
ninja -C "$build" -j2 zarvo_spreadsheet_fuzz

rm -rf "$corpus"
mkdir -p "$corpus"
/usr/bin/python3 - "$corpus" <<'PY'
import io, os, sys, xlwt
folder = sys.argv[1]
sheets = {
    "types": '<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>1</v></c><c r="B1" t="inlineStr"><is><r><t>x</t>'
             '</r><rPh><t>y</t></rPh></is></c><c r="C1" t="b"><v>1</v></c><c r="D1" t="e"><v>#N/A</v></c>'
             '<c r="E1" s="1"><v>45000.5</v></c><c r="F1" t="str"><f>A1</f><v>t</v></c><c r="G1" t="d">'
             '<v>2024-01-01</v></c></row><row><c><v>1</v></c><c/><c><v>2</v></c></row>'
             '<row r="9"><c r="XFD9"><v>3</v></c></row></sheetData></worksheet>',
    "prefixed": '<x:worksheet xmlns:x="m"><x:sheetData><x:row r="2"><x:c r="B2"><x:v>7</x:v></x:c></x:row>'
                '</x:sheetData></x:worksheet>',
}
for name, xml in sheets.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(b"\x00" + xml.encode())
book = xlwt.Workbook()
sheet = book.add_sheet("S")
day = xlwt.easyxf(num_format_str="yyyy-mm-dd")
for r in range(20):
    sheet.write(r, 0, f"text {r}")
    sheet.write(r, 1, r * 1.5)
    sheet.write(r, 2, 45000 + r, day)
    sheet.write(r, 3, r % 2 == 0)
book.add_sheet("Other").write(3, 3, 42)
raw = io.BytesIO()
book.save(raw)
with open(os.path.join(folder, "xls"), "wb") as f:
    f.write(b"\x01" + raw.getvalue())
PY
# libfreexl 1.0.6 leaks some of what it allocated for a few malformed
# workbooks it refuses; that is the library's own (it is not built with the
# sanitizers), so its leaks are set aside and every other finding counts.
suppressions="$build/spreadsheet-fuzz-lsan.supp"
echo "leak:libfreexl.so" > "$suppressions"
LSAN_OPTIONS="suppressions=$suppressions" \
"$build/platform/spreadsheet/zarvo_spreadsheet_fuzz" -artifact_prefix="$build/" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 "$corpus"
