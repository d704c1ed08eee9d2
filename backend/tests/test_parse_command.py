"""One return through the program itself: `zarvo call parse_workbook` runs the back
end as its child, and the program's store readers read back what it wrote.
Skipped until the program with its parse command has been built in build/."""

import json
import os
import signal
import subprocess
import time
from pathlib import Path

import pytest

import meta_return
import provider_order
from conftest import REPO, unread_reasons

# scripts/test.sh names its build folder; a developer's build is build/.
ZARVO = REPO / os.environ.get("ZARVO_BUILD_DIR", "build") / "zarvo"


def call(command, arguments, data_root):
    env = {**os.environ, "ZARVO_TEST_DATA_ROOT": str(data_root)}
    completed = subprocess.run(
        [str(ZARVO), "call", command, json.dumps(arguments)], capture_output=True, text=True, env=env, timeout=600
    )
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
    code, out, err = call(
        "read_record_store_page", {"path": store["path"], "offset": 0, "limit": 2000}, tmp_path / "data"
    )
    assert code == 0, err
    page = reply_value(out)
    assert page["total"] == store["count"] == 2
    assert [row["record"]["kind"] for row in page["records"]] == ["follower", "follower"]

    if has_command("read_message_store_page", tmp_path):
        messages = instagram["meta_message_store"]
        code, out, err = call(
            "read_message_store_page", {"path": messages["path"], "offset": 0, "limit": 200}, tmp_path / "data"
        )
        assert code == 0, err
        page = reply_value(out)
        # The parse prepared the store, folding the call record into its call
        # message, and the result counts the rows the store holds now.
        assert page["total"] == messages["count"] == 12
        assert [m["sent"] for m in page["messages"]] == sorted(m["sent"] for m in page["messages"])


def test_parse_workbook_reports_odd_files_and_parses_the_rest(tmp_path):
    if not has_command("parse_workbook", tmp_path):
        pytest.skip("build/zarvo with parse_workbook has not been built")
    whatsapp = meta_return.whatsapp_records().replace(b'charset="utf-8"', b'charset="x-nonsense"')
    archive = tmp_path / "odd.zip"
    archive.write_bytes(
        meta_return.zip_with(
            {
                "Instagram/records.html": meta_return.final_records(),
                "WhatsApp/records.html": whatsapp,
                "deep.zip": meta_return.nested_zips(600, {"records.html": meta_return.second_account_records()}),
                "cut.zip": meta_return.zip_bytes({"records.html": meta_return.second_account_records()})[:-60],
            },
            nameless=b"no name",
        )
    )
    code, out, err = call("parse_workbook", {"path": str(archive)}, tmp_path / "data")
    assert code == 0, err
    result = reply_value(out)
    assert result["ok"] is True
    assert sorted(p["profile_id"] for p in result["profiles"]) == ["15550100002", "17841400000000001"]
    unread = unread_reasons(result)
    assert unread[f"{archive}!"] == "ZIP member number 5 has no name"
    assert unread[f"{archive}!cut.zip"].startswith("damaged ZIP archive: ")
    assert any(
        path.startswith(f"{archive}!deep.zip!") and reason.startswith("ZIP archives nested more than 32 deep")
        for path, reason in unread.items()
    )
    assert (
        f"{archive}!WhatsApp/records.html: declares the unknown character set 'x-nonsense'; it was read as UTF-8"
        in result["warnings"]
    )


# -- several returns in one parse, and a parse cut short ----------------------------------


def built_or_skip(tmp_path):
    if not has_command("parse_workbook", tmp_path) or not has_command("read_interrupted_parse", tmp_path):
        pytest.skip("build/zarvo with parse_workbook and read_interrupted_parse has not been built")


def test_a_folder_of_returns_answers_its_unread_folders_and_attributable_profiles(tmp_path):
    from test_providers import mixed_folder

    built_or_skip(tmp_path)
    folder = mixed_folder(tmp_path)
    code, out, err = call("parse_workbook", {"path": str(folder)}, tmp_path / "data")
    assert code == 0, err
    result = reply_value(out)
    groups = {group["target"]: group for group in result["unread_files"]}
    assert groups[str(folder / "notes")]["count"] == 2 and groups[str(folder / "notes")]["looks_like"] is None
    assert groups[str(folder / "broken.zip")]["files"] == [str(folder / "broken.zip")]
    assert result["unread_providers"] == provider_order.UNREAD_PROVIDERS
    instagram = next(p for p in result["profiles"] if p["services"] == ["Instagram"])
    assert instagram["sources"][0]["file"].startswith(f"{folder}/meta-return.zip!")

    code, out, err = call("parse_workbook", {"path": str(folder), "provider": "friendster"}, tmp_path / "data")
    assert code == 0, err
    assert reply_value(out)["ok"] is False
    assert reply_value(out)["error"] == "Zarvo cannot read friendster returns yet."
    code, out, err = call("parse_workbook", {"path": str(folder / "notes"), "provider": "meta"}, tmp_path / "data")
    assert code == 0, err
    assert reply_value(out)["error"] == "No parseable account data was found."


def program_env(tmp_path):
    return {**os.environ, "ZARVO_TEST_DATA_ROOT": str(tmp_path / "data"), "TMPDIR": str(tmp_path / "tmp")}


def children_of(pid):
    found = []
    for task in Path(f"/proc/{pid}/task").iterdir():
        found += [int(child) for child in (task / "children").read_text().split()]
    return found


def gone(pid):
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return True
    return state == "Z"


def kill_at_second_return(folder, tmp_path, arguments):
    """Runs the parse through the program and kills the program, and with it
    its back end, once the back end reports the second return."""
    program = subprocess.Popen(
        [str(ZARVO), "call", "parse_workbook", json.dumps(arguments)],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
        text=True,
        env=program_env(tmp_path),
    )
    backends = []
    try:
        for line in program.stderr:
            if line.startswith("event parse-progress ") and str(folder / "b.zip") in line:
                backends = children_of(program.pid)
                program.send_signal(signal.SIGKILL)
                break
    finally:
        program.wait()
        program.stderr.close()
    assert program.returncode == -signal.SIGKILL, "the parse ended before the second return"
    deadline = time.monotonic() + 60
    while not all(gone(pid) for pid in backends):
        assert time.monotonic() < deadline, "the back end outlived the program"
        time.sleep(0.05)


def parse_through_program(arguments, tmp_path):
    completed = subprocess.run(
        [str(ZARVO), "call", "parse_workbook", json.dumps(arguments)],
        capture_output=True,
        text=True,
        env=program_env(tmp_path),
        timeout=600,
    )
    assert completed.returncode == 0, completed.stderr
    progress = [
        json.loads(line.split(" ", 2)[2])
        for line in completed.stderr.splitlines()
        if line.startswith("event parse-progress ")
    ]
    return reply_value(completed.stdout), progress


def interrupted(tmp_path):
    completed = subprocess.run(
        [str(ZARVO), "call", "read_interrupted_parse", "{}"],
        capture_output=True,
        text=True,
        env=program_env(tmp_path),
        timeout=60,
    )
    return completed.returncode, completed.stdout, completed.stderr


def test_a_parse_killed_part_way_is_reported_and_resumed_through_the_program(tmp_path):
    from test_providers import PASSWORD, two_returns

    built_or_skip(tmp_path)
    (tmp_path / "tmp").mkdir()
    folder = two_returns(tmp_path)
    arguments = {"path": str(folder), "zipPassword": PASSWORD}
    kill_at_second_return(folder, tmp_path, arguments)
    code, out, err = interrupted(tmp_path)
    assert code == 0, err
    reported = reply_value(out)
    assert reported["source_path"] == str(folder) and reported["provider"] == "meta" and reported["pending"] == 1
    assert PASSWORD not in Path(reported["checkpoint_path"] + ".json").read_text()

    result, progress = parse_through_program(arguments, tmp_path)
    assert {p["profile_id"] for p in result["profiles"]} == {"100000000000042", "17841400000000001"}
    assert not [line for line in progress if str(folder / "a.zip") in line["current_path"]], (
        "the finished return's stores were copied, not parsed again"
    )
    code, _out, err = interrupted(tmp_path)
    assert code == 1 and "No interrupted parse checkpoint is available." in err

    kill_at_second_return(folder, tmp_path, arguments)
    result, progress = parse_through_program({**arguments, "forceReparse": True}, tmp_path)
    assert {p["profile_id"] for p in result["profiles"]} == {"100000000000042", "17841400000000001"}
    assert [line for line in progress if str(folder / "a.zip") in line["current_path"]], "a forced parse reads both"
    code, _out, err = interrupted(tmp_path)
    assert code == 1 and "No interrupted parse checkpoint is available." in err
