#!/usr/bin/env bash
# Builds the list export readers' fuzz target with clang in its own build
# folder and runs it for a bounded time from a fresh seed corpus: header,
# place and end lines for the record readers (first byte 0), an export's text
# for the gzip writer and reader (1) and a small export file as it stands (2).
# A crash, a leak, a sanitizer report or a broken round trip makes it exit
# non-zero.
#   scripts/fuzz-share.sh [SECONDS]     (default 60)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="$root/build-fuzz"
corpus="$build/share-fuzz-corpus"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZARVO_SANITIZE=ON -DZARVO_FUZZ_SHARE=ON -DZARVO_BUILD_TESTS=OFF -DZARVO_BUILD_BENCH=OFF \
  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null
ninja -C "$build" -j2 zarvo_share_fuzz

rm -rf "$corpus"
mkdir -p "$corpus"
/usr/bin/python3 - "$corpus" <<'PY'
import gzip, os, sys
folder = sys.argv[1]
header = ('{"format":"zarvo-cell-site-lists","version":1,"hash":"2","exported_at":"2026-05-01T00:00:00+00:00",'
          '"lists":[{"carrier":"att","as_of":"2026-05","label":"May","list_date":"","date_differs":false,"rows":2,'
          '"cells":2,"skipped":0,"techs":{"lte":2,"x":[1.5,null,{"y":"z"}]},"note":"","fingerprint":"f",'
          '"files":[{"name":"may.csv","member":"","sha256":"ab","size":9,"rows":2,"cells":2}]},'
          '["att","2026-05-04","Day","",true,1,1,0,null,"","g",[]]]}')
places = ['["att","1","lte",40.0,-74.5,null,120.0,"s","Main \\"St\\"","","1",-42,[1,0]]',
          '["att","2","nr",1e-7,1.5e+20,30,null,"","","","",9223372036854775807,[]]']
end = '{"end":2}'
text = "\n".join([header] + places + [end]) + "\n"
seeds = {"header": b"\x00" + header.encode(), "place": b"\x00" + places[0].encode(), "end": b"\x00" + end.encode(),
         "text": b"\x01" + text.encode(), "crlf": b"\x01" + text.replace("\n", "\r\n").encode(),
         "file": b"\x02" + gzip.compress(text.encode(), mtime=0),
         "members": b"\x02" + gzip.compress(text[:50].encode()) + gzip.compress(text[50:].encode())}
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
PY
"$build/cellular/cell_site_db/zarvo_share_fuzz" -artifact_prefix="$build/" -max_total_time="$seconds" \
  -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 "$corpus"
