#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Zarvo needs.
# Idempotent: when everything is present it prints nothing and exits at once.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # libraries the program links
  libboost-dev nlohmann-json3-dev libfmt-dev libsqlite3-dev libicu-dev libpcre2-dev
  libzstd-dev libbz2-dev zlib1g-dev libbrotli-dev libssl-dev libcurl4-openssl-dev
  libhowardhinnant-date-dev libexpat1-dev libpng-dev libheif-dev libmaxminddb-dev
  # legacy binary workbooks (xls) of the carrier lists
  libfreexl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # outside ZIP tools: fixtures (7z writes Deflate64 and AES, zip writes
  # traditional encryption with data descriptors) and the extraction benchmark
  p7zip-full zip unzip
  # OpenPGP decryption of the Apple returns (symmetric only, no agent)
  librnp-dev
  # the saved-project benchmark's reference reader of JSON
  jq
  # media previews run ffmpeg; their tests make HEIC pictures with heif-enc
  ffmpeg libheif-examples
  # the content-search benchmark's reference searchers of text (with grep)
  ripgrep
  # the sanitizer build of the tests and the ZIP reader's fuzz target
  # (libFuzzer; clang 19 is the first whose C++23 mode gives libstdc++'s
  # std::expected)
  clang-19 libclang-rt-19-dev
  # store fixtures of the command tests, and the benchmarks' reference
  sqlite3
  # packed cell-site values of the command tests, and the packing benchmark's
  # reference compressor; the list-add benchmark's Python reference packs with
  # the zstandard module
  zstd python3-zstandard
  xvfb xauth
  # the keyboard test of the window types its keys with it
  xdotool
  # the parsing back end runs on Debian's interpreter and its packages:
  # lxml streams the providers' HTML records, cryptography opens AES ZIP members
  python3 python3-pytest python3-lxml python3-cryptography
  # the shared readers of the providers' files: workbooks, JSON streamed, PDF
  # text, and password-protected PDFs and workbooks
  python3-xlrd python3-ijson python3-pypdf python3-msoffcrypto-tool
  # OpenPGP files of Apple productions are decrypted with gpg; the positions
  # and capture times of their photos are read from EXIF with Pillow
  gpg python3-pil
  # the back-end tests write XLS workbooks with it
  python3-xlwt
  # and XLSX workbooks as a second writer beside openpyxl (its constant-memory
  # mode writes its strings inline, row by row)
  python3-xlsxwriter
  # the workbook benchmark's reference reader of xlsx
  xlsx2csv
  # the conversation export writes its PDF, Word and Excel documents with
  # these, and the PDF's text in a Unicode font
  python3-reportlab python3-docx python3-openpyxl fonts-dejavu-core
  # the report tests read the PDFs back with pdftotext, pdfinfo and pdftoppm
  poppler-utils
  # front end build, browser tests (the headless shell) and page benchmarks
  nodejs npm chromium-headless-shell chromium
  # the street map's glyphs are made from the Noto faces (Regular, Italic and
  # Devanagari in the core set, Medium in the extra one) with FreeType, its
  # icons rasterised with rsvg-convert
  fonts-noto-core fonts-noto-extra libfreetype-dev librsvg2-bin
  # the media tests make their video with ffmpeg and read the streaming server
  # with curl; its benchmark serves the same file with nginx
  ffmpeg curl nginx
  # the IP attribution tests write their ASN databases with the MaxMind DB
  # writer and check them with mmdblookup; its benchmark's reference reader
  libmaxmind-db-writer-perl mmdb-bin python3-maxminddb
  # time zone data for the date code
  tzdata
  # the lint checks (scripts/lint.sh): the C++ formatter, and the finder of
  # the back end's unused code
  clang-format-19 vulture
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
# nodejs/npm may come from outside Debian's archive; a working node is enough.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
