"""A plain folder of pictures, videos and recordings parsed as a Media
profile, found by its files alone or forced; and what it never takes."""

import json
import sqlite3

import pytest
from PIL import Image

from conftest import PARSE_FLAGS, run_bridge, unread_reasons


def picture(path, *, taken="", position=None):
    image = Image.new("RGB", (4, 4), "red")
    exif = Image.Exif()
    if taken:
        exif[0x8769] = {0x9003: taken}
    if position:
        exif[0x8825] = {1: "N", 2: (40.0, 42.0, 46.08), 3: "W", 4: (74.0, 0.0, 21.6)}
    image.save(path, exif=exif)


@pytest.fixture
def folder(tmp_path):
    media = tmp_path / "Holiday 2024"
    (media / "clips").mkdir(parents=True)
    picture(media / "beach.jpg", taken="2024:03:01 10:00:00", position=True)
    picture(media / "plain.jpg")
    (media / "clips" / "wave.mp4").write_bytes(b"\x00\x00\x00\x18ftypmp42" + b"\x00" * 32)
    (media / "clips" / "memo.m4a").write_bytes(b"\x00\x00\x00\x18ftypM4A " + b"\x00" * 32)
    return media


def items_of(profile):
    with sqlite3.connect(profile["media_store"]["path"]) as store:
        return {
            json.loads(text)["file"]: json.loads(text) for (text,) in store.execute("SELECT payload FROM media_items")
        }


def test_a_folder_of_nothing_but_media_is_a_media_profile(folder, tmp_path):
    run = run_bridge([folder, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    assert run.result["detected_provider"] == "media" and run.result["unread_files"] == []
    (profile,) = run.result["profiles"]
    assert (profile["provider"], profile["display_name"]) == ("media", "Holiday 2024")
    items = items_of(profile)
    assert sorted(items) == ["beach.jpg", "clips/memo.m4a", "clips/wave.mp4", "plain.jpg"]
    beach = items["beach.jpg"]
    assert beach["exif_capture_time"] == "2024:03:01 10:00:00" and beach["local_path"] == str(folder / "beach.jpg")
    assert (beach["latitude"], beach["longitude"]) == (40.7128, -74.006)
    assert "exif_capture_time" not in items["plain.jpg"]
    assert [items[name]["kind"] for name in ("clips/wave.mp4", "clips/memo.m4a")] == ["video", "audio"]


@pytest.mark.parametrize("forced", [False, True])
def test_media_beside_other_files_is_read_only_when_forced(folder, tmp_path, forced):
    (folder / "notes.txt").write_text("not a picture")
    run = run_bridge([folder, *(["media"] if forced else []), *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    reasons = unread_reasons(run.result)
    if forced:
        (profile,) = run.result["profiles"]
        assert len(items_of(profile)) == 4 and str(folder / "notes.txt") in reasons
    else:
        assert run.result["profiles"] == [] and str(folder / "beach.jpg") in reasons
