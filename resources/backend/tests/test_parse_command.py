"""One return through the program itself: `zarvo call parse_workbook` runs the back
end as its child, and the program's store readers read back what it wrote.
Skipped until the program with its parse command has been built in build/."""

import json
import os
import subprocess

import pytest

import meta_return
from conftest import REPO, unread_reasons

# scripts/test.sh names its build folder; a developer's build is build/.
ZARVO = REPO / os.environ.get("ZARVO_BUILD_DIR", "build") / "zarvo"


def call(command, arguments, data_root):
    env = {**os.environ, "ZARVO_TEST_DATA_ROOT": str(data_root)}
    completed = subprocess.run([str(ZARVO), "call", command, json.dumps(arguments)], capture_output=True,
                               text=True, env=env, timeout=600)
    return completed.returncode, completed.stdout, completed.stderr


def has_command(command, tmp_path):
    if not os.access(ZARVO, os.X_OK):
        return False
    _code, _out, err = call(command, {}, tmp_path)
    return "not found" not in err


def reply_value(stdout):
    value = json.loads(stdout)
    return json.loads(value) if isinstance(value, str) else value


def test_parse_workbook_answers_the_back_end_result_and_its_stores_read_back(tmp_path):
    if not has_command("parse_workbook", tmp_path):
        pytest.skip("build/zarvo with parse_workbook has not been built")
    archive = meta_return.build_return(tmp_path)
    code, out, err = call("parse_workbook", {"path": str(archive)}, tmp_path / "data")
    assert code == 0, err
    result = reply_value(out)
    assert result["ok"] is True
    instagram = next(p for p in result["profiles"] if p["services"] == ["Instagram"])
    assert instagram["meta_ids"] == ["17841400000000001"]
    assert "parse-runs" in instagram["meta_message_store"]["path"]
    assert "parse-progress" in err, "progress lines are relayed as events"

    store = instagram["meta_relationships_store"]
    code, out, err = call("read_record_store_page", {"path": store["path"], "offset": 0, "limit": 2000},
                          tmp_path / "data")
    assert code == 0, err
    page = reply_value(out)
    assert page["total"] == store["count"] == 2
    assert [row["record"]["kind"] for row in page["records"]] == ["follower", "follower"]

    if has_command("read_message_store_page", tmp_path):
        messages = instagram["meta_message_store"]
        code, out, err = call("read_message_store_page", {"path": messages["path"], "offset": 0, "limit": 200},
                              tmp_path / "data")
        assert code == 0, err
        page = reply_value(out)
        # The call record folds into its call message on the first read.
        assert page["total"] == messages["count"] - 1
        assert [m["sent"] for m in page["messages"]] == sorted(m["sent"] for m in page["messages"])


def test_parse_workbook_reports_odd_files_and_parses_the_rest(tmp_path):
    if not has_command("parse_workbook", tmp_path):
        pytest.skip("build/zarvo with parse_workbook has not been built")
    whatsapp = meta_return.whatsapp_records().replace(b'charset="utf-8"', b'charset="x-nonsense"')
    archive = tmp_path / "odd.zip"
    archive.write_bytes(meta_return.zip_with({
        "Instagram/records.html": meta_return.final_records(),
        "WhatsApp/records.html": whatsapp,
        "deep.zip": meta_return.nested_zips(600, {"records.html": meta_return.second_account_records()}),
        "cut.zip": meta_return.zip_bytes({"records.html": meta_return.second_account_records()})[:-60],
    }, nameless=b"no name"))
    code, out, err = call("parse_workbook", {"path": str(archive)}, tmp_path / "data")
    assert code == 0, err
    result = reply_value(out)
    assert result["ok"] is True
    assert sorted(p["profile_id"] for p in result["profiles"]) == ["15550100002", "17841400000000001"]
    unread = unread_reasons(result)
    assert unread[f"{archive}!"] == "ZIP member number 5 has no name"
    assert unread[f"{archive}!cut.zip"].startswith("damaged ZIP archive: ")
    assert any(path.startswith(f"{archive}!deep.zip!") and reason.startswith("ZIP archives nested more than 32 deep")
               for path, reason in unread.items())
    assert f"{archive}!WhatsApp/records.html: declares the unknown character set 'x-nonsense'; it was read as UTF-8" \
        in result["warnings"]
