"""The account details workbook ("{dsid}_AccountDetails.xlsx") and Apple's
data-guide workbook.

The account sheet opens with a title block; its header row is the first row
that names two of the account's columns. The iCloud features sheet lists each
feature with whether the account used it."""

from __future__ import annotations

import re
from typing import Any

from ... import timeutil
from ...profile import meaningful
from ...readers.workbook import workbook_rows
from .account import APPLE_ID_CREATED, GROUP_COLUMNS, ICLOUD_CREATED
from .layout import GUIDE_REPORTS, squash
from .reports import Mapping, rows_of, timed

_EMAIL = re.compile(r"[A-Za-z0-9._%+'-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}")

FACT_COLUMNS = (
    "apple_id",
    "account_status",
    "account_type",
    "advanced_data_protection",
    "family_sharing",
    "person_type",
    "age_category",
    "country",
    "language",
    "time_zone",
    "apple_id_created",
    "icloud_created",
)
_FACT_SYNONYMS = {
    "apple_id": ("appleid", "appleaccount", "accountname"),
    "account_status": ("status", "accountstatus"),
    "apple_id_created": (
        "appleidcreated",
        "appleidcreationdate",
        "accountcreated",
        "accountcreationdate",
        "createdate",
        "created",
    ),
    "icloud_created": ("icloudcreated", "icloudcreationdate", "icloudaccountcreated"),
    "time_zone": ("timezone",),
    "advanced_data_protection": ("advanceddataprotection", "adp"),
}
# Headers of the account sheet that say who the holder is, beyond its facts.
_HOLDER = {
    "dsid",
    "firstname",
    "lastname",
    "fullname",
    "name",
    "dateofbirth",
    "birthday",
    "dob",
    "gamecenternickname",
    "nickname",
    "phone",
    "phonenumber",
    "address",
    "streetaddress",
}


def _is_account_header(cells: list[str]) -> bool:
    names = {squash(cell) for cell in cells if cell}
    if any("feature" in name or "relay" in name for name in names):
        return True
    known = {squash(column) for column in FACT_COLUMNS} | _HOLDER
    for synonyms in _FACT_SYNONYMS.values():
        known.update(synonyms)
    return len(names & known) >= 2 or any("email" in name for name in names) and len(names & known) >= 1


def _role(header: str) -> str:
    """The role an e-mail column names: "Rescue Email" is the rescue address."""
    words = [
        word
        for word in re.split(r"[\s_/-]+", header)
        if word and squash(word) not in ("email", "emails", "address", "addresses")
    ]
    return " ".join(words).strip().title() or "Email"


def read_account_details(ctx, _kind: str) -> None:
    account, label = ctx.account, ctx.label()
    for sheet, item in rows_of(ctx, _is_account_header):
        if "feature" in sheet.lower() or any("feature" in squash(cell) for cell in item.header):
            _feature_rows(ctx, item)
            continue
        if any("relay" in squash(cell) for cell in item.header):
            _sign_in_row(ctx, item)
            continue
        values = {cell: value.strip() for cell, value in item.values.items() if value and meaningful(value)}
        keys: dict[str, str] = {}
        for cell in values:
            name = squash(cell)
            column = next((c for c in FACT_COLUMNS if name == squash(c) or name in _FACT_SYNONYMS.get(c, ())), None)
            if column and column not in keys.values():
                keys[cell] = column
        facts: dict[str, Any] = {column: values[cell] for cell, column in keys.items()}
        for column in ("apple_id_created", "icloud_created"):
            if facts.get(column):
                members, _moment = timeutil.row_time(facts[column])
                facts[column] = members["time"]
        rest = {squash(cell): value for cell, value in values.items() if cell not in keys}
        first = rest.get("firstname", "")
        last = rest.get("lastname", "")
        name = " ".join(part for part in (first, last) if part) or rest.get("fullname") or rest.get("name", "")
        if name:
            account.add_value("names", name, label)
        if facts.get("apple_id"):
            account.add_apple_id(facts["apple_id"], "Apple ID", label)
        for cell, value in values.items():
            if "email" in squash(cell) and cell not in keys:
                for address in _EMAIL.findall(value):
                    account.add_email_role(address, _role(cell), label)
            elif "phone" in squash(cell):
                account.add_value("phones", value, label, cell.strip().lower())
        birthday = rest.get("dateofbirth") or rest.get("birthday") or rest.get("dob")
        if birthday:
            account.add_fact("date_of_birth", birthday)
        nickname = rest.get("gamecenternickname") or rest.get("nickname")
        if nickname:
            account.add_nickname(nickname)
        address = rest.get("address") or rest.get("streetaddress")
        if address:
            account.add_address(address)
        if facts.get("apple_id_created"):
            account.add_date(APPLE_ID_CREATED, facts["apple_id_created"])
            account.add_fact("registration_date", facts["apple_id_created"])
        if facts.get("icloud_created"):
            account.add_date(ICLOUD_CREATED, facts["icloud_created"])
        status = facts.get("account_status", "")
        if status:
            account.add_fact("status", status)
            if "delet" in status.lower():
                account.add_marker(f"{ctx.file}: account status {status}")
        if facts:
            facts.update({"source": label, **ctx.evidence()})
            account.add_record("apple_account_facts", facts)
            ctx.count(None)


def _sign_in_row(ctx, item) -> None:
    """An app the account signed in to with Apple, and the private-relay address it was given."""
    row, _rest = Mapping(GROUP_COLUMNS["apple_sign_in_with_apple"], item.header).row(item.values)
    moment = timed(row, "time") if row.get("time") else None
    if row.get("relay_address"):
        ctx.account.add_relay(str(row["relay_address"]))
    ctx.account.add_record("apple_sign_in_with_apple", {**row, "source": ctx.label(), **ctx.evidence()}, moment=moment)
    ctx.count(moment)


def _feature_rows(ctx, item) -> None:
    """A features table: a "Feature" column with whether it was used, or one
    column per feature."""
    values = {cell: value.strip() for cell, value in item.values.items() if value}
    feature = next((value for cell, value in values.items() if "feature" in squash(cell)), "")
    rows = (
        [(feature, next((v for c, v in values.items() if "feature" not in squash(c)), ""))]
        if feature
        else list(values.items())
    )
    for name, used in rows:
        if name:
            ctx.account.add_record(
                "apple_icloud_features", {"feature": name, "used": used, "source": ctx.label(), **ctx.evidence()}
            )
            ctx.count(None)


# -- the data guide --------------------------------------------------------------------------


def _letters(number: int) -> str:
    text = ""
    while number > 0:
        number, rest = divmod(number - 1, 26)
        text = chr(65 + rest) + text
    return text


def guide_sheets(names: list[str]) -> list[str]:
    """The sheets of a workbook that are reports of Apple's data guide."""
    known = {squash(report) for report in GUIDE_REPORTS}
    return [name for name in names if squash(name) in known]


def _is_guide_header(cells: list[str]) -> bool:
    names = [squash(cell) for cell in cells]
    return any(name in ("field", "fieldname", "header", "column", "columnname") for name in names) and any(
        name in ("description", "definition", "fielddescription") for name in names
    )


def read_data_guide(entry, source_name: str) -> dict[str, Any]:
    """The guide's reports: each sheet named by a report gives that report's
    fields in their order, positioned by column letter ("A", "B", ...) unless
    the guide states the column."""
    reports: dict[str, Any] = {}
    known = {squash(report): report for report in GUIDE_REPORTS}
    with entry.open() as stream:
        for sheet, item in workbook_rows(stream, entry.extension, _is_guide_header):
            report_name = known.get(squash(sheet))
            if report_name is None:
                continue
            report = reports.setdefault(
                report_name, {"sheet": report_name, "description": "", "notes": [], "fields": {}}
            )
            if item.title and not report["description"]:
                report["description"] = item.title
            cells = {squash(cell): value.strip() for cell, value in item.values.items()}
            header = next(
                (cells[name] for name in ("field", "fieldname", "header", "columnname") if cells.get(name)), ""
            )
            if not header:
                continue
            stated = cells.get("column", "")
            position = stated.upper() if re.fullmatch(r"[A-Za-z]{1,3}", stated) else _letters(len(report["fields"]) + 1)
            description = next(
                (cells[name] for name in ("description", "definition", "fielddescription") if cells.get(name)), ""
            )
            report["fields"][f"{position}:{header.lower()}"] = {
                "header": header,
                "position": position,
                "description": description,
            }
    return {"source": source_name, "reports": reports}
