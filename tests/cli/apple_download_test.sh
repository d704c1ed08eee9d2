#!/usr/bin/env bash
# The Apple download's ground: the destination check and the cancel command
# through `zarvo call`, and the download's routines through the test program
# apple_probe beside the build's tests, on synthetic lists and outcomes.
source "$(dirname "$0")/common.sh"
source_dir="$2"
probe="$(dirname "$zarvo")/providers/apple_warrant_download/apple_probe"
testdata="$source_dir/providers/apple_warrant_download/testdata"

expect cancel_apple_warrant_download '{}' 0 'null' ''
expect check_apple_download_destination '{"destination":"  /no/such/folder  "}' 0 \
  '{"free_bytes":null,"free_text":"","drive":"","problem":"Choose a folder that exists.","warnings":[]}' ''
expect check_apple_download_destination '{}' 1 '' 'command check_apple_download_destination missing required key destination'
expect check_apple_download_destination '{"destination":5}' 1 '' \
  'invalid args `destination` for command `check_apple_download_destination`: invalid type: integer `5`, expected a string'

/usr/bin/python3 - "$zarvo" "$work/dest" <<'PY' || fail "destination checks"
import json, os, subprocess, sys
zarvo, base = sys.argv[1], sys.argv[2]
SHORTENED = "so many file names in the return will be shortened"
DEEPEST = "The deepest files of a return would pass"
CLOUD = "This folder is synced to a cloud service"

def check(folder):
    out = subprocess.run([zarvo, "call", "check_apple_download_destination", json.dumps({"destination": folder})],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)

def kinds(reply):
    return [next(k for k, marker in (("shortened", SHORTENED), ("deepest", DEEPEST), ("cloud", CLOUD)) if marker in w)
            for w in reply["warnings"]]

def folder_of(under, length, fill="x"):
    path = os.path.join(base, under, "d")
    while len(path) < length:
        path += fill
    os.makedirs(path)
    return path

problems = []
for length, fill, want in ((50, "é", []), (51, "x", ["shortened"]), (87, "é", ["shortened"]), (88, "x", ["deepest"])):
    folder = folder_of(str(length), length, fill)
    reply = check(folder)
    if kinds(reply) != want or reply["problem"] or reply["drive"] != "/" or not isinstance(reply["free_bytes"], int):
        problems.append((length, reply))
    if want and f"({length} characters)" not in reply["warnings"][0]:
        problems.append((length, reply["warnings"]))
    if os.listdir(folder):
        problems.append((length, "left behind", os.listdir(folder)))
for under, want in (("OneDrive Backup/Case", ["cloud"]), ("MyOneDrive/Case", [])):
    os.makedirs(os.path.join(base, under))
    if kinds(check(os.path.join(base, under))) != want:
        problems.append(under)
if kinds(check(folder_of("iCloud Drive", 70))) != ["shortened", "cloud"]:
    problems.append("long cloud folder")
if os.path.isdir("/sys/kernel"):
    reply = check("/sys/kernel")
    problem = reply["problem"]
    if not (problem.startswith("Zarvo cannot write to this folder (") and problem.endswith("). Choose another.")
            and reply["drive"] == "/" and reply["free_text"] and reply["warnings"] == []):
        problems.append(reply)
    if any(name.startswith(".zarvo-write-check-") for name in os.listdir("/sys/kernel")):
        problems.append("write check left in /sys/kernel")
if problems:
    sys.exit("\n".join(map(str, problems)))
PY

# probe REQUEST EXPECTED: the probe's answer to one request.
requests=()
answers=()
probe_case() { requests+=("$1"); answers+=("$2"); }
probe_case '["safe_name"," con "]' '"_con"'
probe_case '["safe_name","lpt1.tar.gz"]' '"_lpt1.tar.gz"'
probe_case '["safe_name","COM10"]' '"COM10"'
probe_case '["safe_name","a:b?.txt. "]' '"a_b_.txt"'
probe_case '["safe_name","..."]' '"_"'
probe_case '["size_text",1023]' '"1023 bytes"'
probe_case '["size_text",1024]' '"1.0 KB"'
probe_case '["size_text",1048575]' '"1024.0 KB"'
probe_case '["size_text",1099511627776]' '"1.0 TB"'
probe_case '["size_text",1125899906842624]' '"1024.0 TB"'
probe_case '["parse_size","1,234.5 MB"]' '1294467072'
probe_case '["parse_size","10 KB"]' '10240'
probe_case '["parse_size","512"]' '512'
probe_case '["parse_size","1.5GB"]' '0'
probe_case '["parse_size",""]' '0'
probe_case '["parse_size","-3 MB"]' '0'
probe_case '["parse_size","20000000 TB"]' '18446744073709551615'
probe_case '["split_link","a/b#  "]' '["a/b",null]'
probe_case '["split_link","a/b#k1#k2"]' '["a/b","k1#k2"]'
probe_case '["split_link"," a/b"]' '[" a/b",null]'
probe_case '["percent_decode","%41%zz%4"]' '"A%zz%4"'
probe_case '["percent_decode","%E2%82"]' '"�"'
probe_case '["decrypted_name","x.zip.gpg","GPG_ZIP_PWD"]' '"x.zip"'
probe_case '["decrypted_name","x.gpg","GPG_ZIP_PWD"]' '"x.zip"'
probe_case '["decrypted_name","x.GPG","GPG"]' '"x"'
probe_case '["decrypted_name","x.Gpg","GPG_ZIP_PWD"]' '"x.Gpg.zip"'
probe_case '["csv_cell","=1+2"]' "\"'=1+2\""
probe_case '["csv_cell","-"]' "\"'-\""
probe_case '["csv_cell","a,b"]' '"\"a,b\""'
probe_case '["csv_cell","say \"hi\""]' '"\"say \"\"hi\"\"\""'
probe_case '["csv_cell","\rx"]' "\"\\\"'\\rx\\\"\""
probe_case '["list","\ufeff\ufeffData Type,File Name,File Link,Encryption Type,GPG Size,GPG SHA256,Link Expiry Date\r\nMail,Report.zip.gpg,https://h/1#k, gpg_zip ,\"1,234.5 MB\",ABCD,2026-01-31\r\nMail,report.zip.gpg,https://h/2\r\n\r\nMail,report.zip.gpg (2),https://h/3\r\n"]' \
  '[{"data_type":"Mail","file_name":"Report.zip.gpg","link":"https://h/1#k","encryption_type":"GPG_ZIP","apple_size":"1,234.5 MB","apple_sha256":"abcd","link_expires":"2026-01-31"},{"data_type":"Mail","file_name":"report.zip.gpg (2)","link":"https://h/2","encryption_type":"","apple_size":"","apple_sha256":"","link_expires":""},{"data_type":"Mail","file_name":"report.zip.gpg (2) (2)","link":"https://h/3","encryption_type":"","apple_size":"","apple_sha256":"","link_expires":""}]'
probe_case '["list","Category,Filename,URL,File Type,Size,SHA-256 Hash,Expires\n\"x,\"\"y\"\"\nz\",,https://h/files/records.zip.gpg?sig=1#k,gpg,5 KB,EF,soon\n"]' \
  '[{"data_type":"x,\"y\"\nz","file_name":"records.zip.gpg","link":"https://h/files/records.zip.gpg?sig=1#k","encryption_type":"GPG","apple_size":"5 KB","apple_sha256":"ef","link_expires":"soon"}]'
probe_case '["list","a,b,c,d,e\nMail,m.zip.gpg,https://h/m,,9 MB\n"]' \
  '[{"data_type":"Mail","file_name":"m.zip.gpg","link":"https://h/m","encryption_type":"","apple_size":"","apple_sha256":"","link_expires":""}]'
probe_case '["list","Data Type,File Name,File Link\n\n , \n"]' '[]'
probe_case '["list","Data Type,File Name,File Link\nP,a.zip,\n"]' '{"error":"Apple'"'"'s list of files has no links in it."}'
probe_case '["no_such_routine"]' '{"error":"no routine named no_such_routine"}'

if [[ ! -x "$probe" ]]; then
  fail "no apple_probe at $probe"
else
  mapfile -t got < <(printf '%s\n' "${requests[@]}" | "$probe")
  for i in "${!requests[@]}"; do
    [[ "${got[$i]-}" == "${answers[$i]}" ]] || fail "probe ${requests[$i]}" "got  ${got[$i]-}" "want ${answers[$i]}"
  done

  # Apple's list among unpacked files: a linked folder is not followed.
  mkdir -p "$work/unpacked/b" "$work/elsewhere"
  : >"$work/unpacked/b/ABC_Download-Details.CSV"
  : >"$work/unpacked/download-details.csv.bak"
  : >"$work/elsewhere/0-download-details.csv"
  ln -s "$work/elsewhere" "$work/unpacked/0 linked"
  got="$(printf '["find_list","%s"]\n["find_list","%s"]\n' "$work/unpacked" "$work/elsewhere/none" | "$probe")"
  [[ "$got" == "\"$work/unpacked/b/ABC_Download-Details.CSV\""$'\n'"null" ]] || fail "find_list" "$got"

  # The four reports of a set of outcomes, byte for byte.
  mkdir -p "$work/reports"
  got="$(/usr/bin/python3 -c 'import json, sys; print(json.dumps(["reports", sys.argv[1], json.load(open(sys.argv[2]))]))' \
    "$work/reports" "$testdata/outcomes.json" | "$probe")"
  [[ "$got" == "null" ]] || fail "reports" "$got"
  for report in "1 Summary.csv" "2 Encrypted Files.csv" "3 Decrypted Files.csv" "4 Unpacked Files.csv"; do
    cmp -s "$work/reports/$report" "$testdata/reports/$report" || fail "report $report differs"
  done
  got="$(printf '["reports","%s",[]]\n' "$work/no/such/folder" | "$probe")"
  [[ "$got" == '{"error":"Could not write '"$work"'/no/such/folder/1 Summary.csv: '* ]] || fail "reports into nowhere" "$got"

  # Decryption, link keys and unpacking as a download calls them, on gpg
  # messages made by the return fixtures and zips made by Python's zipfile.
  /usr/bin/python3 - "$probe" "$work/crypt" "$source_dir/tests/fixtures" <<'PY' || fail "decrypt and unpack"
import base64, hashlib, json, os, subprocess, sys, zipfile
probe, base, fixtures = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, fixtures)
from apple_return import gpg_encrypt
os.makedirs(base)
problems = []

def ask(*requests):
    lines = "".join(json.dumps(list(r)) + "\n" for r in requests)
    out = subprocess.run([probe], input=lines, capture_output=True, text=True, check=True).stdout
    return [json.loads(line) for line in out.splitlines()]

def put(name, data):
    path = os.path.join(base, name)
    with open(path, "wb") as f:
        f.write(data)
    return path

data = os.urandom(3 * 1024 * 1024 + 5)
want = {"bytes": len(data), "sha256": hashlib.sha256(data).hexdigest()}
binary = put("r.gpg", gpg_encrypt(data, "pw", compression="none"))
armored = put("r.asc", gpg_encrypt(data, "pw", armor=True))
altered = bytearray(open(binary, "rb").read())
altered[-2] ^= 1
altered = put("altered.gpg", bytes(altered))
no_check = put("old.gpg", gpg_encrypt(data, "pw", cipher="AES128", integrity=False))
html = put("page.gpg", b"<html><body>expired</body></html>")
empty = put("empty.gpg", gpg_encrypt(b"", "pw"))
out = os.path.join(base, "out.bin")
integrity = {"error": "The file failed its integrity check: the passphrase does not match, or the file is damaged."}
for request, expected in (
        (["decrypt", binary, out, "pw", None], want),
        (["decrypt", armored, out, "pw", None], want),
        (["decrypt", empty, out, "pw", None], {"bytes": 0, "sha256": hashlib.sha256(b"").hexdigest()}),
        (["decrypt", altered, out, "pw", None], integrity),
        (["decrypt", no_check, out, "pw", None], integrity),
        (["decrypt", binary, out, "wrong", None],
         {"error": "Could not decrypt it: the passphrase does not match, or the file is damaged."}),
        (["decrypt", binary, out, "pw", 1024 * 1024], {"error": "Canceled."})):
    if os.path.exists(out):
        os.remove(out)
    got = ask(request)[0]
    if got != expected or os.path.exists(out + ".part") or ("error" in expected) == os.path.exists(out):
        problems.append((request[1:2], request[4], got))
got = ask(["decrypt", html, out, "pw", None])[0]
if not got.get("error", "").startswith("This is not an encrypted Apple file (") or os.path.exists(out + ".part"):
    problems.append(("html", got))

key = base64.b64encode(gpg_encrypt(b"file password\r\n", "pass")).decode()
for form in (key, " ".join(key[i:i + 9] for i in range(0, len(key), 9)), key.replace("=", "%3D"),
             key[:10] + "%20" + key[10:], "\r\n" + key):
    if ask(["link_key", form, "pass"])[0] != "file password":
        problems.append(("link key", form))
if ask(["link_key", key, "not it"])[0] != {"error": "The key in this file's link could not be decrypted with the passphrase."}:
    problems.append("link key with the wrong passphrase")

zip_path = os.path.join(base, "Return.zip")
with zipfile.ZipFile(zip_path, "w") as z:
    z.writestr("a/Report.TXT", b"one")
    z.writestr("a/report.txt", b"two", compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("../escape.txt", b"no")
dest = os.path.join(base, "Out")
lines = ask(["unpack", base, zip_path, dest, None, None])[0]
expected_lines = [
    {"location": "Out\\a\\Report.TXT", "name_in_zip": "a/Report.TXT", "sha256": hashlib.sha256(b"one").hexdigest(),
     "unpacked_from": "Return.zip", "note": "", "bytes": 3, "name_shortened": False},
    {"location": "Out\\a\\(2) report.txt", "name_in_zip": "a/report.txt", "sha256": hashlib.sha256(b"two").hexdigest(),
     "unpacked_from": "Return.zip", "note": "Another file in the zip has the same name; saved as (2) report.txt.",
     "bytes": 3, "name_shortened": False},
    {"location": "", "name_in_zip": "../escape.txt", "sha256": "", "unpacked_from": "Return.zip",
     "note": "Not unpacked: its path in the zip leads outside the folder.", "bytes": 0, "name_shortened": False}]
if lines != expected_lines or os.path.exists(os.path.join(base, "escape.txt")):
    problems.append(("unpack", lines))
if ask(["unpack_status", lines])[0] != ["Partial", "1 file(s) in the zip were not unpacked; 4 Unpacked Files.csv says why."]:
    problems.append("unpack_status")
if ask(["unpack", base, zip_path, os.path.join(base, "Other"), None, 1])[0] != {"error": "Canceled."} \
        or os.path.exists(os.path.join(base, "Other")) or os.path.exists(os.path.join(base, "Other.part")):
    problems.append("unpack cancel")
if problems:
    sys.exit("\n".join(map(str, problems)))
PY
fi

echo "cli: $failures failed"
exit $((failures > 0))
