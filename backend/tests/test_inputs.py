"""Returns as folders, single pages and ZIPs: nested, damaged and encrypted."""

import fcntl
import io
import json
import os
import re
import sqlite3
import tempfile
import zipfile
from pathlib import Path

import pytest

import meta_return
import provider_order
from conftest import PARSE_FLAGS, run_bridge, unread_reasons
from zarvo_backend import inputs

PASSWORD = "s3cret-Pässword"


def encrypted_return(folder, method):
    return meta_return.write_encrypted_zip(
        folder / f"locked-{method}.zip",
        {"Instagram/records.html": meta_return.final_records(), "Instagram/linked_media/photo_1.jpg": meta_return.JPEG},
        PASSWORD.encode("utf-8"),
        method=method,
        plain={"Instagram/readme.txt": b"cover note"},
    )


@pytest.mark.parametrize("method", ["zipcrypto", "aes"])
@pytest.mark.parametrize(
    "case",
    ["no password", "wrong password", "right password", "password in environment", "skip encrypted", "blank password"],
)
def test_encrypted_members(tmp_path, method, case):
    archive = encrypted_return(tmp_path, method)
    extra = {
        "no password": [],
        "wrong password": ["--zip-password=not-it"],
        "right password": [f"--zip-password={PASSWORD}"],
        "skip encrypted": ["--skip-encrypted"],
        "password in environment": ["--zip-password-from-env"],
        "blank password": ["--zip-password="],
    }[case]
    env = {"ZARVO_ZIP_PASSWORD": PASSWORD} if case == "password in environment" else None
    run = run_bridge([archive, *PARSE_FLAGS, *extra], store_dir=tmp_path / "run", env=env)
    assert run.code == 0, run.stderr
    assert PASSWORD not in run.stdout and PASSWORD not in run.stderr
    result = run.result
    locked = [f"{archive}!Instagram/records.html", f"{archive}!Instagram/linked_media/photo_1.jpg"]
    if case in ("right password", "password in environment"):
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
        unread = unread_reasons(result)
        assert unread[locked[0]] == "password-protected; skipped"
        assert unread[f"{archive}!Instagram/readme.txt"] == "no parser reads this file"
    else:
        assert result["ok"] is False
        assert result["requires_password"] is True and result["password_required"] is True
        assert sorted(result["password_required_files"]) == sorted(locked)
        assert ("does not open" in result["error"]) == (case == "wrong password")
        assert not (tmp_path / "run").exists(), "nothing is written before the password is known"


def test_wrong_password_that_passes_the_traditional_ciphers_check_still_asks_again(tmp_path):
    # The traditional cipher's header checks one byte, so one wrong password in
    # 256 gets past it; the member then deciphers into data that fails to inflate.
    for _ in range(5000):
        archive = encrypted_return(tmp_path, "zipcrypto")
        try:
            with zipfile.ZipFile(archive) as opened:
                opened.open("Instagram/records.html", pwd=b"not-it").close()
            break
        except RuntimeError:
            continue
    else:
        pytest.fail("no archive let the wrong password past the check byte")
    run = run_bridge([archive, *PARSE_FLAGS, "--zip-password=not-it"], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    result = run.result
    assert result["ok"] is False and result["requires_password"] is True
    assert "does not open" in result["error"]


def test_aes_member_whose_data_was_altered_is_not_read(tmp_path):
    archive = encrypted_return(tmp_path, "aes")
    data = bytearray(archive.read_bytes())
    marker = data.index(b"Instagram/records.html") + len("Instagram/records.html") + 11 + 16 + 2 + 5
    data[marker] ^= 0xFF
    archive.write_bytes(bytes(data))
    run = run_bridge([archive, *PARSE_FLAGS, f"--zip-password={PASSWORD}"], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    unread = unread_reasons(run.result)
    assert f"{archive}!Instagram/records.html" in unread


def test_folder_return_reads_pages_media_and_zips_inside(tmp_path):
    folder = tmp_path / "return"
    (folder / "Instagram" / "linked_media").mkdir(parents=True)
    (folder / "Instagram" / "records.html").write_bytes(meta_return.final_records())
    (folder / "Instagram" / "linked_media" / "photo_1.jpg").write_bytes(meta_return.JPEG)
    (folder / "Facebook.zip").write_bytes(
        meta_return.zip_bytes({"Facebook/records.html": meta_return.second_account_records()})
    )
    (folder / "broken.zip").write_bytes(b"PK\x03\x04 truncated")
    run = run_bridge([folder, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    result = run.result
    assert {p["profile_id"] for p in result["profiles"]} == {"17841400000000001", "100000000000042"}
    instagram = next(p for p in result["profiles"] if p["profile_id"] == "17841400000000001")
    with sqlite3.connect(instagram["media_store"]["path"]) as store:
        local, source = store.execute(
            "SELECT local_path, archive_source FROM media_items WHERE source_name = 'photo_1.jpg'"
        ).fetchone()
    assert local == str(folder / "Instagram" / "linked_media" / "photo_1.jpg") and source == ""
    facebook = next(p for p in result["profiles"] if p["profile_id"] == "100000000000042")
    with sqlite3.connect(facebook["meta_message_store"]["path"]) as store:
        (payload,) = store.execute("SELECT json_extract(payload, '$.evidence_sources[0]') FROM messages").fetchone()
    assert payload == "Unified Messages (Facebook.zip!Facebook/records.html)"
    unread = unread_reasons(result)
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
    assert "meta_message_store" not in profile and profile["communication_messages"]
    with sqlite3.connect(profile["communication_message_store"]["path"]) as store:
        rows = store.execute(
            "SELECT message_id, thread_id, author, direction, content_missing FROM messages ORDER BY row_id"
        ).fetchall()
    chat = f"WhatsApp:{target}|15550100003"
    assert rows == [
        ("whatsapp:whatsapp:3EB0A1", chat, target, "outgoing", 1),
        ("whatsapp:whatsapp:3EB0A2", chat, "15550100003", "incoming", 1),
    ]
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


def test_the_nested_copies_folder_is_locked_while_in_use(tmp_path, monkeypatch):
    archive = tmp_path / "outer.zip"
    with zipfile.ZipFile(archive, "w") as out:
        out.writestr("inner.zip", meta_return.zip_bytes({"records.html": meta_return.final_records()}))
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path / "tmp"))
    (tmp_path / "tmp").mkdir()
    inventory = inputs.Inventory(str(archive))
    inventory.scan()
    [folder] = (tmp_path / "tmp").iterdir()
    assert folder.name.startswith(inputs.NESTED_TEMP_PREFIX)
    # What the program's clean-up tries before it removes such a folder.
    probe = os.open(folder / inputs.NESTED_TEMP_LOCK, os.O_RDONLY)
    try:
        with pytest.raises(BlockingIOError):
            fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
        inventory.close()
        fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
    finally:
        os.close(probe)
    assert not folder.exists()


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
    unread = set(unread_reasons(run.result))
    assert f"{archive}!Instagram/records.html" in unread
    assert any("records.html" in warning for warning in run.result["warnings"])


def test_a_page_damaged_part_way_keeps_the_records_read_before_the_damage(tmp_path):
    page = b"".join(meta_return.stream_large_records(20000))
    data = meta_return.zip_with({"Instagram/records.html": page})
    with zipfile.ZipFile(io.BytesIO(data)) as check:
        stored = check.getinfo("Instagram/records.html").compress_size
    archive = tmp_path / "return.zip"
    archive.write_bytes(meta_return.damage_member(data, "Instagram/records.html", stored * 9 // 10, 64))
    run = run_bridge([archive, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    (profile,) = run.result["profiles"]
    assert 0 < profile["meta_message_store"]["count"] < 20000
    ((path, reason),) = unread_reasons(run.result).items()
    assert path == f"{archive}!Instagram/records.html"
    assert reason.startswith("read only in part (")
    assert reason.endswith("); the records before that point were kept")


def test_a_moved_return_parsed_again_gives_the_same_identities(tmp_path):
    """Merging the stores of two parses of one return relies on equal ids."""

    def identities(folder):
        folder.mkdir()
        archive = meta_return.build_return(folder)
        profile = next(
            p
            for p in run_bridge([archive, *PARSE_FLAGS], store_dir=folder / "run").result["profiles"]
            if p["services"] == ["Instagram"]
        )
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

    completed = subprocess.run(
        [PYTHON, str(BRIDGE), folder, *PARSE_FLAGS],
        capture_output=True,
        env={"ZARVO_STORE_DIR": str(tmp_path / "run"), "PATH": os.environ["PATH"]},
    )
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
    unread = unread_reasons(run.result)
    assert "Deflate64" in unread[f"{archive}!Instagram/records.html"]


# -- one odd file among good ones ---------------------------------------------------


def _deep_tables(levels):
    inner = "<table><tr><th>Leaf</th><td>deepest</td></tr></table>"
    for _ in range(levels):
        inner = f"<table><tr><th>Attachments</th><td>{inner}</td></tr></table>"
    return inner.encode()


def _whatsapp(change):
    return change(meta_return.whatsapp_records())


WHATSAPP_PAGE = "WhatsApp/records.html"


def message_count(profile):
    """A Meta profile's messages, or a WhatsApp profile's (each kept where the front end reads it)."""
    return (profile.get("meta_message_store") or profile["communication_message_store"])["count"]


# (added members, what the parse says of them): a reason in unread_files for
# a file it could not read, a warning for a page read otherwise than written.
ODD_FILES = {
    "a member without a name": ({}, dict(nameless=b"no name"), ("!", "ZIP member number 3 has no name"), None),
    "ZIPs nested 600 deep": (
        {"deep.zip": meta_return.nested_zips(600, {"records.html": meta_return.whatsapp_records()})},
        {},
        (
            "!deep.zip" + "".join(f"!level{n}.zip" for n in range(1, 33)),
            "ZIP archives nested more than 32 deep; this one was not opened",
        ),
        None,
    ),
    "a ZIP cut short": (
        {"cut.zip": meta_return.zip_bytes({"records.html": meta_return.whatsapp_records()})[:-60]},
        {},
        ("!cut.zip", "damaged ZIP archive: its central directory cannot be found; the file may be cut short"),
        None,
    ),
    "an LZMA page whose data is damaged": (
        {"Broken/records.html": meta_return.whatsapp_records()},
        dict(lzma={"Broken/records.html"}),
        ("!Broken/records.html", "cannot be read: Invalid or unsupported options"),
        None,
    ),
    "a page in an unknown character set": (
        {WHATSAPP_PAGE: _whatsapp(lambda page: page.replace(b'charset="utf-8"', b'charset="x-nonsense"'))},
        {},
        None,
        "declares the unknown character set 'x-nonsense'; it was read as UTF-8",
    ),
    "a page with a byte that is not UTF-8": (
        {WHATSAPP_PAGE: _whatsapp(lambda page: page.replace(b"android", b"andr\xffoid"))},
        {},
        None,
        "holds bytes that are not valid utf-8 text; they are shown as replacement characters",
    ),
    "a page of tables nested 2000 deep": (
        {WHATSAPP_PAGE: _whatsapp(lambda page: page.replace(b"</body>", _deep_tables(2000) + b"</body>"))},
        {},
        None,
        "holds tables nested more than 64 deep; the deeper ones were read as text",
    ),
}


def _odd_return(folder, added, options):
    members = {
        "Instagram/records.html": meta_return.final_records(),
        "Facebook.zip": meta_return.zip_bytes({"Facebook/records.html": meta_return.second_account_records()}),
        **added,
    }
    data = meta_return.zip_with(members, **options)
    if "lzma" in options:
        data = meta_return.damage_member(data, "Broken/records.html", 4, 20)
    path = folder / "return.zip"
    path.write_bytes(data)
    return path


@pytest.fixture(scope="module")
def good_counts(tmp_path_factory):
    folder = tmp_path_factory.mktemp("good")
    run = run_bridge([_odd_return(folder, {}, {}), *PARSE_FLAGS], store_dir=folder / "run")
    return {p["profile_id"]: message_count(p) for p in run.result["profiles"]}


@pytest.mark.parametrize("case", ODD_FILES)
def test_one_odd_file_is_reported_and_the_rest_of_the_return_is_parsed(tmp_path, good_counts, case):
    added, options, unread_entry, warning = ODD_FILES[case]
    archive = _odd_return(tmp_path, added, options)
    run = run_bridge([archive, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    result = run.result
    assert result["ok"] is True
    counts = {p["profile_id"]: message_count(p) for p in result["profiles"]}
    assert {key: counts.get(key) for key in good_counts} == good_counts
    assert {f"{archive}!Instagram/records.html", f"{archive}!Facebook.zip!Facebook/records.html"} <= set(
        result["parsed_inputs"]
    )
    unread = unread_reasons(result)
    if unread_entry is not None:
        path, reason = f"{archive}{unread_entry[0]}", unread_entry[1]
        assert unread == {path: reason}
        assert result["warnings"] == [f"Could not read {path}: {reason}"]
    else:
        page = f"{archive}!{WHATSAPP_PAGE}"
        assert unread == {} and page in result["parsed_inputs"]
        assert result["warnings"] == [f"{page}: {warning}"]
        whatsapp = next(p for p in result["profiles"] if p["provider"] == "whatsapp")
        assert whatsapp["whatsapp_connection"]["device_type"] == ("andr\ufffdoid" if "UTF-8" in case else "android")


def test_a_return_that_cannot_be_opened_says_why(tmp_path):
    whole = meta_return.zip_bytes({"Instagram/records.html": meta_return.final_records()})
    cut = tmp_path / "cut.zip"
    cut.write_bytes(whole[: len(whole) // 2])
    renamed = tmp_path / "cut-without-extension"
    renamed.write_bytes(whole[: len(whole) // 2])
    named = tmp_path / "page.zip"
    named.write_bytes(meta_return.second_account_records())
    pipe = tmp_path / "pipe"
    os.mkfifo(pipe)
    damaged = "damaged ZIP archive: its central directory cannot be found; the file may be cut short"
    for path, reason in ((cut, damaged), (renamed, damaged), (named, damaged), (pipe, "not a regular file or folder")):
        run = run_bridge([path, *PARSE_FLAGS], store_dir=tmp_path / "run")
        assert run.code == 0, run.stderr
        result = run.result
        assert result["ok"] is False
        assert result["error"] == f"The return {path} could not be read: {reason}."
        assert result["unread_files"] == [
            {"target": str(path), "name": path.name, "count": 1, "files": [str(path)], "looks_like": None}
        ]
        assert result["warnings"] == [f"Could not read {path}: {reason}"]


PDF = b"%PDF-1.4 a scanned letter"


def _pdfs_and_pictures(folder):
    """Letters and photos, one of them without an extension, one in a sub-folder, two in a ZIP."""
    (folder / "scans").mkdir(parents=True)
    for name in ("letter.pdf", "scans/receipt.pdf", "scan-0001"):
        (folder / name).write_bytes(PDF)
    for name in ("photo.jpg", "IMG_0002.JPEG"):
        (folder / name).write_bytes(meta_return.JPEG)
    (folder / "notes.txt").write_text("to do")
    (folder / "blob").write_bytes(b"\x01\x02 no known kind")
    (folder / "more.zip").write_bytes(meta_return.zip_bytes({"a.pdf": PDF, "b.jpg": meta_return.JPEG}))


def _only_empty_folders(folder):
    (folder / "2023" / "march").mkdir(parents=True)
    (folder / "2024").mkdir()


def _an_empty_records_page(folder):
    """A page the Meta parser takes and reads, beside a photo: something was read, and held no account."""
    folder.mkdir()
    (folder / "records.html").write_bytes(meta_return.page(meta_return.request_section("17841400000000001")))
    (folder / "photo.jpg").write_bytes(meta_return.JPEG)


@pytest.mark.parametrize(
    "build, provider, error",
    [
        (lambda folder: folder.mkdir(), "", "The folder is empty."),
        (_only_empty_folders, "", "The folder is empty."),
        (_only_empty_folders, "meta", "The folder is empty."),
        (_pdfs_and_pictures, "", "No file here is a return Zarvo reads: 4 PDF, 3 JPEG, 1 TXT, 1 other."),
        (_pdfs_and_pictures, "meta", "No parseable account data was found."),
        (_an_empty_records_page, "", "No parseable account data was found."),
    ],
)
def test_a_folder_that_gives_no_account_says_what_it_held(tmp_path, build, provider, error):
    folder = tmp_path / "return"
    build(folder)
    run = run_bridge([folder, *([provider] if provider else []), *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    assert run.result["ok"] is False and run.result["error"] == error


def test_a_folder_names_the_files_it_does_not_open(tmp_path):
    folder = tmp_path / "return"
    folder.mkdir()
    (folder / "records.html").write_bytes(meta_return.second_account_records())
    (folder / "outside.html").symlink_to(tmp_path / "elsewhere.html")
    (folder / "outside").symlink_to(tmp_path, target_is_directory=True)
    os.mkfifo(folder / "pipe")
    whole = meta_return.zip_bytes({"records.html": meta_return.whatsapp_records()})
    (folder / "export.dat").write_bytes(whole[:400])
    run = run_bridge([folder, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    assert [p["profile_id"] for p in run.result["profiles"]] == ["100000000000042"]
    assert unread_reasons(run.result) == {
        f"{folder}/outside.html": "a symbolic link, which is not followed",
        f"{folder}/outside": "a symbolic link, which is not followed",
        f"{folder}/pipe": "not a regular file",
        f"{folder}/export.dat": "damaged ZIP archive: its central directory cannot be found; the file may be cut short",
    }


def test_a_record_that_cannot_be_read_costs_only_that_record(tmp_path, monkeypatch, capsys):
    from zarvo_backend import cli, timeutil

    page = tmp_path / "records.html"
    page.write_bytes(meta_return.final_records())
    normalised = timeutil.normalised

    def fails_on_one_time(text):
        if text == "2023-03-02 09:30:00 UTC":
            raise ValueError("a time this reader cannot take")
        return normalised(text)

    monkeypatch.setattr(timeutil, "normalised", fails_on_one_time)
    monkeypatch.setenv("ZARVO_STORE_DIR", str(tmp_path / "run"))
    result = cli.run_parse(cli.ParseOptions(path=str(page)))
    capsys.readouterr()
    assert result["parsed_inputs"] == [str(page)] and result["unread_files"] == []
    assert result["unread_providers"] == provider_order.UNREAD_PROVIDERS
    assert result["warnings"] == [
        f"{page}: 1 record(s) could not be read and were left out "
        "(the first in Ip Addresses: a time this reader cannot take)"
    ]
    (profile,) = result["profiles"]
    with sqlite3.connect(profile["ip_log_store"]["path"]) as store:
        ips = {row[0] for row in store.execute("SELECT ip FROM ip_logs WHERE kind = 'activity'")}
    assert ips == {"198.51.100.7", "2001:db8::1"}, "the rows around the one left out are kept"
    assert profile["record_counts"]["messages"] > 0 and profile["devices"], "later sections are read"


# -- one return, however it is kept ------------------------------------------------------------

# Every provider fixture, by its module and the function that builds it.
PROVIDER_FIXTURES = [
    "access_return",
    "apple_return",
    "batch_return",
    "berla_return",
    "discord_return",
    "geofence_return",
    "google_return",
    "kick_return",
    "life360_return",
    "lyft_return",
    ("meta_return", "build_return"),
    "microsoft_return",
    "onstar_return",
    "pinger_return",
    "plates_return",
    "snapchat_return",
    "textnow_return",
    "tiktok_return",
    "ufdr_return",
    "usps_return",
    ("whatsapp_return", "build_return"),
    "x_return",
]
# Fixtures that the user names the provider of.
FORCED = {"batch_return": "batch_search"}
# Fixtures whose closed ZIP still reads less than its folder, for reasons of
# their own readers rather than of how the return is walked.
# Keys whose values name where the files lie, or the parse run, not what they hold.
PLACE_KEYS = ("archive_source", "archive_member", "local_path", "document_path")
RUN_KEYS = ("owner_key", "sources", "path")


def zip_of(built, folder):
    """The fixture as one ZIP: itself, or its files (a folder's, below it) zipped."""
    if zipfile.is_zipfile(built):
        return built
    target = folder / f"{built.stem}.zip"
    files = [built] if built.is_file() else sorted(path for path in built.rglob("*") if path.is_file())
    with zipfile.ZipFile(target, "w") as archive:
        for path in files:
            archive.write(path, path.name if built.is_file() else path.relative_to(built).as_posix())
    return target


def unpack(archive, folder, *, nested):
    """The archive unpacked into `folder`; with `nested`, each archive inside
    it too, into a folder of its name (a phone's own ZIPs, and ZIPs that need
    a password, stay as they are)."""
    with zipfile.ZipFile(archive) as opened:
        opened.extractall(folder)
    if nested and not (folder / "report.xml").exists():
        for inner in sorted(folder.rglob("*.zip")):
            if zipfile.is_zipfile(inner) and not _locked(inner):
                unpack(inner, inner.with_suffix(""), nested=True)
                inner.unlink()
    return folder


def _locked(archive):
    with zipfile.ZipFile(archive) as opened:
        return any(member.flag_bits & 0x1 for member in opened.infolist())


def kept_forms(module, folder):
    """{form: path} of one fixture: its ZIP, unpacked, and with the archives it
    holds loose in a folder."""
    name, builder = module if isinstance(module, tuple) else (module, "build_production")
    (folder / "built").mkdir(parents=True)
    built = Path(getattr(__import__(name), builder)(folder / "built"))
    (folder / "zip").mkdir()
    archive = zip_of(built, folder / "zip")
    forms = {"zip": archive, "unpacked": unpack(archive, folder / "unpacked" / archive.stem, nested=True)}
    with zipfile.ZipFile(archive) as opened:
        if any(member.lower().endswith(".zip") for member in opened.namelist()):
            forms["loose archives"] = unpack(archive, folder / "loose" / archive.stem, nested=False)
    return forms


def what_is_read(result, root):
    """The profiles of a result with their stores' rows, where each file lies
    written one way ("@/" for the return, a folder for each archive in it)."""
    root = str(root)

    def place(text):
        for start in (root + "!", root + "/"):
            text = text.replace(start, "@/")
        return re.sub(r"\.zip!", "/", text)

    def plain(value):
        if isinstance(value, dict):
            found = value.get("archive_source") and f"{value['archive_source']}!{value.get('archive_member', '')}"
            found = found or value.get("local_path") or value.get("document_path")
            kept = {key: plain(item) for key, item in value.items() if key not in PLACE_KEYS + RUN_KEYS}
            if found:
                kept["place"] = place(found)
            if str(value.get("path", "")).endswith(".sqlite"):
                kept["rows"] = store_rows(value["path"])
            return kept
        if isinstance(value, list):
            return [plain(item) for item in value]
        if isinstance(value, str):
            text = place(value)
            if text[:1] in "[{":
                try:
                    return plain(json.loads(text))
                except ValueError:
                    pass
            return text
        return value

    def store_rows(path):
        tables = {}
        with sqlite3.connect(path) as store:
            for (table,) in store.execute(
                "SELECT name FROM sqlite_master WHERE type = 'table' "
                "AND name NOT LIKE 'sqlite%' AND name != 'store_meta'"
            ):
                cursor = store.execute(f'SELECT * FROM "{table}"')
                columns = [column[0] for column in cursor.description]
                tables[table] = sorted(json.dumps(plain(dict(zip(columns, row))), sort_keys=True) for row in cursor)
        return tables

    return sorted((plain(profile) for profile in result["profiles"]), key=lambda profile: profile["key"])


@pytest.mark.parametrize(
    "module",
    [pytest.param(module, id=module if isinstance(module, str) else module[0]) for module in PROVIDER_FIXTURES],
)
def test_a_return_reads_the_same_zipped_unpacked_or_with_loose_archives(tmp_path, monkeypatch, capsys, module):
    from zarvo_backend import cli
    from zarvo_backend.events import write_json

    password = getattr(__import__("apple_return"), "PASSWORD")
    __import__("batch_return").save_layout(tmp_path / "data")  # the batch layout the program would hold
    monkeypatch.setenv("ZARVO_DATA_DIR", str(tmp_path / "data"))
    read = {}
    for form, path in kept_forms(module, tmp_path).items():
        monkeypatch.setenv("ZARVO_STORE_DIR", str(tmp_path / "stores" / form))
        result = cli.run_parse(cli.ParseOptions(path=str(path), provider=FORCED.get(module, ""), zip_password=password))
        written = io.StringIO()
        write_json(result, written)  # as the program receives it, long lists included
        read[form] = what_is_read(json.loads(written.getvalue()), path)
    capsys.readouterr()
    assert read["zip"], "the fixture gives profiles"
    for form, profiles in read.items():
        assert [p["key"] for p in profiles] == [p["key"] for p in read["zip"]], form
        assert profiles == read["zip"], form


def _copies_return(folder):
    """OpenPGP files kept beside their decrypted files, as an Apple download
    leaves its return, and OpenPGP files whose decrypted file lies elsewhere
    or nowhere."""
    import apple_return

    records = meta_return.final_records()
    inner = meta_return.zip_bytes({"records.html": records})
    files = {
        "Admin/p.zip.gpg": apple_return.gpg_encrypt(inner),
        "Admin/p.zip": inner,
        "Results - Encrypted/m.zip.gpg": apple_return.gpg_encrypt(inner),
        "Results - Decrypted/m.zip": inner,
        # Decrypted under the name the download gives a zip: ".zip" added.
        "Results - Encrypted/n.gpg": apple_return.gpg_encrypt(inner),
        "Results - Decrypted/n.zip": inner,
        "notes.pdf.gpg": apple_return.gpg_encrypt(b"%PDF-1.4 notes"),
        "notes.pdf": b"%PDF-1.4 notes",
        # No decrypted file in the places one is looked for.
        "lonely.zip.gpg": apple_return.gpg_encrypt(inner),
        "Results - Encrypted/x.zip.gpg": apple_return.gpg_encrypt(inner),
        "other/x.zip": inner,
        "a/y.pdf.gpg": apple_return.gpg_encrypt(b"%PDF-1.4 y"),
        "b/y.pdf": b"%PDF-1.4 y",
        # Each zip unpacked as well, as the download leaves them: the first file's
        # beside it, the listed files' into "Working Files"; a password zip is
        # kept as it came, with its unpacked copy.
        "Admin/q.zip.gpg": apple_return.gpg_encrypt(inner),
        "Admin/q.zip": inner,
        "Admin/q/records.html": records,
        "Results - Encrypted/w.zip.gpg": apple_return.gpg_encrypt(inner),
        "Results - Decrypted/w.zip": inner,
        "Working Files/w/records.html": records,
        "Working Files/z/records.html": records,
        # A decrypted file that is no zip, copied into a folder of its kind of data.
        "Results - Encrypted/o.pdf.gpg": apple_return.gpg_encrypt(b"%PDF-1.4 o"),
        "Results - Decrypted/o.pdf": b"%PDF-1.4 o",
        "Working Files/Notes/o.pdf": b"%PDF-1.4 o",
    }
    for name, data in files.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)
    # Password zips, one unpacked and one not.
    for name in ("z", "locked"):
        meta_return.write_encrypted_zip(
            folder / f"Results - Encrypted/{name}.zip", {"records.html": records}, apple_return.PASSWORD.encode()
        )
    return folder


COPIES_READ_INSTEAD = {
    "Admin/p.zip.gpg": "p.zip",
    "Results - Encrypted/m.zip.gpg": "Results - Decrypted/m.zip",
    "Results - Encrypted/n.gpg": "Results - Decrypted/n.zip",
    "notes.pdf.gpg": "notes.pdf",
    "Admin/q.zip.gpg": "q.zip",
    "Results - Encrypted/w.zip.gpg": "Results - Decrypted/w.zip",
    "Results - Encrypted/o.pdf.gpg": "Results - Decrypted/o.pdf",
}
UNPACKED_READ_INSTEAD = {
    "Admin/q.zip": "the folder q beside it",
    "Results - Decrypted/w.zip": "Working Files/w",
    "Results - Encrypted/z.zip": "Working Files/z",
}
COPIES_ASKING = [
    "Results - Encrypted/x.zip.gpg",
    "a/y.pdf.gpg",
    "lonely.zip.gpg",
    "Results - Encrypted/locked/records.html",
]


@pytest.mark.parametrize("form", ["folder", "zip", "nested zip", "unpacked"])
def test_an_encrypted_copy_beside_its_decrypted_file_needs_no_password(tmp_path, form):
    import apple_return

    built = _copies_return(tmp_path / "built" / "r")
    archive = zip_of(built, tmp_path)
    root = {"folder": built, "zip": archive, "unpacked": unpack(archive, tmp_path / "unpacked", nested=True)}.get(form)
    if form == "nested zip":
        root = tmp_path / "outer.zip"
        with zipfile.ZipFile(root, "w") as outer:
            outer.write(archive, "r.zip")

    def where(path):
        """A path as it lies in the return, the same in every form."""
        return re.sub(r"\.zip!", "/", path[len(str(root)) + 1 :]).removeprefix("r/")

    with pytest.raises(inputs.PasswordNeeded) as needed:
        inputs.Inventory(str(root)).scan()
    assert sorted(map(where, needed.value.files)) == sorted(COPIES_ASKING)

    inventory = inputs.Inventory(str(root), password=apple_return.PASSWORD.encode())
    try:
        inventory.scan()
        read = sorted(where(entry.display) for entry in inventory.entries)
        copies = {where(item.path): item.reason for item in inventory.unread}
    finally:
        inventory.close()
    unpacked = {
        name: f"its files lie in {copy} as well, which is read instead" for name, copy in UNPACKED_READ_INSTEAD.items()
    }
    unpacked["Results - Encrypted/z.zip"] = "password-protected; " + unpacked["Results - Encrypted/z.zip"]
    unpacked["Results - Decrypted/o.pdf"] = "copied into Working Files/Notes as well, which is read instead"
    if form == "unpacked":  # q.zip went into its folder, w.zip into a folder of its name
        del unpacked["Admin/q.zip"]
        unpacked["Results - Decrypted/w"] = unpacked.pop("Results - Decrypted/w.zip")
    assert copies == {
        **{name: f"an encrypted copy of {plain}, which is read instead" for name, plain in COPIES_READ_INSTEAD.items()},
        **unpacked,
    }
    # Each decrypted file is read once, from its unpacked copy where there is
    # one; only the OpenPGP files and password zips without one are decrypted.
    records = [name for name in read if name.endswith("records.html")]
    assert records == sorted(
        [
            "Admin/p/records.html",
            "Results - Decrypted/m/records.html",
            "Results - Decrypted/n/records.html",
            "other/x/records.html",
            "Results - Encrypted/x.zip.gpg!records.html",
            "lonely.zip.gpg!records.html",
            "Admin/q/records.html",
            "Working Files/w/records.html",
            "Working Files/z/records.html",
            "Results - Encrypted/locked/records.html",
        ]
    )
    assert [name for name in read if name.endswith((".pdf", ".pdf.gpg"))] == [
        "Working Files/Notes/o.pdf",
        "a/y.pdf.gpg",
        "b/y.pdf",
        "notes.pdf",
    ]


_PLAIN = meta_return.zip_bytes({"a.txt": b"aa", "sub/b.txt": b"bbb"})
_UNPACKED = {"a.txt": b"aa", "sub/b.txt": b"bbb"}


def test_a_parse_reports_the_files_read_through_their_copies_apart_from_those_no_parser_read(tmp_path):
    import apple_return

    root = tmp_path / "Apple 1 - 2024-01-15"
    files = {
        "Results - Encrypted/m.zip.gpg": apple_return.gpg_encrypt(_PLAIN),
        "Results - Decrypted/m.zip": _PLAIN,
        **{f"Working Files/m/{name}": data for name, data in _UNPACKED.items()},
        "notes/readme.txt": b"notes",
    }
    for name, data in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_bytes(data)
    run = run_bridge([root, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    assert run.result["read_through_copies"] == [
        {
            "path": str(root / "Results - Decrypted/m.zip"),
            "reason": "its files lie in Working Files/m as well, which is read instead",
        },
        {
            "path": str(root / "Results - Encrypted/m.zip.gpg"),
            "reason": "an encrypted copy of Results - Decrypted/m.zip, which is read instead",
        },
    ]
    unread = sorted(path[len(str(root)) + 1 :] for group in run.result["unread_files"] for path in group["files"])
    assert unread == ["Working Files/m/a.txt", "Working Files/m/sub/b.txt", "notes/readme.txt"]


def _in(folder, files):
    return {f"{folder}/{name}": data for name, data in files.items()}


# {case: (the return's files, those left unread for their copies, the zips read)}
COPIED = {
    "unpacked beside it": ({"x.zip": _PLAIN, **_in("x", _UNPACKED)}, {"x.zip"}, set()),
    "unpacked beside it, with more files": (
        {"x.zip": _PLAIN, **_in("x", _UNPACKED), "x/c.txt": b"c"},
        {"x.zip"},
        set(),
    ),
    "a nested zip kept closed in the copy": (
        {"x.zip": meta_return.zip_bytes({"a.txt": b"aa", "in.zip": _PLAIN}), "x/a.txt": b"aa", "x/in.zip": _PLAIN},
        {"x.zip"},
        {"x/in.zip"},
    ),
    "a file missing": ({"x.zip": _PLAIN, "x/a.txt": b"aa"}, set(), {"x.zip"}),
    "a file of another size": ({"x.zip": _PLAIN, **_in("x", {**_UNPACKED, "a.txt": b"a"})}, set(), {"x.zip"}),
    "a file in another folder": ({"x.zip": _PLAIN, **_in("x", {"a.txt": b"aa", "b.txt": b"bbb"})}, set(), {"x.zip"}),
    "a file that cannot be listed": (
        {
            "x.zip": meta_return.zip_bytes({**_UNPACKED, "in.zip": b"PK\x03\x04 cut"}),
            **_in("x", {**_UNPACKED, "in.zip": b"PK\x03\x04 cut"}),
        },
        set(),
        {"x.zip"},
    ),
    "a second zip of its name": ({"x.zip": _PLAIN, "X.ZIP": _PLAIN}, set(), {"x.zip", "X.ZIP"}),
    # A file at the path of a folder of the zip cannot be unpacked beside it.
    "a file named as a folder of the zip, left out of the copy": (
        {"x.zip": meta_return.zip_bytes({"linkdir": b"l", "linkdir/x": b"xx"}), "x/linkdir/x": b"xx"},
        set(),
        {"x.zip"},
    ),
    "decrypted, unpacked into Working Files": (
        {"R/Results - Decrypted/x.zip": _PLAIN, **_in("R/Working Files/x", _UNPACKED)},
        {"R/Results - Decrypted/x.zip"},
        set(),
    ),
    "decrypted, unpacked in another layout": (
        {"R/Decrypted Files/x.zip": _PLAIN, **_in("R/Working Files/x", _UNPACKED)},
        {"R/Decrypted Files/x.zip"},
        set(),
    ),
    "decrypted, its copy short of a file": (
        {"R/Results - Decrypted/x.zip": _PLAIN, "R/Working Files/x/a.txt": b"aa"},
        set(),
        {"R/Results - Decrypted/x.zip"},
    ),
    "not a decrypted zip": ({"R/Other/x.zip": _PLAIN, **_in("R/Working Files/x", _UNPACKED)}, set(), {"R/Other/x.zip"}),
    "a password zip, its copy short of a file": (
        {"R/Results - Encrypted/x.zip": None, "R/Working Files/x/a.txt": b"aa"},
        set(),
        {"R/Results - Encrypted/x.zip"},
    ),
    "decrypted, copied into Working Files": (
        {"R/Results - Decrypted/n.pdf": b"%PDF n", "R/Working Files/Notes/n.pdf": b"%PDF n"},
        {"R/Results - Decrypted/n.pdf"},
        set(),
    ),
    "decrypted, a copy of other bytes": (
        {"R/Results - Decrypted/n.pdf": b"%PDF n", "R/Working Files/Notes/n.pdf": b"%PDF m"},
        set(),
        set(),
    ),
    "not decrypted, copied": ({"R/Other/n.pdf": b"%PDF n", "R/Working Files/Notes/n.pdf": b"%PDF n"}, set(), set()),
}


@pytest.mark.parametrize("case", COPIED)
def test_a_file_is_left_unread_only_when_its_copy_holds_all_it_holds(tmp_path, case):
    files, left, zips_read = COPIED[case]
    for name, data in files.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        if data is None:
            meta_return.write_encrypted_zip(tmp_path / name, _UNPACKED, PASSWORD.encode())
        else:
            (tmp_path / name).write_bytes(data)
    inventory = inputs.Inventory(str(tmp_path), skip_encrypted=True)
    inventory.scan()
    inventory.close()
    relative = len(str(tmp_path)) + 1
    copies = {item.path[relative:] for item in inventory.unread if "as well, which is read instead" in item.reason}
    assert copies == left
    waiting = [entry.display for entry in inventory.entries if entry.archive_source] + inventory.skipped_encrypted
    assert {name[relative:].partition("!")[0] for name in waiting} == zips_read
    # What those left unread hold is read from their copies, each file once.
    read = [entry.display[relative:] for entry in inventory.entries if not entry.archive_source]
    assert len(read) == len(set(read)) and sorted(read) == sorted(
        name
        for name, data in files.items()
        if data is not None and not name.endswith((".zip", ".ZIP")) and name not in left
    )


@pytest.mark.parametrize("block", [1, 2, 7, 1 << 20])
def test_a_spooled_list_is_written_as_the_list_of_its_items_however_it_is_copied(monkeypatch, block):
    from zarvo_backend import events

    monkeypatch.setattr(events, "_COPIED_AT_ONCE", block)
    items = [{"text": "line\nbreak, and a comma", "n": 1}, "Straße · 東京", [], "", {"e": "\r\t\u2028"}, 0]
    for values in ([], items[:1], items):
        spooled = events.SpooledList()
        for value in values:
            spooled.append(value)
        for _written_twice in range(2):
            out = io.StringIO()
            events.write_json({"list": spooled, "after": 1}, out)
            assert out.getvalue() == '{"after":1,"list":[' + ",".join(map(events.dumps, values)) + "]}"
            assert json.loads(out.getvalue()) == {"list": values, "after": 1}
        spooled.append("later")
        assert list(spooled.items_text())[-1] == '"later"' and len(spooled) == len(values) + 1
