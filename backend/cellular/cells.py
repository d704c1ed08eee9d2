"""Identifiers as carriers' reports write them: numbers, IMEIs and IMSIs that
a spreadsheet may have kept in number cells, and cells with the MCC and MNC
that name their network."""

from __future__ import annotations

import math
import re
from decimal import Decimal
from typing import NamedTuple

# A spreadsheet's number cell is a double: fifteen significant digits are
# always held exactly, more are not.
EXACT_DIGITS = 15

# The networks of the case model by the MCC and MNC their cells carry.
NETWORKS: dict[str, str] = {
    "310410": "att",
    "310150": "att",
    "310170": "att",
    "310280": "att",
    "310380": "att",
    "310560": "att",
    "310680": "att",
    "313100": "att",
    "310260": "tmobile",
    "310160": "tmobile",
    "310200": "tmobile",
    "310210": "tmobile",
    "310220": "tmobile",
    "310230": "tmobile",
    "310240": "tmobile",
    "310250": "tmobile",
    "310270": "tmobile",
    "310310": "tmobile",
    "310490": "tmobile",
    "310660": "tmobile",
    "310800": "tmobile",
    "311480": "verizon",
    "310004": "verizon",
    "310012": "verizon",
    "311270": "verizon",
    "311110": "verizon",
    "313340": "dish",
    "310120": "tmobile",
    "338050": "digicel",
    "338180": "flow",
}
# The network that carries each carrier's own cells.
CARRIER_NETWORK = {
    "att": "att",
    "tmobile": "tmobile",
    "verizon": "verizon",
    "boost": "dish",
    "digicel": "digicel",
    "flow": "flow",
}

_SCIENTIFIC = re.compile(r"^[+-]?(\d+)(?:\.(\d*))?[eE]([+-]?\d+)$")
_WHOLE_WITH_POINT = re.compile(r"^([+-]?\d+)\.0*$")


class Cell(NamedTuple):
    """One cell of a report as read: its text, and whether the spreadsheet kept it in a number cell."""

    text: str
    number: bool = False

    def __bool__(self) -> bool:
        return bool(self.text)


_EMPTY = Cell("")


def packed(cells: list[Cell]) -> tuple[list[str], set[int]]:
    """A row's cells as their texts and the places of its number cells, which
    pickle several times faster than the cells (for the workers that build rows)."""
    return [cell.text for cell in cells], {index for index, cell in enumerate(cells) if cell.number}


def number_cell(value: object) -> Cell:
    """A spreadsheet value as a cell: whole numbers as their digits (never
    "3.1e+14" or with ".0"), times as ISO text."""
    if value is None:
        return _EMPTY
    if isinstance(value, bool):
        return Cell(str(value).upper())
    if isinstance(value, int):
        return Cell(str(value), True)
    if isinstance(value, float):
        if value.is_integer():
            return Cell(str(int(value)), True)
        return Cell(repr(value), True)
    if hasattr(value, "isoformat"):
        text = value.isoformat(sep=" ") if hasattr(value, "hour") and hasattr(value, "day") else value.isoformat()
        return Cell(text)
    return Cell(str(value).strip())


class Identifier(NamedTuple):
    digits: str  # the identifier as its digits; "" when the cell holds none
    flag: str  # why the digits may not be the identifier the carrier gave; "" when they are


_NONE = Identifier("", "")
# The longest identifier a carrier writes (an ICCID has 19 or 20 digits).
_LONGEST_IDENTIFIER = 22
_NON_DIGITS = re.compile(r"\D+")


def digits_of(text: str) -> str:
    return text if text.isdigit() or not text else _NON_DIGITS.sub("", text)


def identifier(cell: Cell, what: str) -> Identifier:
    """An identifier's digits from a cell. A number cell, or a text a
    spreadsheet wrote from one ("3.51234E+14", "351234567890123.0"), gives
    its digits; one with more digits than a number cell holds exactly, or
    written with fewer significant digits than it has, is flagged."""
    text = cell.text.strip()
    if not text:
        return _NONE
    if text.isdigit() and not (cell.number and len(text) > EXACT_DIGITS):
        return Identifier(text, "")
    whole = _WHOLE_WITH_POINT.match(text)
    if whole:
        text = whole.group(1)
        cell = Cell(text, True)
    scientific = _SCIENTIFIC.match(text)
    if scientific:
        if abs(int(scientific.group(3))) > _LONGEST_IDENTIFIER:
            return Identifier("", f"{what} {text} is no identifier")
        value = Decimal(text)
        if value != value.to_integral_value():
            return Identifier("", f"{what} {text} is not a whole number")
        digits = str(abs(int(value)))
        # The places the exponent fills beyond the digits written are lost.
        written = len((scientific.group(1) + (scientific.group(2) or "")).lstrip("0"))
        if written < len(digits):
            return Identifier(
                digits, f"{what} {text} was written as a rounded number: {digits} may not be the one the carrier gave"
            )
        return Identifier(digits, "")
    digits = digits_of(text)
    if cell.number and len(digits.lstrip("0")) > EXACT_DIGITS:
        return Identifier(
            digits,
            f"{what} {digits} was kept in a number cell, which holds only "
            f"{EXACT_DIGITS} digits exactly: it may have been rounded",
        )
    return Identifier(digits, "")


class CellId(NamedTuple):
    cell: str  # the id as the records name it, leading zeros kept
    network: str  # the network its MCC and MNC name; "" when the report gives none
    plmn: str  # the MCC and MNC as written, digits only; "" when not given
    lac: str  # the LAC or TAC, when given


def _plmn_network(plmn: str) -> str:
    return NETWORKS.get(plmn, "") if plmn else ""


# A return names the same few thousand cells again and again.
_CELL_CACHE: dict[tuple[str, str, str], CellId | None] = {}
_CELL_CACHE_SIZE = 100_000


def cell_id(text: str, *, plmn: str = "", lac: str = "") -> CellId | None:
    """A cell from a report: "MCCMNC-LAC-CI" (or "MCC-MNC-LAC-CI"), an id
    alone, or "enb:N"/"gnb:N" for a tower named without its sector. None for
    an empty cell."""
    key = (text, plmn, lac)
    found = _CELL_CACHE.get(key, False)
    if found is False:
        if len(_CELL_CACHE) >= _CELL_CACHE_SIZE:
            _CELL_CACHE.clear()
        found = _CELL_CACHE[key] = _cell_id(text, plmn, lac)
    return found


def _cell_id(text: str, plmn: str, lac: str) -> CellId | None:
    value = text.strip()
    if value.isdigit() and value != "0":
        return CellId(value, _plmn_network(plmn), plmn, lac)
    # Most often "MCCMNC-LAC-CI" as it is written.
    parts = value.split("-")
    if len(parts) == 3:
        plmn_part, lac_part, cell_part = parts
        if len(plmn_part) in (5, 6) and plmn_part.isdigit() and lac_part.isdigit() and cell_part.isdigit():
            return CellId(cell_part, _plmn_network(plmn_part), plmn_part, lac_part)
    if not value or value.lower() in {"n/a", "na", "none", "null", "-", "0"}:
        return None
    lowered = value.lower()
    for node in ("enb", "gnb"):
        if lowered.startswith(node + ":"):
            digits = "".join(ch for ch in value.split(":", 1)[1] if ch.isdigit())
            return CellId(f"{node}:{digits}", _plmn_network(plmn), plmn, lac) if digits else None
    parts = (
        [part.strip() for part in re.split(r"[-/|]", value) if part.strip()]
        if "/" in value or "|" in value
        else [part.strip() for part in value.split("-") if part.strip()]
    )
    if len(parts) == 4 and all(part.isdigit() for part in parts):
        parts = [parts[0] + parts[1].zfill(3 if len(parts[1]) == 3 else 2), parts[2], parts[3]]
    if len(parts) == 3 and all(part.isdigit() for part in parts) and len(parts[0]) in (5, 6):
        return CellId(parts[2], _plmn_network(parts[0]), parts[0], parts[1])
    return CellId(value, _plmn_network(plmn), plmn, lac)


def lac_in_5g_block(lac: str) -> bool:
    """T-Mobile writes a LAC in 61000-61999 when a 5G cell carried the record but was not recorded."""
    return lac.isdigit() and 61000 <= int(lac) <= 61999


def seconds_of(text: str) -> float | None:
    """A duration as written: "MM:SS", "H:MM:SS" or seconds."""
    value = text.strip()
    if not value:
        return None
    if ":" in value:
        parts = value.split(":")
        if not all(part.strip().isdigit() for part in parts) or len(parts) > 3:
            return None
        total = 0
        for part in parts:
            total = total * 60 + int(part)
        return float(total)
    return finite_number(value.replace(",", ""))


def finite_number(text: str) -> float | None:
    """The number a text writes; None when it writes none, or "nan" or "inf"."""
    try:
        value = float(text) if text else None
    except ValueError:
        return None
    return value if value is not None and math.isfinite(value) else None
