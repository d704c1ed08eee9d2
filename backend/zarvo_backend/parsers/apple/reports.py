"""Apple's tabular reports, CSV or workbook: the account details, the
subscriber reports of the data guide, the iCloud, IDS, FaceTime and mail
logs, and the iCloud content lists (bookmarks, Drive, reminders, calendars,
photo albums, Find My). Each row keeps the columns of its record group,
found from the report's own headers; the rows that carry an IP address are
also IP rows, their source the report's name."""

from __future__ import annotations

import re
from typing import Any, Callable, Iterator

from ... import timeutil
from ...profile import digest, meaningful
from ...readers.csvtable import csv_rows
from ...readers.tables import TableRow
from ...readers.workbook import workbook_rows
from ...profile import split_ip_port
from .layout import WORKBOOK_EXTENSIONS, squash

_EMAIL = re.compile(r"[A-Za-z0-9._%+'-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}")

# Report kind -> the name IP rows give as their source.
IP_SOURCES = {
    "idms_signons": "IdMS Signons_Account",
    "ams_transactions": "AMS Transactions_Account",
    "ams_updates": "AMS Updates_Account",
    "iforgot": "My AppleID and iForgot_Account",
    "icloud_logs": "iCloudLogs",
    "ids_lookups": "IDS_QueryLogs",
    "facetime_logs": "FaceTime Logs",
    "mail_logs": "iCloud Mail Logs",
}

# Column -> the headers (squashed) that fill it, beyond the column's own name.
SYNONYMS: dict[str, tuple[str, ...]] = {
    "time": (
        "timestamp",
        "date",
        "datetime",
        "eventtime",
        "eventdate",
        "logtime",
        "requesttime",
        "activitydate",
        "transactiondate",
        "timeutc",
        "timegmt",
        "dateutc",
        "dategmt",
        "timestampgmt",
        "timestamputc",
        "datetimeutc",
        "datetimegmt",
        "signedin",
        "added",
    ),
    "ip": ("ipaddress", "clientip", "sourceip", "ipaddr", "userip"),
    "device": ("deviceandos", "deviceos", "useragent", "deviceinfo"),
    "device_guid": ("deviceguidudid", "deviceguid", "udid", "guid"),
    "device_model": ("hardware", "devicemodel", "model"),
    "service": ("servicename", "clientservice"),
    "result": ("status", "outcome"),
    "account": ("appleid", "accountname", "username"),
    "application_name": ("applicationname", "appname", "itemname"),
    "client_name": ("clientname", "clientservice", "client"),
    "purchase_id": ("purchaseitemid", "itemid", "contentid"),
    "asset_description": ("assettype", "asset", "kind"),
    "name": ("billingname", "customername", "fullname", "albumname", "album", "filename"),
    "payment_method": ("paymenttype", "paymentmethod", "cardtype"),
    "last_four": ("lastfour", "cardlastfour", "last4", "cardlast4"),
    "expiration": ("cardexpiry", "expirationdate", "expiry"),
    "bank": ("issuingbank", "bankname"),
    "order_id": ("orderid", "ordernumber", "webordernumber"),
    "store_front": ("storefront",),
    "address": ("billingaddress", "streetaddress"),
    "amount": ("price", "total", "itemprice"),
    "source_handle": ("from", "caller", "sourcehandle", "requester"),
    "recipient_handle": ("to", "callee", "recipient"),
    "lookup_handle": ("handlelookedup", "lookuphandle", "handle", "destination"),
    "lookup_devices": ("devicesfound", "lookupdevices"),
    "case_id": ("case", "caseid", "casenumber"),
    "note": ("notetext", "notes"),
    "title": ("casetitle", "reminder", "subject", "bookmarktitle"),
    "relay_address": ("privaterelayaddress", "relayaddress", "relayemail"),
    "app": ("application", "appname", "bundleid"),
    "url": ("bookmarkurl", "link"),
    "last_modified": ("modified", "lastmodified"),
    "summary": ("event", "eventtitle", "title"),
    "start": ("starts", "startdate", "starttime"),
    "end": ("ends", "enddate", "endtime"),
    "calendar": ("calendarname",),
    "description": ("notes", "eventnotes"),
    "size": ("bytes", "filesize"),
    "record_type": ("type", "recordtype"),
    "zone": ("appcontainer", "container"),
    "list": ("listname",),
    "radius_metres": ("radius", "radiusm", "radiusmeters"),
    "place": ("location", "placename"),
}


def _column_keys(field_columns: tuple[str, ...], header: list[str]) -> dict[str, str]:
    """Header cell -> column, each column taken by the first header that names it."""
    taken: dict[str, str] = {}
    used: set[str] = set()
    for cell in header:
        name = squash(cell)
        if not name or cell in taken:
            continue
        for column in field_columns:
            if column in used:
                continue
            if name == squash(column) or name in SYNONYMS.get(column, ()):
                taken[cell] = column
                used.add(column)
                break
    return taken


class Mapping:
    """The columns of one group read from one header, worked out once per table."""

    def __init__(self, columns: tuple[str, ...], header: list[str]):
        self.keys = _column_keys(columns, header)
        self.time_header = next((cell for cell, column in self.keys.items() if column == "time"), "")

    def row(self, values: dict[str, str]) -> tuple[dict[str, Any], dict[str, str]]:
        """(the group's columns, the other filled cells)."""
        row: dict[str, Any] = {}
        rest: dict[str, str] = {}
        for cell, value in values.items():
            column = self.keys.get(cell)
            if column is not None:
                row[column] = value
            elif value:
                rest[cell] = value
        return row, rest


def rows_of(ctx, is_header: Callable[[list[str]], bool] | None = None) -> Iterator[tuple[str, TableRow]]:
    """(sheet, row) of a report, CSV or workbook (a CSV's sheet is "")."""
    with ctx.open() as stream:
        if ctx.entry.extension in WORKBOOK_EXTENSIONS:
            yield from workbook_rows(stream, ctx.entry.extension, is_header)
        else:
            for row in csv_rows(stream, is_header=is_header):
                yield "", row


def timed(row: dict[str, Any], column: str, header: str = "") -> Any:
    """Puts a time column in the stores' form (RFC 3339 UTC when its zone is
    stated) with the members that say why it is not; its moment."""
    members, moment = timeutil.row_time(str(row.get(column) or ""), header=header)
    row[column] = members.pop("time")
    row.update(members)
    return moment


def ip_row(ctx, address: str, time: str, moment, source: str, extra: dict[str, Any]) -> None:
    ip, port = split_ip_port(address.strip())
    if not ip or not meaningful(ip):
        return
    row = {
        "ip": ip,
        "time": time,
        "type": source,
        "source": source,
        "source_detail": ctx.file,
        "platform": "Apple",
        **{key: value for key, value in extra.items() if value},
        **ctx.evidence(),
    }
    if port:
        row["port"] = port
    ctx.account.add_ip_log(row, kind="activity", source=source, source_detail=ctx.file, moment=moment)


def _group_reader(
    field: str,
    after: Callable[[Any, dict[str, Any], dict[str, str], Any], None] | None = None,
    columns: tuple[str, ...] = (),
):
    """A reader of a report whose rows are one record group's (or, without a
    group, whose `columns` are read for the IP rows and `after`); `after` reads
    the row's facts beyond the group (devices, addresses, locations)."""
    from .account import GROUP_COLUMNS

    def read(ctx, kind: str) -> None:
        own = GROUP_COLUMNS[field] if field else columns
        mappings: dict[tuple[str, ...], Mapping] = {}
        source = IP_SOURCES.get(kind, "")
        evidence = ctx.evidence()
        for sheet, item in rows_of(ctx):
            key = tuple(item.header)
            mapping = mappings.get(key)
            if mapping is None:
                mapping = mappings[key] = Mapping(own + ("ip",) if "ip" not in own and source else own, item.header)
            row, rest = mapping.row(item.values)
            if not any(row.values()):
                continue
            moment = None
            for column in own:
                if column in (
                    "time",
                    "created",
                    "modified",
                    "start",
                    "end",
                    "last_modified",
                    "registered",
                    "closed",
                    "last_opened",
                    "received",
                ) and row.get(column):
                    found = timed(row, column, mapping.time_header if column == "time" else "")
                    moment = moment or found
            row["source"] = ctx.label()
            row.update(evidence)
            if rest:
                row["raw_fields"] = rest
            ctx.count(moment)
            if field:
                # A row is its place in the report: the same report read again
                # is the same rows, and two equal rows of a log stay two.
                ctx.account.add_record(
                    field, row, moment=moment, identity=digest(field, ctx.file, sheet, str(item.line))
                )
            if source and row.get("ip"):
                ip_row(
                    ctx,
                    str(row["ip"]),
                    str(row.get("time") or ""),
                    moment,
                    source,
                    {
                        "service": row.get("service", ""),
                        "device": row.get("device", "") or row.get("device_model", ""),
                        "device_guid": row.get("device_guid", ""),
                    },
                )
            if after is not None:
                after(ctx, row, rest, moment)

    return read


# -- facts beyond the groups -------------------------------------------------------------------


def _pick(rest: dict[str, str], *names: str) -> str:
    for cell, value in rest.items():
        if squash(cell) in names and value and meaningful(value):
            return value.strip()
    return ""


def _contact_facts(ctx, rest: dict[str, str]) -> None:
    """Names, e-mails, phones and addresses a subscriber row gives."""
    account, label = ctx.account, ctx.label()
    first, last = _pick(rest, "firstname", "givenname"), _pick(rest, "lastname", "familyname", "surname")
    name = " ".join(part for part in (first, last) if part) or _pick(rest, "fullname", "customername", "name")
    if name:
        account.add_value("names", name, label)
    for cell, value in rest.items():
        squashed = squash(cell)
        if "email" in squashed or squashed == "appleid":
            for address in _EMAIL.findall(value):
                account.add_value("emails", address, label, cell.strip().lower())
        elif "phone" in squashed and meaningful(value):
            account.add_value("phones", value, label, cell.strip().lower())
    street = " ".join(
        part
        for part in (
            _pick(rest, "address", "streetaddress", "street", "address1", "addressline1"),
            _pick(rest, "city"),
            _pick(rest, "state", "province"),
            _pick(rest, "postalcode", "zip", "zipcode"),
            _pick(rest, "country"),
        )
        if part
    )
    if street:
        account.add_address(street)


def _billing_fields(row: dict[str, Any], rest: dict[str, str], record_type: str) -> dict[str, Any]:
    return {
        "record_type": record_type,
        "billing_name": row.get("name") or _pick(rest, "billingname", "fullname", "customername"),
        "billing_address": row.get("address") or _pick(rest, "billingaddress", "address"),
        "account_type": row.get("payment_method") or _pick(rest, "paymenttype", "paymentmethod", "cardtype"),
        "last_four": row.get("last_four") or _pick(rest, "lastfour", "cardlastfour", "last4"),
        "expiration_date": row.get("expiration") or _pick(rest, "expirationdate", "expiry", "cardexpiry"),
        "issuing_bank": row.get("bank") or _pick(rest, "issuingbank", "bank", "bankname"),
        "created": row.get("time") or _pick(rest, "createdate", "created", "dateadded"),
        "source": row.get("source", ""),
    }


def _after_transaction(ctx, row, rest, _moment) -> None:
    if row.get("payment_method") or row.get("last_four"):
        ctx.account.add_billing(_billing_fields(row, rest, "transaction"))


def _after_support_case(ctx, row, rest, _moment) -> None:
    _contact_facts(ctx, rest)


def _after_relay(ctx, row, _rest, _moment) -> None:
    if row.get("relay_address"):
        ctx.account.add_relay(str(row["relay_address"]))


def _after_place(ctx, row, rest, moment) -> None:
    """A reminder with a place, or a Find My row, that gives a position is a location record."""
    try:
        latitude = float(row.get("latitude") or _pick(rest, "latitude", "lat"))
        longitude = float(row.get("longitude") or _pick(rest, "longitude", "lon", "long"))
    except ValueError:
        return
    label = "iCloud Reminder" if "title" in row else "Find My"
    ctx.account.add_record(
        "location_records",
        {
            "label": str(row.get("title") or row.get("place") or label),
            "source_type": label,
            "date_time": str(row.get("time") or row.get("modified") or row.get("created") or ""),
            "latitude": latitude,
            "longitude": longitude,
            "radius_meters": row.get("radius_metres") or "",
            "source": row.get("source", ""),
        },
        moment=moment,
    )


def _after_find_my(ctx, row, rest, moment) -> None:
    """Find My lists the people who follow the account and whom it follows."""
    relation = "find my follower" if "follower" in ctx.entry.content_name.lower() else "find my following"
    for value in rest.values():
        for address in _EMAIL.findall(value):
            ctx.account.add_value("emails", address, ctx.label(), relation)
    _after_place(ctx, row, rest, moment)


def _read_registrations(ctx, _kind: str) -> None:
    """Devices registered to the account, with their identifiers and the
    first and last times the family of devices saw them."""
    account = ctx.account
    for _sheet, item in rows_of(ctx):
        values = {squash(cell): value.strip() for cell, value in item.values.items() if value and meaningful(value)}

        def get(*names: str) -> str:
            return next((values[name] for name in names if values.get(name)), "")

        device = {
            "serial_number": get("serialnumber", "serial"),
            "imei": get("imeinumber", "imei"),
            "imei2": get("imei2", "imeinumber2"),
            "meid": get("meidnumber", "meid"),
            "udid": get("udid", "deviceudid"),
            "production_code": get("productioncode", "productcode"),
            "model_identifier": get("producttype", "modelidentifier", "hardwaremodel"),
            "description": get("devicetype", "productname", "model", "devicename", "description"),
            "device_name": get("devicename"),
            "first_registered": get("registrationdate", "registered", "firstregistered", "purchasedate"),
            "family_device_first_seen": get("familydevicefirstseen", "firstseen"),
            "family_device_last_seen": get("familydevicelastseen", "lastseen"),
            "sources": [ctx.label()],
        }
        for key in ("first_registered", "family_device_first_seen", "family_device_last_seen"):
            if device[key]:
                members, _moment = timeutil.row_time(device[key])
                device[key] = members["time"]
        if any(device[key] for key in ("serial_number", "imei", "meid", "udid")):
            account.note_device(device)
            ctx.count(None)


def _read_subscriber(ctx, kind: str) -> None:
    """AMS subscriber and GCRM rows: who the account holder is, and (AMS) the
    payment profiles on file."""
    account = ctx.account
    for _sheet, item in rows_of(ctx):
        rest = {cell: value for cell, value in item.values.items() if value}
        _contact_facts(ctx, rest)
        nickname = _pick(rest, "gamecenternickname", "nickname")
        if nickname:
            account.add_nickname(nickname)
        if kind == "ams_subscriber":
            billing = _billing_fields({"source": ctx.label()}, rest, "profile")
            billing["payments_profile_id"] = _pick(rest, "paymentprofileid", "billingid", "accountid")
            account.add_billing(billing)
        ctx.count(None)


READERS: dict[str, Callable[[Any, str], None]] = {
    "registrations": _read_registrations,
    "ams_subscriber": _read_subscriber,
    "gcrm": _read_subscriber,
    "ams_transactions": _group_reader("apple_billing", _after_transaction),
    "ams_updates": _group_reader("apple_ams_activity"),
    "idms_signons": _group_reader("apple_signons"),
    "iforgot": _group_reader("", columns=("time", "ip", "service", "result")),
    "support_cases": _group_reader("apple_support_cases", _after_support_case),
    "icloud_logs": _group_reader("apple_icloud_logs"),
    "ids_lookups": _group_reader("apple_ids_lookups"),
    "facetime_logs": _group_reader("apple_facetime_logs"),
    "mail_logs": _group_reader("apple_mail_logs"),
    "sign_in_with_apple": _group_reader("apple_sign_in_with_apple", _after_relay),
    "bookmarks": _group_reader("apple_bookmarks"),
    "drive": _group_reader("apple_drive"),
    "reminders": _group_reader("apple_reminders", _after_place),
    "photo_albums": _group_reader("apple_photo_albums"),
    "calendar": _group_reader("apple_calendar_events"),
    "find_my": _group_reader("", _after_find_my, columns=("time", "latitude", "longitude")),
}
