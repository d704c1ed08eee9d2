"""A vendor's results for a batch of phone numbers, parsed as "batch_search"
by the saved layout of its columns; without one it answers which is missing."""

import json

import pytest

import batch_return as b
from conftest import PARSE_FLAGS, run_bridge


def test_results_are_read_by_their_layout_into_associates(tmp_path):
    b.save_layout(tmp_path / "data")
    path = b.build_production(tmp_path)
    run = run_bridge(
        [path, "batch_search", *PARSE_FLAGS], store_dir=tmp_path / "run", env={"ZARVO_DATA_DIR": str(tmp_path / "data")}
    )
    assert run.result["ok"] is True, run.result.get("error")
    (entry,) = run.result["profiles"]
    assert (entry["provider"], entry["id"], "contact" in entry) == ("batch_search", "vendor-results.csv", True)
    assert entry["raw"]["batch_search"] == {
        "vendor_name": b.VENDOR,
        "file": "vendor-results.csv",
        "associates": [
            {
                "label": "(555) 010-0101",
                "names": ["Avery Stone", "A. Stone"],
                "addresses": [
                    {"text": "12 Birch Rd, Springfield, IL 62704", "street_level": True},
                    {"text": "Springfield, IL", "street_level": False},
                ],
                "carrier": "Example Wireless",
                "line_type": "Mobile",
                "line_status": "Active",
                "emails": ["avery@example.com"],
                "details": [{"label": "Age", "value": "41"}],
            },
            {
                "label": "(555) 010-0202",
                "names": ["Casey Moor"],
                "addresses": [],
                "carrier": "Sample Telecom",
                "line_type": "Landline",
                "line_status": "Disconnected",
                "emails": [],
                "details": [{"label": "Age", "value": "67"}],
            },
        ],
    }


@pytest.mark.parametrize("layouts", [None, [{**b.LAYOUT, "headers": b.HEADER[:-1]}]])
def test_a_file_no_saved_layout_fits_answers_which_layout_is_missing(tmp_path, layouts):
    data = tmp_path / "data"
    if layouts is not None:
        data.mkdir()
        (data / "batch-search-layouts.json").write_text(json.dumps(layouts))
    path = b.build_production(tmp_path)
    run = run_bridge(
        [path, "batch_search", *PARSE_FLAGS], store_dir=tmp_path / "run", env={"ZARVO_DATA_DIR": str(data)}
    )
    assert run.result["ok"] is False and run.result["profiles"] == []
    assert run.result["error"] == (
        f"The return {path} could not be read: no saved batch-search layout has its columns "
        f"({', '.join(b.HEADER)}); save a layout for them in Batch Search, then parse the file again."
    )
