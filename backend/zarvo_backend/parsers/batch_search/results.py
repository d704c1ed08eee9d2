"""A data vendor's results for a batch of phone numbers, read by the saved
column layout whose headers are the file's (see `batch`): each column's role
says what it holds; rows of one number join into one associate."""

from __future__ import annotations

import re
from typing import Any

from ...batch import saved_layouts
from ...inputs import Entry
from ...profile import meaningful, phone_form
from ..columns import table_rows_of

# The roles a layout gives its columns; a column without one is a detail.
LIST_ROLES = {"name": "names", "address": "addresses", "email": "emails"}
SINGLE_ROLES = ("carrier", "line_type", "line_status")
NUMBER_ROLES = frozenset({"phone", "number"})
IGNORED = frozenset({"ignore", "skip", "none"})
_STREET = re.compile(r"^\s*\d+[A-Za-z]?(?:-\d+)?\s+\S")


class NoLayout(Exception):
    """No saved layout has the file's column headers."""


def _fold(text: str) -> str:
    return " ".join(text.split()).lower()


def layout_for(header: list[str], layouts: list[dict[str, Any]]) -> dict[str, Any] | None:
    """The saved layout whose headers are the header's (without case or spacing)."""
    columns = {_fold(cell) for cell in header if cell.strip()}
    for layout in layouts:
        headers = layout.get("headers")
        if isinstance(headers, list) and {_fold(str(cell)) for cell in headers if str(cell).strip()} == columns:
            return layout
    return None


def _roles(layout: dict[str, Any], header: list[str]) -> dict[str, str]:
    """Each header cell's role, as the layout gives it by its own spelling of the header."""
    given = layout.get("roles") if isinstance(layout.get("roles"), dict) else {}
    by_fold = {_fold(str(name)): str(role).strip().lower() for name, role in given.items()}
    return {cell: by_fold.get(_fold(cell), "") for cell in header if cell.strip()}


def read_results(entry: Entry) -> tuple[dict[str, Any], str]:
    """The `batch_search` object of a results file, and the layout's vendor name."""
    layouts, unreadable = saved_layouts()
    associates: dict[str, dict[str, Any]] = {}
    layout: dict[str, Any] | None = None
    roles: dict[str, str] = {}
    for _sheet, item in table_rows_of(entry):
        if layout is None:
            layout = layout_for(item.header, layouts)
            if layout is None:
                columns = ", ".join(cell for cell in item.header if cell.strip())
                reason = f" ({unreadable})" if unreadable else ""
                raise NoLayout(
                    f"no saved batch-search layout has its columns ({columns}){reason}; save a layout "
                    "for them in Batch Search, then parse the file again"
                )
            roles = _roles(layout, item.header)
            if not any(role in NUMBER_ROLES for role in roles.values()):
                raise NoLayout(f"the saved layout {layout.get('name')} names no column as the phone number")
        number_cell = next(cell for cell, role in roles.items() if role in NUMBER_ROLES)
        label = item.values.get(number_cell, "").strip()
        if not meaningful(label):
            continue
        key = phone_form(label) or label
        associate = associates.setdefault(
            key,
            {
                "label": label,
                "names": [],
                "addresses": [],
                "carrier": "",
                "line_type": "",
                "line_status": "",
                "emails": [],
                "details": [],
            },
        )
        for cell, role in roles.items():
            value = item.values.get(cell, "").strip()
            if not meaningful(value) or role in NUMBER_ROLES or role in IGNORED:
                continue
            if role == "address":
                if all(address["text"] != value for address in associate["addresses"]):
                    associate["addresses"].append({"text": value, "street_level": bool(_STREET.match(value))})
            elif role in LIST_ROLES:
                held = associate[LIST_ROLES[role]]
                if value.lower() not in (item_.lower() for item_ in held):
                    held.append(value)
            elif role in SINGLE_ROLES:
                associate[role] = associate[role] or value
            else:
                detail = {"label": cell, "value": value}
                if detail not in associate["details"]:
                    associate["details"].append(detail)
    if layout is None:
        raise NoLayout("it holds no header row of columns")
    vendor = str(layout.get("vendor") or layout.get("name") or "").strip()
    return {"vendor_name": vendor, "file": entry.base_name, "associates": list(associates.values())}, vendor
