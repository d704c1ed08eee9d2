"""The subscriber letter of a Pinger production: a Word document of "Label: value"
lines (in paragraphs, or in two-cell table rows)."""

from __future__ import annotations

import re
from typing import Any

from ..columns import squash

APPLICATIONS = ("textfree", "sideline", "pinger")
_LINE = re.compile(r"^\s*([^:]{2,60}?)\s*:\s*(.+?)\s*$")

# Letter facts of the subscriber record, by label (squashed).
SUBSCRIBER_LABELS: dict[str, str] = {
    "application": "application",
    "app": "application",
    "product": "application",
    "numberassignedfrom": "number_assigned_from",
    "assignedfrom": "number_assigned_from",
    "numberassignedto": "number_assigned_to",
    "assignedto": "number_assigned_to",
    "created": "created",
    "accountcreated": "created",
    "createddate": "created",
    "creationdate": "created",
    "accountcreationdate": "created",
    "emailverified": "email_verified",
    "registeredphone": "registered_phone",
    "registeredphonenumber": "registered_phone",
    "registrationip": "registration_ip",
    "registrationipaddress": "registration_ip",
    "registrationiptime": "registration_ip_time",
    "registrationiptimestamp": "registration_ip_time",
    "registrationipdate": "registration_ip_time",
}
# Labels whose values are the account's identifiers rather than subscriber facts.
IDENTIFIER_LABELS: dict[str, str] = {
    "phonenumber": "numbers",
    "pingernumber": "numbers",
    "textfreenumber": "numbers",
    "sidelinenumber": "numbers",
    "assignednumber": "numbers",
    "number": "numbers",
    "username": "usernames",
    "user": "usernames",
    "accountid": "account_ids",
    "userid": "account_ids",
    "account": "account_ids",
    "email": "emails",
    "emailaddress": "emails",
}


def letter_lines(stream) -> list[str]:
    """The letter's lines: its paragraphs' lines, then its table rows as "first cell: other cells"."""
    import docx

    from ...readers.workbook import seekable

    # A Word file is a ZIP, read from its end.
    document = docx.Document(seekable(stream))
    lines: list[str] = []
    for paragraph in document.paragraphs:
        lines.extend(line for line in paragraph.text.splitlines() if line.strip())
    for table in document.tables:
        for row in table.rows:
            cells = []
            for cell in row.cells:
                text = cell.text.strip()
                if text and (not cells or cells[-1] != text):
                    cells.append(text)
            if len(cells) >= 2:
                lines.append(f"{cells[0].rstrip(':')}: {' '.join(cells[1:])}")
            elif cells:
                lines.append(cells[0])
    return lines


def looks_like_letter(lines: list[str]) -> bool:
    text = " ".join(lines).lower()
    return any(name in text for name in APPLICATIONS) and sum(1 for line in lines if _LINE.match(line)) >= 2


def read_letter(lines: list[str]) -> dict[str, Any]:
    """{subscriber facts, identifier lists, other: every further "Label: value" line}."""
    facts: dict[str, Any] = {
        "subscriber": {},
        "numbers": [],
        "usernames": [],
        "account_ids": [],
        "emails": [],
        "other": [],
    }
    for line in lines:
        match = _LINE.match(line)
        if not match:
            continue
        label, value = match.group(1).strip(), match.group(2).strip()
        key = squash(label)
        if key in SUBSCRIBER_LABELS:
            facts["subscriber"].setdefault(SUBSCRIBER_LABELS[key], value)
        elif key in IDENTIFIER_LABELS:
            facts[IDENTIFIER_LABELS[key]].append(value)
        else:
            facts["other"].append({"label": label, "value": value})
    return facts
