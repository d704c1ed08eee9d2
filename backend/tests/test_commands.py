"""The back end's command line: arguments, media scope, media-policy inspection
and the batch-search helpers."""

import json
import sqlite3
import zipfile
from pathlib import Path

import pytest

import meta_return
from conftest import PARSE_FLAGS, run_bridge


@pytest.mark.parametrize(
    "argv, reason",
    [
        ([], "no return path"),
        (["x", "--media-scope=everything"], "unknown media scope"),
        (["x", "--media-scope"], "unknown argument --media-scope"),
        (["x", "--force-reparse=yes"], "unknown argument --force-reparse"),
        (["x", "--no-such-flag"], "unknown argument --no-such-flag"),
        (["x", "meta", "instagram"], "more than one provider"),
    ],
)
def test_wrong_arguments_exit_2_without_a_result(argv, reason):
    run = run_bridge(argv)
    assert run.code == 2
    assert run.stdout == ""
    assert reason in run.stderr


def test_the_full_argument_list_of_the_parse_command_is_accepted(tmp_path):
    page = tmp_path / "records.html"
    page.write_bytes(meta_return.second_account_records())
    run = run_bridge(
        [
            page,
            "meta",
            *PARSE_FLAGS,
            "--media-scope=all",
            "--mobile-categories=a,b",
            "--force-reparse",
            "--skip-encrypted",
            "--zip-password=  pw  ",
        ],
        store_dir=tmp_path / "run",
    )
    assert run.code == 0, run.stderr
    assert run.result["ok"] is True
    assert "pw" not in run.stdout


@pytest.mark.parametrize(
    "argv, error",
    [
        (["{missing}", *PARSE_FLAGS], "The return {missing} could not be found."),
        (["{page}", "tdas", *PARSE_FLAGS], "Zarvo cannot read tdas returns yet."),
        (["{text}", *PARSE_FLAGS], "No parseable account data was found."),
    ],
)
def test_returns_it_cannot_read_answer_ok_false(tmp_path, argv, error):
    names = {
        "missing": tmp_path / "nothing-here.zip",
        "page": tmp_path / "records.html",
        "text": tmp_path / "notes.txt",
    }
    names["page"].write_bytes(meta_return.second_account_records())
    names["text"].write_text("just notes")
    run = run_bridge([item.format(**names) for item in argv], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    assert run.result["ok"] is False
    assert run.result["error"] == error.format(**names)


def test_media_scope_messages_keeps_only_the_media_of_messages(tmp_path):
    archive = meta_return.build_return(tmp_path)
    run = run_bridge([archive, *PARSE_FLAGS, "--media-scope=messages"], store_dir=tmp_path / "run")
    instagram = next(p for p in run.result["profiles"] if p["services"] == ["Instagram"])
    with sqlite3.connect(instagram["media_store"]["path"]) as store:
        names = [row[0] for row in store.execute("SELECT source_name FROM media_items")]
    assert names == ["photo_1.jpg"]
    (group,) = [g for g in run.result["unread_files"] if g["target"] == f"{archive}!Instagram/linked_media"]
    assert f"{archive}!Instagram/linked_media/unlinked_video.mp4" in group["files"]
    assert (
        f"{group['count']} media file(s) were left out: only the media of messages were chosen."
        in run.result["warnings"]
    )
    assert (
        instagram["meta_account_facts"]["profile_picture"]["archive_member"]
        == "Instagram/linked_media/profile_picture_1.jpg"
    ), "the account's photo is still named"


def test_without_a_store_folder_the_stores_go_to_a_private_temporary_folder(tmp_path):
    page = tmp_path / "records.html"
    page.write_bytes(meta_return.second_account_records())
    run = run_bridge([page, *PARSE_FLAGS], env={"TMPDIR": str(tmp_path)})
    path = run.result["profiles"][0]["meta_message_store"]["path"]
    assert path.startswith(str(tmp_path / "zarvodesk-stores-"))
    assert (next(tmp_path.glob("zarvodesk-stores-*")).stat().st_mode & 0o777) == 0o700


def test_a_store_that_cannot_be_created_ends_the_parse_in_one_sentence(tmp_path):
    page = tmp_path / "records.html"
    page.write_bytes(meta_return.second_account_records())
    occupied = tmp_path / "a-file"
    occupied.write_text("")
    run = run_bridge([page, *PARSE_FLAGS], store_dir=occupied)
    assert run.code == 0 and run.result["ok"] is False and run.result["profiles"] == []
    assert run.result["error"] == (
        f"The parse of {page} stopped: A store could not be created in "
        f"{occupied}/message-stores: Not a directory (the error log holds the details)."
    )
    assert run.stderr.startswith("Traceback (most recent call last):") and "StoreError" in run.stderr


def test_a_full_disk_in_the_second_return_answers_one_sentence_and_keeps_no_store(tmp_path, monkeypatch, capsys):
    """The write layer says the disk is full once the first return's stores
    are written: the answer names the return, the file and the cause, and no
    store of the parse is left, finished or not."""
    import sqlite3
    import tempfile
    from zarvo_backend import cli, stores
    from zarvo_backend.checkpoint import Checkpoint

    folder = tmp_path / "two"
    folder.mkdir()
    for name in ("a.zip", "b.zip"):
        (folder / name).write_bytes(
            meta_return.zip_bytes({"Facebook/records.html": meta_return.second_account_records()})
        )
    store_dir = tmp_path / "run"
    monkeypatch.setenv("ZARVO_STORE_DIR", str(store_dir))
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    saved, flush, save = [], stores.StoreWriter._flush, Checkpoint.save

    def full_disk(writer):
        if saved:
            error = sqlite3.OperationalError("database or disk is full")
            error.sqlite_errorcode = sqlite3.SQLITE_FULL
            raise error
        flush(writer)

    monkeypatch.setattr(stores.StoreWriter, "_flush", full_disk)
    monkeypatch.setattr(Checkpoint, "save", lambda self, *args: saved.append(save(self, *args)))
    result = cli.run_parse(cli.ParseOptions(path=str(folder)))
    assert result["ok"] is False and result["profiles"] == [] and saved
    assert result["error"] == (
        f"The disk is full: the parse of {folder} stopped while reading "
        f"{folder}/b.zip!Facebook/records.html, as nothing more could be written."
    )
    assert "sqlite3.OperationalError: database or disk is full" in capsys.readouterr().err
    assert [path for path in store_dir.rglob("*") if path.is_file()] == []
    # The first return's checkpoint stays, for the parse that comes after.
    assert len(list(tmp_path.glob("zarvodesk-parse-*/units/*/unit.json"))) == 1


def _raised_from(error, cause):
    try:
        raise error from cause
    except Exception as raised:
        return raised


@pytest.mark.parametrize(
    "error, full",
    [
        (OSError(28, "No space left on device"), True),
        (_raised_from(RuntimeError("A store could not be created"), OSError(122, "Disk quota exceeded")), True),
        (OSError(13, "Permission denied"), False),
        (ValueError("bad value"), False),
    ],
)
def test_a_full_disk_is_told_by_the_error_or_the_one_it_came_from(error, full):
    from zarvo_backend.failure import failure_sentence

    sentence = failure_sentence(error, "/r", "/r/f.csv")
    assert sentence.startswith("The disk is full: the parse of /r stopped while reading /r/f.csv") == full, sentence


@pytest.mark.parametrize(
    "layout, needs_choice",
    [
        ("meta with media", True),
        ("meta without media", False),
        ("not meta", False),
        ("missing", False),
    ],
)
def test_media_policy_inspection(tmp_path, layout, needs_choice):
    path = tmp_path / "return.zip"
    if layout == "meta with media":
        meta_return.build_return(tmp_path, name="return.zip")
    elif layout == "meta without media":
        path.write_bytes(meta_return.zip_bytes({"records.html": meta_return.second_account_records()}))
    elif layout == "not meta":
        path.write_bytes(meta_return.zip_bytes({"photo.jpg": meta_return.JPEG, "page.html": b"<html>hi</html>"}))
    run = run_bridge([path, "--inspect-media-policy"])
    assert run.code == 0, run.stderr
    assert len(run.lines) == 1
    assert run.result["requires_media_choice"] is needs_choice


def test_batch_columns_of_csv_tsv_and_xlsx_files(tmp_path):
    csv_file = tmp_path / "a.csv"
    csv_file.write_text('\ufeffPhone,Name,"Date, Time"\n1,2,3\n', encoding="utf-8")
    tsv_file = tmp_path / "b.tsv"
    tsv_file.write_text("Phone\tCarrier\n", encoding="utf-8")
    xlsx_file = tmp_path / "c.xlsx"
    with zipfile.ZipFile(xlsx_file, "w") as book:
        main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
        rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
        book.writestr(
            "xl/workbook.xml",
            f'<workbook xmlns="{main}" xmlns:r="{rel}"><sheets>'
            f'<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>',
        )
        book.writestr(
            "xl/_rels/workbook.xml.rels",
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>',
        )
        book.writestr("xl/sharedStrings.xml", f'<sst xmlns="{main}"><si><t>IMEI</t></si><si><t>Phone</t></si></sst>')
        book.writestr(
            "xl/worksheets/sheet1.xml",
            f'<worksheet xmlns="{main}"><sheetData><row r="1">'
            '<c t="s"><v>0</v></c><c t="s"><v>1</v></c>'
            '<c t="inlineStr"><is><t>Seen</t></is></c></row>'
            '<row r="2"><c><v>5</v></c></row></sheetData></worksheet>',
        )
    missing = tmp_path / "gone.csv"
    run = run_bridge(["--batch-columns", csv_file, tsv_file, xlsx_file, missing])
    assert run.code == 0, run.stderr
    files = run.result["files"]
    assert [f["columns"] for f in files[:3]] == [
        ["Phone", "Name", "Date, Time"],
        ["Phone", "Carrier"],
        ["IMEI", "Phone", "Seen"],
    ]
    assert files[3]["columns"] == [] and "gone.csv" in files[3]["error"]
    assert run.result["columns"] == ["Phone", "Name", "Date, Time", "Carrier", "IMEI", "Seen"]
    assert run_bridge(["--batch-columns"]).result["files"] == []


def test_batch_layouts_are_kept_by_name_and_offered_again(tmp_path):
    data = tmp_path / "data"
    layout = {"name": "Carrier A", "headers": ["Phone", "Seen"], "roles": {"Phone": "phone"}}
    env = {"ZARVO_DATA_DIR": str(data)}
    saved = run_bridge(["--batch-save-layout"], env={**env, "ZARVO_BATCH_LAYOUT": json.dumps(layout)})
    assert saved.result == {"ok": True, "error": None}
    renamed = {**layout, "name": "carrier a", "headers": ["Phone"]}
    run_bridge(["--batch-save-layout"], env={**env, "ZARVO_BATCH_LAYOUT": json.dumps(renamed)})
    assert json.loads((data / "batch-search-layouts.json").read_text()) == [renamed]
    assert run_bridge(["--batch-columns"], env=env).result["layouts"] == [renamed]
    for bad, message in (
        ("not json", "not valid JSON"),
        (json.dumps({"headers": []}), "needs a name"),
        (json.dumps({"name": "x", "headers": "Phone"}), "column headers"),
    ):
        answer = run_bridge(["--batch-save-layout"], env={**env, "ZARVO_BATCH_LAYOUT": bad}).result
        assert answer["ok"] is False and message in answer["error"]
    no_data = run_bridge(["--batch-save-layout"], env={"ZARVO_BATCH_LAYOUT": json.dumps(layout)}).result
    assert no_data["ok"] is False and "data folder" in no_data["error"]


def test_a_column_file_that_cannot_be_read_leaves_the_others(tmp_path):
    good = tmp_path / "good.csv"
    good.write_text("Phone,Name\n", encoding="utf-8")
    sheet = "<worksheet><sheetData><row><c t='inlineStr'><is><t>Seen</t></is></c></row></sheetData></worksheet>"
    book = meta_return.zip_with({"xl/workbook.xml": "<workbook/>".encode() * 40, "xl/worksheets/s.xml": sheet.encode()})
    damaged = tmp_path / "damaged.xlsx"
    damaged.write_bytes(meta_return.damage_member(book, "xl/workbook.xml", 2, 8))
    locked = tmp_path / "locked.xlsx"
    meta_return.write_encrypted_zip(locked, {"xl/workbook.xml": b"<workbook/>"}, b"pw")
    run = run_bridge(["--batch-columns", damaged, good, locked])
    assert run.code == 0, run.stderr
    files = {Path(item["path"]).name: item for item in run.result["files"]}
    assert files["good.csv"]["columns"] == ["Phone", "Name"]
    for name in ("damaged.xlsx", "locked.xlsx"):
        assert files[name]["columns"] == [] and files[name]["error"].startswith(
            f"The columns of {name} could not be read: "
        )
    assert run.result["columns"] == ["Phone", "Name"]


def test_saved_layouts_that_cannot_be_read_are_named_and_never_replaced(tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    kept = data / "batch-search-layouts.json"
    env = {"ZARVO_DATA_DIR": str(data)}
    layout = json.dumps({"name": "Carrier A", "headers": ["Phone"]})
    for content in ("[" * 100_000 + "]" * 100_000, '{"name": "not a list"}', '[{"name": '):
        kept.write_text(content)
        columns = run_bridge(["--batch-columns"], env=env)
        assert columns.code == 0, columns.stderr
        assert columns.result["layouts"] == []
        (warning,) = columns.result["warnings"]
        assert warning.startswith(f"The saved column layouts in {kept} could not be read: ")
        saved = run_bridge(["--batch-save-layout"], env={**env, "ZARVO_BATCH_LAYOUT": layout})
        assert saved.result == {
            "ok": False,
            "error": f"{warning}. The new layout was not saved, so that they are not replaced.",
        }
        assert kept.read_text() == content
