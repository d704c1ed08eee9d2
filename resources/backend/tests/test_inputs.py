"""Returns as folders, single pages and ZIPs: nested, damaged and encrypted."""

import os
import sqlite3
import zipfile

import pytest

import meta_return
from conftest import PARSE_FLAGS, run_bridge

PASSWORD = "s3cret-Pässword"


def encrypted_return(folder, method):
    return meta_return.write_encrypted_zip(
        folder / f"locked-{method}.zip",
        {"Instagram/records.html": meta_return.final_records(),
         "Instagram/linked_media/photo_1.jpg": meta_return.JPEG},
        PASSWORD.encode("utf-8"), method=method,
        plain={"Instagram/readme.txt": b"cover note"})


@pytest.mark.parametrize("method", ["zipcrypto", "aes"])
@pytest.mark.parametrize("case", ["no password", "wrong password", "right password", "skip encrypted",
                                  "blank password"])
def test_encrypted_members(tmp_path, method, case):
    archive = encrypted_return(tmp_path, method)
    extra = {"no password": [], "wrong password": ["--zip-password=not-it"],
             "right password": [f"--zip-password={PASSWORD}"], "skip encrypted": ["--skip-encrypted"],
             "blank password": ["--zip-password="]}[case]
    run = run_bridge([archive, *PARSE_FLAGS, *extra], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    assert PASSWORD not in run.stdout and PASSWORD not in run.stderr
    result = run.result
    locked = [f"{archive}!Instagram/records.html", f"{archive}!Instagram/linked_media/photo_1.jpg"]
    if case == "right password":
        assert result["ok"] is True and result["requires_password"] is False
        profile = result["profiles"][0]
        assert profile["meta_ids"] == ["17841400000000001"]
        with sqlite3.connect(profile["media_store"]["path"]) as store:
            assert ("photo_1.jpg",) in store.execute("SELECT source_name FROM media_items").fetchall()
    elif case == "skip encrypted":
        assert result["ok"] is False and result["requires_password"] is False
        assert result["error"] == "No parseable account data was found."
        assert sorted(result["skipped_encrypted_files"]) == sorted(locked)
        assert f"Skipped password-protected file: {locked[0]}. Parsed other files" in result["warnings"]
        unread = {item["path"]: item["reason"] for item in result["unread_files"]}
        assert unread[locked[0]] == "password-protected; skipped"
        assert unread[f"{archive}!Instagram/readme.txt"] == "no parser reads this file"
    else:
        assert result["ok"] is False
        assert result["requires_password"] is True and result["password_required"] is True
        assert sorted(result["password_required_files"]) == sorted(locked)
        assert ("does not open" in result["error"]) == (case == "wrong password")
        assert not (tmp_path / "run").exists(), "nothing is written before the password is known"


def test_aes_member_whose_data_was_altered_is_not_read(tmp_path):
    archive = encrypted_return(tmp_path, "aes")
    data = bytearray(archive.read_bytes())
    marker = data.index(b"Instagram/records.html") + len("Instagram/records.html") + 11 + 16 + 2 + 5
    data[marker] ^= 0xFF
    archive.write_bytes(bytes(data))
    run = run_bridge([archive, *PARSE_FLAGS, f"--zip-password={PASSWORD}"], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    unread = {item["path"]: item["reason"] for item in run.result["unread_files"]}
    assert f"{archive}!Instagram/records.html" in unread


def test_folder_return_reads_pages_media_and_zips_inside(tmp_path):
    folder = tmp_path / "return"
    (folder / "Instagram" / "linked_media").mkdir(parents=True)
    (folder / "Instagram" / "records.html").write_bytes(meta_return.final_records())
    (folder / "Instagram" / "linked_media" / "photo_1.jpg").write_bytes(meta_return.JPEG)
    (folder / "Facebook.zip").write_bytes(meta_return.zip_bytes({"Facebook/records.html": meta_return.second_account_records()}))
    (folder / "broken.zip").write_bytes(b"PK\x03\x04 truncated")
    run = run_bridge([folder, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    result = run.result
    assert {p["profile_id"] for p in result["profiles"]} == {"17841400000000001", "100000000000042"}
    instagram = next(p for p in result["profiles"] if p["profile_id"] == "17841400000000001")
    with sqlite3.connect(instagram["media_store"]["path"]) as store:
        local, source = store.execute(
            "SELECT local_path, archive_source FROM media_items WHERE source_name = 'photo_1.jpg'").fetchone()
    assert local == str(folder / "Instagram" / "linked_media" / "photo_1.jpg") and source == ""
    facebook = next(p for p in result["profiles"] if p["profile_id"] == "100000000000042")
    with sqlite3.connect(facebook["meta_message_store"]["path"]) as store:
        (payload,) = store.execute("SELECT json_extract(payload, '$.evidence_sources[0]') FROM messages").fetchone()
    assert payload == "Unified Messages (Facebook.zip!Facebook/records.html)"
    unread = {item["path"]: item["reason"] for item in result["unread_files"]}
    assert unread[str(folder / "broken.zip")].startswith("damaged ZIP archive")


def test_single_page_return(tmp_path):
    page = tmp_path / "records.html"
    page.write_bytes(meta_return.second_account_records())
    run = run_bridge([page, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.result["ok"] is True
    assert run.result["parsed_inputs"] == [str(page)]


def test_whatsapp_production(tmp_path):
    page = tmp_path / "records.html"
    page.write_bytes(meta_return.whatsapp_records())
    run = run_bridge([page, *PARSE_FLAGS], store_dir=tmp_path / "run")
    (profile,) = run.result["profiles"]
    assert run.result["detected_provider"] == "whatsapp"
    target = meta_return.WHATSAPP_TARGET
    assert profile["provider"] == "whatsapp" and profile["whatsapp_targets"] == [target]
    assert profile["whatsapp_connection"]["last_ip"] == "192.0.2.44:5222"
    with sqlite3.connect(profile["meta_message_store"]["path"]) as store:
        rows = store.execute("SELECT message_id, thread_id, author, direction, content_missing FROM messages"
                             " ORDER BY row_id").fetchall()
    chat = f"WhatsApp:{target}|15550100003"
    assert rows == [("whatsapp:whatsapp:3EB0A1", chat, target, "outgoing", 1),
                    ("whatsapp:whatsapp:3EB0A2", chat, "15550100003", "incoming", 1)]
    with sqlite3.connect(profile["ip_log_store"]["path"]) as store:
        ips = store.execute("SELECT ip, port, kind FROM ip_logs ORDER BY row_id").fetchall()
    assert ips == [("192.0.2.44", "5222", "connection"), ("192.0.2.44", "40000", "message")]


def test_member_names_never_become_file_names(tmp_path):
    outside = tmp_path / "escaped.html"
    archive = tmp_path / "hostile.zip"
    nested = meta_return.zip_bytes({"../../escaped.html": meta_return.second_account_records()})
    with zipfile.ZipFile(archive, "w") as out:
        out.writestr("../escaped.html", meta_return.final_records())
        out.writestr("/abs/escaped.zip", nested)
    temp = tmp_path / "tmp"
    temp.mkdir()
    before = set(os.listdir(tmp_path))
    run = run_bridge([archive, *PARSE_FLAGS], store_dir=tmp_path / "run", env={"TMPDIR": str(temp)})
    assert run.code == 0, run.stderr
    assert {p["profile_id"] for p in run.result["profiles"]} == {"17841400000000001", "100000000000042"}
    assert not outside.exists()
    assert set(os.listdir(tmp_path)) - before == {"run"}
    assert os.listdir(temp) == [], "nested archives are copied to the temporary folder and removed again"


def test_a_page_that_cannot_be_decoded_is_a_warning_not_a_failed_parse(tmp_path):
    archive = tmp_path / "mixed.zip"
    with zipfile.ZipFile(archive, "w") as out:
        out.writestr("Instagram/records.html", meta_return.final_records())
    data = bytearray(archive.read_bytes())
    # Corrupt the deflated page only: its CRC then fails when it is read.
    with zipfile.ZipFile(archive) as check:
        info = check.getinfo("Instagram/records.html")
    start = info.header_offset + 30 + len(info.filename) + len(info.extra)
    data[start + info.compress_size // 2] ^= 0x55
    archive.write_bytes(bytes(data))
    run = run_bridge([archive, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    unread = {item["path"] for item in run.result["unread_files"]}
    assert f"{archive}!Instagram/records.html" in unread
    assert any("records.html" in warning for warning in run.result["warnings"])


def test_a_moved_return_parsed_again_gives_the_same_identities(tmp_path):
    """Merging the stores of two parses of one return relies on equal ids."""
    def identities(folder):
        folder.mkdir()
        archive = meta_return.build_return(folder)
        profile = next(p for p in run_bridge([archive, *PARSE_FLAGS], store_dir=folder / "run").result["profiles"]
                       if p["services"] == ["Instagram"])
        with sqlite3.connect(profile["meta_message_store"]["path"]) as store:
            messages = {row[0] for row in store.execute("SELECT message_id FROM messages")}
        with sqlite3.connect(profile["media_store"]["path"]) as store:
            media = {row[0] for row in store.execute("SELECT media_id FROM media_items")}
            associations = {row[0] for row in store.execute("SELECT id FROM media_associations")}
        with sqlite3.connect(profile["meta_relationships_store"]["path"]) as store:
            records = {row for row in store.execute("SELECT bucket, identity FROM records")}
        return messages, media, associations, records
    assert identities(tmp_path / "first") == identities(tmp_path / "moved")


def test_paths_that_are_not_utf8_still_give_utf8_output(tmp_path):
    folder = os.path.join(os.fsencode(tmp_path), b"caf\xe9-return")
    os.mkdir(folder)
    with open(os.path.join(folder, b"records.html"), "wb") as out:
        out.write(meta_return.second_account_records())
    os.mkdir(os.path.join(folder, b"linked_media"))
    with open(os.path.join(folder, b"linked_media", b"ph\xf6to.jpg"), "wb") as out:
        out.write(meta_return.JPEG)
    import subprocess
    from conftest import BRIDGE, PYTHON
    completed = subprocess.run([PYTHON, str(BRIDGE), folder, *PARSE_FLAGS], capture_output=True,
                               env={"ZARVO_STORE_DIR": str(tmp_path / "run"), "PATH": os.environ["PATH"]})
    assert completed.returncode == 0, completed.stderr
    text = completed.stdout.decode("utf-8")
    result = __import__("json").loads(text.splitlines()[-1])
    assert result["ok"] is True and result["input"].endswith("caf\ufffd-return")
    with sqlite3.connect(result["profiles"][0]["media_store"]["path"]) as store:
        (local,) = store.execute("SELECT local_path FROM media_items").fetchone()
    assert local.endswith("caf\ufffd-return/linked_media/ph\ufffdto.jpg")


def test_deflate64_members_are_named_unread(tmp_path):
    archive = tmp_path / "windows.zip"
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as out:
        out.writestr("Instagram/records.html", meta_return.final_records())
        out.writestr("Facebook/records.html", meta_return.second_account_records())
    data = bytearray(archive.read_bytes())
    with zipfile.ZipFile(archive) as check:
        info = check.getinfo("Instagram/records.html")
    # Mark the first member Deflate64 (method 9) in its local and central headers.
    data[info.header_offset + 8] = 9
    central = data.index(b"PK\x01\x02")  # the first central entry is the first member's
    data[central + 10] = 9
    archive.write_bytes(bytes(data))
    run = run_bridge([archive, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    assert [p["profile_id"] for p in run.result["profiles"]] == ["100000000000042"]
    unread = {item["path"]: item["reason"] for item in run.result["unread_files"]}
    assert "Deflate64" in unread[f"{archive}!Instagram/records.html"]
