"""Every provider's fixture return read again with each of its text and JSON
files saved with other line ends (LF, CRLF, CR alone) or encodings (UTF-8
with a byte-order mark, UTF-16LE with one): the same records come out as from the
return as built, and no file is left unread. Files inside ZIPs are saved so
too; workbooks, documents, images and other binary files stay as they are."""

from __future__ import annotations

import codecs
import importlib
import io
import json
import zipfile
from pathlib import Path

import pytest

from conftest import PARSE_FLAGS, read_counts, run_bridge, unread_reasons

# provider: (fixture module, its builder, which gives the return's path or builds it in the folder it is
# given). The returns of workbooks and PDFs alone (Access, Berla, Pinger, TikTok) have no text to save otherwise.
RETURNS = {
    "apple": ("apple_return", "build_production"),
    "batch_search": ("batch_return", "build_production"),
    "carrier_att": ("carrier_returns", "att"),
    "carrier_tmobile": ("carrier_returns", "tmobile"),
    "carrier_verizon": ("carrier_returns", "verizon"),
    "carrier_boost": ("carrier_returns", "boost"),
    "discord": ("discord_return", "build_production"),
    "geofence": ("geofence_return", "build_production"),
    "google": ("google_return", "build_production"),
    "kick": ("kick_return", "build_production"),
    "life360": ("life360_return", "build_production"),
    "lyft": ("lyft_return", "build_production"),
    "meta": ("meta_return", "build_return"),
    "microsoft": ("microsoft_return", "build_production"),
    "mobile": ("ufdr_return", "build_production"),
    "onstar": ("onstar_return", "build_production"),
    "plates": ("plates_return", "build_production"),
    "plates_leonardo": ("plates_return", "build_leonardo"),
    "snapchat": ("snapchat_return", "build_production"),
    "snapchat_my_data": ("snapchat_return", "build_my_data"),
    "textnow": ("textnow_return", "build_production"),
    "usps": ("usps_return", "build_production"),
    "whatsapp": ("whatsapp_return", "build_return"),
    "x": ("x_return", "build_production"),
}


def _lf(text: str) -> str:
    return text.replace("\r\n", "\n").replace("\r", "\n")


VARIANTS = {
    "lf": lambda text: _lf(text).encode("utf-8"),
    "crlf": lambda text: _lf(text).replace("\n", "\r\n").encode("utf-8"),
    "cr": lambda text: _lf(text).replace("\n", "\r").encode("utf-8"),
    "utf8_bom": lambda text: codecs.BOM_UTF8 + text.encode("utf-8"),
    "utf16le_bom": lambda text: codecs.BOM_UTF16_LE + text.encode("utf-16-le"),
}

_ARCHIVES = (".zip", ".ufdr")
_BINARY_MARKS = (
    b"PK",
    b"%PDF",
    b"\xd0\xcf\x11\xe0",
    b"\x89PNG",
    b"\xff\xd8",
    b"GIF8",
    b"bplist",
    b"SQLite format 3",
    b"RIFF",
    b"\x1f\x8b",
)


def _text_of(data: bytes) -> str | None:
    """The text of a file the variants rewrite; None for a binary file."""
    if data.startswith(_BINARY_MARKS) or b"\0" in data:
        return None
    try:
        text = data.decode("utf-8-sig")  # a mark of its own is saved only where a variant has one
    except UnicodeDecodeError:
        return None
    return text if text.strip() else None


def _rewritten_zip(data: bytes, variant) -> bytes:
    if not zipfile.is_zipfile(io.BytesIO(data)):  # a damaged archive stays as it is
        return data
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(data)) as source, zipfile.ZipFile(out, "w") as target:
        for info in source.infolist():
            if info.flag_bits & 0x1:  # encrypted: kept as it is
                return data
            member = source.read(info)
            target.writestr(info, _rewritten(info.filename, member, variant))
    return out.getvalue()


def _rewritten(name: str, data: bytes, variant) -> bytes:
    if name.lower().endswith(_ARCHIVES) and data.startswith(b"PK"):
        return _rewritten_zip(data, variant)
    text = _text_of(data)
    return data if text is None else variant(text)


def _saved_as(root: Path, variant) -> None:
    saved: list[str] = []

    def text_saved(text: str) -> bytes:
        saved.append(text)
        return variant(text)

    for path in [root] if root.is_file() else sorted(path for path in root.rglob("*") if path.is_file()):
        path.write_bytes(_rewritten(path.name, path.read_bytes(), text_saved))
    assert saved, "the return holds no text file"


def _records(result: dict) -> dict[str, object]:
    """The values of the result's profiles by their place, line ends as "\\n"
    (a field's line break is kept as the file wrote it); not the keys and
    places of the stores, nor digests, which come from the files' bytes."""
    found: dict[str, object] = {}

    def walk(value, place: str) -> None:
        if isinstance(value, dict):
            for key, item in value.items():
                if key not in ("owner_key", "path", "sha256"):
                    walk(item, f"{place}.{key}")
        elif isinstance(value, list):
            for number, item in enumerate(value):
                walk(item, f"{place}[{number}]")
        else:
            found[place] = _lf(value) if isinstance(value, str) else value

    walk(result["profiles"], "")
    return found


def _parse(folder: Path, provider: str, variant: str | None) -> dict:
    module_name, builder = RETURNS[provider]
    module = importlib.import_module(module_name)
    (folder / "built").mkdir()
    built = Path(getattr(module, builder)(folder / "built") or folder / "built")
    if variant is not None:
        _saved_as(built, VARIANTS[variant])
    run = run_bridge([built, *PARSE_FLAGS], store_dir=folder / "run")
    assert run.code == 0, run.stderr
    return json.loads(json.dumps(run.result).replace(str(folder), "<root>"))


@pytest.fixture(scope="module")
def clean(tmp_path_factory):
    parsed: dict[str, dict] = {}

    def of(provider: str) -> dict:
        if provider not in parsed:
            parsed[provider] = _parse(tmp_path_factory.mktemp(provider), provider, None)
        return parsed[provider]

    return of


@pytest.mark.parametrize("variant", VARIANTS)
@pytest.mark.parametrize("provider", RETURNS)
def test_each_text_file_reads_the_same_in_any_line_end_and_encoding(clean, tmp_path, provider, variant):
    plain = clean(provider)
    result = _parse(tmp_path, provider, variant)
    # No file that the return as built reads is left unread, with a reason or without.
    assert unread_reasons(result) == unread_reasons(plain)
    assert result["ok"] == plain["ok"], result.get("error")
    assert read_counts(result) == read_counts(plain)
    assert _records(result) == _records(plain)
    assert sorted(result["parsed_inputs"]) == sorted(plain["parsed_inputs"])
    assert sorted(result["warnings"]) == sorted(plain["warnings"])
