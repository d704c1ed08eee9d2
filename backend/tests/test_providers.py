"""Returns of several providers in one parse: which parser reads which file,
the unread folders, forcing a provider, and resuming a parse cut short."""

import io
import json
import os
import signal
import sqlite3
import subprocess
import zipfile
from pathlib import Path

import pytest

import meta_return
import provider_order
from conftest import BRIDGE, PARSE_FLAGS, PYTHON, read_counts, run_bridge, unread_reasons

TABLE_KEYS = {
    "apple",
    "google",
    "geofence",
    "meta",
    "whatsapp",
    "textnow",
    "pinger",
    "tiktok",
    "snapchat",
    "discord",
    "x",
    "lyft",
    "berla",
    "flock",
    "life360",
    "onstar",
    "microsoft",
    "mobile_device",
    "media",
    "kick",
    "access_control",
    "att",
    "tmobile",
    "boost",
    "verizon",
    "digicel",
    "flow",
    "tdas",
    "batch_search",
    "leonardo",
    "usps",
}


def mixed_folder(root: Path) -> Path:
    """The Meta test return, a folder of two text files and a damaged ZIP."""
    folder = root / "case"
    (folder / "notes").mkdir(parents=True)
    meta_return.build_return(folder)
    (folder / "notes" / "a.txt").write_text("first note")
    (folder / "notes" / "b.txt").write_text("second note")
    (folder / "broken.zip").write_bytes(b"PK\x03\x04 cut short")
    return folder


@pytest.fixture(scope="module")
def mixed(tmp_path_factory):
    folder = mixed_folder(tmp_path_factory.mktemp("mixed"))
    run = run_bridge([folder, *PARSE_FLAGS], store_dir=folder.parent / "run", env={"TMPDIR": str(folder.parent)})
    assert run.code == 0, run.stderr
    return folder, run


def test_a_folder_of_several_returns_reads_each_and_groups_the_rest_by_folder(mixed):
    folder, run = mixed
    result = run.result
    archive = folder / "meta-return.zip"
    assert result["ok"] is True and result["detected_provider"] == "meta"
    groups = {group["target"]: group for group in result["unread_files"]}
    assert groups[str(folder / "notes")] == {
        "target": str(folder / "notes"),
        "name": "notes",
        "count": 2,
        "looks_like": None,
        "files": [str(folder / "notes" / "a.txt"), str(folder / "notes" / "b.txt")],
    }
    assert groups[str(folder / "broken.zip")]["count"] == 1
    assert groups[str(folder / "broken.zip")]["name"] == "broken.zip"
    assert groups[f"{archive}!Instagram"]["files"] == [f"{archive}!Instagram/cover_letter.pdf"]
    assert groups[f"{archive}!Instagram/damaged.zip"]["count"] == 1
    assert result["unread_providers"] == provider_order.UNREAD_PROVIDERS
    reasons = unread_reasons(result)
    assert reasons[str(folder / "broken.zip")].startswith("damaged ZIP archive")
    assert reasons[str(folder / "notes" / "a.txt")] == "no parser reads this file"
    assert not any("a.txt" in warning for warning in result["warnings"]), "files no parser reads are no warning"
    for profile in result["profiles"]:
        assert profile["provider"] in TABLE_KEYS
        assert profile["key"] == f"{profile['provider']}:{profile['profile_id']}"
        assert profile["display_name"]
        for source in profile["sources"]:
            assert source["file"].startswith(f"{archive}!") and source["file_name"]
    facebook = next(p for p in result["profiles"] if p["services"] == ["Facebook"])
    assert facebook["sources"][0]["file"] == f"{archive}!Facebook.zip!Facebook/records.html"
    assert not list(folder.parent.glob("zarvodesk-parse-*")), "a finished parse leaves no checkpoint"


def test_progress_names_the_provider_key_and_the_record_kind(mixed):
    _folder, run = mixed
    reading = [line for line in run.progress if line["stage"] == "Reading Meta records"]
    assert reading and {line["provider"] for line in reading} == {"meta"}
    assert {"Unified Messages", "Ip Addresses"} <= {line["artifact"] for line in reading}


def test_names_alone_make_the_likely_provider_of_an_unread_folder(tmp_path):
    folder = tmp_path / "return"
    (folder / "export").mkdir(parents=True)
    (folder / "export" / "records.html").write_text("<html><body><p>a page of something else</p></body></html>")
    (folder / "records.html").write_bytes(meta_return.second_account_records())
    run = run_bridge([folder, *PARSE_FLAGS], store_dir=tmp_path / "run")
    (group,) = run.result["unread_files"]
    assert group["target"] == str(folder / "export") and group["looks_like"] == "meta"


@pytest.mark.parametrize(
    "provider, path, error",
    [
        ("friendster", "case", "Zarvo cannot read friendster returns yet."),
        ("meta", "case/notes", "No parseable account data was found."),
        ("tdas", "case", "Zarvo cannot read tdas returns yet."),
    ],
)
def test_a_forced_provider_reads_the_whole_input_or_says_why_not(tmp_path, provider, path, error):
    mixed_folder(tmp_path)
    run = run_bridge([tmp_path / path, provider, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    assert run.result["ok"] is False and run.result["error"] == error


@pytest.mark.parametrize("service", ["instagram", "Facebook", "threads", "meta"])
def test_services_name_the_meta_parser_and_force_it_past_the_content_test(tmp_path, service):
    folder = tmp_path / "return"
    folder.mkdir()
    # A records page whose opening names no Meta section: only a forced parse reads it.
    page = "<html><body>" + meta_return.section("Name", meta_return.Table([("Name", "Dave Example")]))
    (folder / "records.html").write_text(page + "</body></html>")
    unforced = run_bridge([folder, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert unforced.result["ok"] is False
    forced = run_bridge([folder, service, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert forced.result["ok"] is True, forced.result.get("error")
    assert forced.result["parsed_inputs"] == [str(folder / "records.html")]


def test_a_folder_inside_an_archive_is_read_alone(tmp_path):
    archive = meta_return.build_return(tmp_path)
    run = run_bridge([f"{archive}!Instagram", *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    result = run.result
    assert {p["services"][0] for p in result["profiles"]} == {"Instagram"}
    assert all(path.startswith(f"{archive}!Instagram/") for path in result["parsed_inputs"])
    assert {g["target"] for g in result["unread_files"]} == {f"{archive}!Instagram", f"{archive}!Instagram/damaged.zip"}
    nested = run_bridge([f"{archive}!Facebook.zip", "meta", *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert [p["services"] for p in nested.result["profiles"]] == [["Facebook"]]


def test_a_folder_inside_an_archive_asks_only_for_its_own_protected_files(tmp_path):
    from test_inputs import PASSWORD as ZIP_PASSWORD

    archive = tmp_path / "mixed.zip"
    meta_return.write_encrypted_zip(
        archive,
        {"Locked/records.html": meta_return.final_records()},
        ZIP_PASSWORD.encode(),
        plain={"Open/records.html": meta_return.second_account_records()},
    )
    run = run_bridge([f"{archive}!Open", *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.result["ok"] is True and run.result["requires_password"] is False
    locked = run_bridge([f"{archive}!Locked", *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert locked.result["password_required_files"] == [f"{archive}!Locked/records.html"]


# -- resuming a parse cut short --------------------------------------------------------

PASSWORD = "not-in-any-file"


def two_returns(root: Path) -> Path:
    """A small return and then a slow one, read in this order."""
    folder = root / "two"
    folder.mkdir()
    (folder / "a.zip").write_bytes(
        meta_return.zip_bytes({"Facebook/records.html": meta_return.second_account_records()})
    )
    (folder / "b.zip").write_bytes(
        meta_return.zip_bytes({"Instagram/records.html": b"".join(meta_return.stream_large_records(20000))})
    )
    return folder


def environment(tmp: Path, stores: Path) -> dict:
    env = {key: value for key, value in os.environ.items() if not key.startswith("ZARVO_")}
    return {**env, "TMPDIR": str(tmp), "ZARVO_STORE_DIR": str(stores)}


def parse_until_second_return(folder: Path, env: dict) -> None:
    """Runs the parse and kills it as soon as it reports the second return."""
    child = subprocess.Popen(
        [PYTHON, str(BRIDGE), str(folder), *PARSE_FLAGS, f"--zip-password={PASSWORD}"],
        stdout=subprocess.PIPE,
        text=True,
        env=env,
    )
    try:
        for line in child.stdout:
            if str(folder / "b.zip") in json.loads(line).get("current_path", ""):
                child.send_signal(signal.SIGKILL)
                break
    finally:
        child.wait()
        child.stdout.close()
    assert child.returncode == -signal.SIGKILL, "the parse ended before the second return"


def resumed_run(folder, tmp, stores, *extra):
    return run_bridge(
        [folder, *PARSE_FLAGS, f"--zip-password={PASSWORD}", *extra], store_dir=stores, env={"TMPDIR": str(tmp)}
    )


def test_a_parse_cut_short_resumes_from_its_finished_returns(tmp_path):
    folder = two_returns(tmp_path)
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    parse_until_second_return(folder, environment(tmp, tmp_path / "first-run"))
    (metadata_file,) = tmp.glob("zarvodesk-parse-*.json")
    text = metadata_file.read_text()
    assert PASSWORD not in text
    metadata = json.loads(text)
    assert metadata["source_paths"] == [str(folder)] and metadata["source_path"] == str(folder)
    assert metadata["provider"] == "meta" and isinstance(metadata["created_at"], int)
    assert metadata["checkpoint_path"] == str(metadata_file.with_suffix("")) and metadata_file.with_suffix("").is_dir()

    run = resumed_run(folder, tmp, tmp_path / "second-run")
    assert run.code == 0, run.stderr
    assert not [line for line in run.progress if str(folder / "a.zip") in line["current_path"]]
    assert [line for line in run.progress if str(folder / "b.zip") in line["current_path"]]
    profiles = {p["profile_id"]: p for p in run.result["profiles"]}
    assert set(profiles) == {"100000000000042", "17841400000000001"}
    copied = Path(profiles["100000000000042"]["meta_message_store"]["path"])
    assert copied.is_relative_to(tmp_path / "second-run") and copied.is_file()
    with sqlite3.connect(copied) as store:
        assert (
            store.execute("SELECT COUNT(*) FROM messages").fetchone()[0]
            == profiles["100000000000042"]["meta_message_store"]["count"]
        )
    assert not list(tmp.glob("zarvodesk-parse-*")), "a resumed parse that completes removes its checkpoint"


def unit_folders(tmp: Path) -> list[Path]:
    return sorted(tmp.glob("zarvodesk-parse-*/units/*"))


@pytest.mark.parametrize("case", ["forced", "damaged store", "missing store", "source changed", "other options"])
def test_a_checkpoint_is_reused_only_whole_and_for_the_same_parse(tmp_path, case):
    folder = two_returns(tmp_path)
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    parse_until_second_return(folder, environment(tmp, tmp_path / "first-run"))
    (unit,) = unit_folders(tmp)
    extra = []
    if case == "forced":
        extra = ["--force-reparse"]
    elif case == "damaged store":
        store = next((unit / "stores").glob("*messages*"))
        store.write_bytes(b"not a database" + store.read_bytes()[100:])
    elif case == "missing store":
        next((unit / "stores").glob("*messages*")).unlink()
    elif case == "source changed":
        os.utime(folder / "a.zip", ns=(1, 1))
    else:
        extra = ["--media-scope=messages"]
    run = resumed_run(folder, tmp, tmp_path / "second-run", *extra)
    assert run.code == 0, run.stderr
    assert [line for line in run.progress if str(folder / "a.zip") in line["current_path"]], "read again"
    assert {p["profile_id"] for p in run.result["profiles"]} == {"100000000000042", "17841400000000001"}
    if case in ("source changed", "other options"):
        assert len(list(tmp.glob("zarvodesk-parse-*.json"))) == 1, "the other parse's checkpoint is left alone"
    else:
        assert not list(tmp.glob("zarvodesk-parse-*"))


def test_a_unit_that_fails_loses_only_its_own_stores(tmp_path, monkeypatch, capsys):
    from zarvo_backend import cli
    from zarvo_backend.parsers.meta import account

    folder = tmp_path / "two"
    folder.mkdir()
    (folder / "a.zip").write_bytes(
        meta_return.zip_bytes({"Facebook/records.html": meta_return.second_account_records()})
    )
    (folder / "b.zip").write_bytes(meta_return.build_return(tmp_path).read_bytes())
    finish = account.Account.finish

    def fails_for_instagram(self):
        if self.service == "Instagram":
            raise ValueError("a fault of this return")
        return finish(self)

    monkeypatch.setattr(account.Account, "finish", fails_for_instagram)
    monkeypatch.setenv("ZARVO_STORE_DIR", str(tmp_path / "run"))
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    result = cli.run_parse(cli.ParseOptions(path=str(folder)))
    capsys.readouterr()
    assert [p["profile_id"] for p in result["profiles"]] == ["100000000000042"]
    kept = {p["meta_message_store"]["path"] for p in result["profiles"]}
    on_disk = {str(path) for path in (tmp_path / "run").rglob("*.sqlite")}
    assert on_disk == kept, "the failed unit's stores are gone, the other's stay"
    reasons = unread_reasons(result)
    assert reasons[f"{folder}/b.zip!Instagram/records.html"] == "cannot be read: a fault of this return"


def test_no_assert_stands_in_the_back_end():
    """An assert is stripped under -O and answers a bare AssertionError: checks of what a file holds say what is
    wrong in words instead."""
    import ast

    backend = Path(__file__).resolve().parents[1]
    found = [
        f"{path.relative_to(backend)}:{node.lineno}"
        for path in sorted(backend.rglob("*.py"))
        if "tests" not in path.relative_to(backend).parts
        for node in ast.walk(ast.parse(path.read_text(encoding="utf-8")))
        if isinstance(node, ast.Assert)
    ]
    assert found == []


def test_a_file_whose_parser_cannot_be_told_is_unread_alone(tmp_path, monkeypatch, capsys):
    import carrier_returns
    from cellular.family import CarrierParser
    from zarvo_backend import cli

    folder = carrier_returns.build_production(tmp_path / "in")
    claims = CarrierParser.claims

    def fails_on_one_file(self, entry, head):
        if entry.base_name == "ATT_5550101234_nelos.csv":
            raise ValueError("this file's first line cannot be told")
        return claims(self, entry, head)

    monkeypatch.setattr(CarrierParser, "claims", fails_on_one_file)
    monkeypatch.setenv("ZARVO_STORE_DIR", str(tmp_path / "run"))
    result = cli.run_parse(cli.ParseOptions(path=str(folder)))
    capsys.readouterr()
    assert result["ok"] is True
    (profile,) = result["profiles"]
    assert profile["cellular_summary"] == {"data": 1, "sms": 1, "voice": 5}
    assert unread_reasons(result) == {
        f"{folder}/ATT_5550101234_nelos.csv": "cannot be read: this file's first line cannot be told"
    }
    assert [group["count"] for group in result["unread_files"]] == [1]


def _classic_mac(data: bytes) -> bytes:
    return data.replace(b"\r\n", b"\r").replace(b"\n", b"\r")


def _with_member(archive: bytes, path: list[str], change) -> bytes:
    """The ZIP's bytes with one member, found through the nested ZIPs named by `path`, changed."""
    with zipfile.ZipFile(io.BytesIO(archive)) as outer:
        members = {info.filename: outer.read(info) for info in outer.infolist()}
    name = next(member for member in members if member.endswith(path[0]))
    members[name] = change(members[name]) if len(path) == 1 else _with_member(members[name], path[1:], change)
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as changed:
        for member, data in members.items():
            changed.writestr(member, data)
    return out.getvalue()


# the return, and the path to the member saved with CR line ends (through the nested ZIPs)
CLASSIC_MAC_FILES = [
    ("discord", ["messages/dms/600000000000000010.csv"]),
    ("discord", ["ip_activity.csv"]),
    ("google", [".Voice.Records_001.zip", ".Voice.Records.csv"]),
    ("google", [".GooglePlayStore.Devices_001.zip", ".Devices.txt"]),
    ("att", ["ATT_5550101234_usage.csv"]),
    ("att", ["ATT_cell_sites.csv"]),
]


@pytest.mark.parametrize("provider, path", CLASSIC_MAC_FILES, ids=lambda value: str(value))
def test_a_file_with_classic_mac_line_ends_reads_as_the_same_file_with_line_feeds(tmp_path, provider, path):
    import carrier_returns
    import discord_return
    import google_return

    fixture = {"discord": discord_return, "google": google_return, "att": carrier_returns}[provider]
    intact = fixture.build_production(tmp_path / "intact")
    changed = fixture.build_production(tmp_path / "changed")
    if changed.is_dir():
        member = changed / path[0]
        member.write_bytes(_classic_mac(member.read_bytes()))
    else:
        changed.write_bytes(_with_member(changed.read_bytes(), path, _classic_mac))
    results = []
    for root in (intact, changed):
        run = run_bridge([root, *PARSE_FLAGS], store_dir=tmp_path / "run")
        assert run.code == 0, run.stderr
        results.append(run.result)
    before, after = results
    assert after["ok"] is True, after.get("error")
    assert read_counts(after) == read_counts(before) and read_counts(after)
    assert len(after["warnings"]) == len(before["warnings"])
