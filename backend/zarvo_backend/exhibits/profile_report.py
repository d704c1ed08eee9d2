"""The profile reports: a profile's export form (as the front end builds it,
times already shown in the case's zone) read into a Report.

The structure must be what the front end sends: lists of objects where the
profile keeps records, objects where it keeps one record. Values inside are
read as description.py reads them: leniently, as text."""

from __future__ import annotations

import re
from typing import Any

from .description import DescriptionError, as_text, objects
from .report import Report, ReportSection, ReportTable, facts

# The raw lists the export form keeps that are not among its titled export sections.
RAW_TABLES = [
    ("textnow_calls", "TextNow Calls"),
    ("lyft_rides", "Lyft Trips"),
    ("lyft_gps_logs", "Lyft GPS Logs"),
    ("flock_reads", "Flock Reads"),
    ("snapchat_user_profile", "Snapchat Public Profile"),
    ("snapchat_user_device", "Snapchat User Device"),
]
# Beyond this many distinct keys a list of objects shows one record a row.
WIDE_RECORD = 8
_UNSAFE_NAME = re.compile(r'[<>:/\\|?*"\x00-\x1f\x7f]+')


def _object(value: Any, what: str) -> dict:
    if value is None:
        return {}
    if not isinstance(value, dict):
        raise DescriptionError(f"{what} must be an object")
    return value


def texts(value: Any) -> list[str]:
    """A list of values as texts (one value alone counts as a list), empty ones left out."""
    items = value if isinstance(value, list) else [value]
    return [text for text in (as_text(item) for item in items) if text]


def lines(value: Any) -> str:
    return "\n".join(texts(value))


def _words(key: str) -> str:
    return " ".join(word[:1].upper() + word[1:] for word in key.replace("_", " ").split())


def file_stem(text: str) -> str:
    """A name the report's file can carry on any system: runs of < > : / \\ | ? *,
    the double quote and control characters made a blank, blanks collapsed,
    trailing dots and blanks cut."""
    return " ".join(_UNSAFE_NAME.sub(" ", text).split()).rstrip(". ") or "Unknown"


def value_table(title: str, value: Any) -> ReportTable | None:
    """A titled value from the raw data as a table: a list of records with
    their keys as columns (one record and its details a row when they have
    many keys), one record as fields and values, anything else as values."""
    if value in (None, "", [], {}):
        return None
    if isinstance(value, dict):
        return ReportTable(
            title=title,
            headers=["Field", "Value"],
            rows=[[_words(str(key)), as_text(item)] for key, item in value.items()],
        )
    items = value if isinstance(value, list) else [value]
    if items and all(isinstance(item, dict) for item in items):
        keys = list(dict.fromkeys(key for item in items for key in item))
        if len(keys) > WIDE_RECORD:
            return ReportTable(
                title=title,
                headers=["Record", "Details"],
                rows=[[str(number), as_text(item)] for number, item in enumerate(items, 1)],
            )
        return ReportTable(
            title=title,
            headers=[_words(str(key)) for key in keys],
            rows=[[as_text(item.get(key)) for key in keys] for item in items],
        )
    return ReportTable(title=title, headers=["Value"], rows=[[as_text(item)] for item in items])


def _export_section(item: dict) -> ReportTable:
    headers = [as_text(header) for header in item.get("headers") or []]
    if not isinstance(item.get("headers"), list) or not headers:
        raise DescriptionError("an export section must name its headers")
    rows = item.get("rows")
    if rows is None:
        rows = []
    if not isinstance(rows, list) or not all(isinstance(row, list) for row in rows):
        raise DescriptionError(f"the rows of the export section {as_text(item.get('title'))!r} must be lists")
    width = len(headers)
    return ReportTable(
        title=as_text(item.get("title")),
        note=as_text(item.get("note")),
        headers=headers,
        rows=[[as_text(cell) for cell in row[:width]] + [""] * (width - len(row)) for row in rows],
    )


def _table(title: str, columns: list[tuple[str, Any]], records: list[dict]) -> ReportTable:
    """Columns of (label, how a record gives the cell): a key or a function.
    A column no record fills is left out."""

    def cell(record, how):
        return how(record) if callable(how) else as_text(record.get(how))

    rows = [[cell(record, how) for _, how in columns] for record in records]
    kept = [number for number in range(len(columns)) if any(row[number] for row in rows)]
    return ReportTable(
        title=title,
        headers=[columns[number][0] for number in kept],
        rows=[[row[number] for number in kept] for row in rows],
    )


def _joined(*keys: str, separator: str = " / "):
    return lambda record: separator.join(texts([record.get(key) for key in keys]))


def _source(record: dict) -> str:
    source = record.get("source")
    if isinstance(source, dict):
        return " | ".join(
            texts([source.get("provider"), source.get("fileName"), source.get("worksheet"), source.get("tableName")])
        )
    return as_text(source)


def _source_returns(value: Any) -> ReportTable | None:
    """The returns the profile came from: paths, or objects with a path and its SHA-256."""
    if not isinstance(value, list) or not value:
        return None
    rows, with_digest = [], False
    for item in value:
        if isinstance(item, dict):
            digest = as_text(item.get("sha256"))
            with_digest = with_digest or bool(digest)
            rows.append([as_text(item.get("path")), digest])
        else:
            rows.append([as_text(item), ""])
    if with_digest:
        return ReportTable(headers=["Return", "SHA-256"], rows=rows)
    return ReportTable(headers=["Return"], rows=[[path] for path, _ in rows])


class CaseFacts:
    def __init__(self, details: dict):
        self.number = as_text(details.get("caseNumber"))
        self.name = as_text(details.get("caseName"))
        self.agency = as_text(details.get("agency"))
        self.investigator = as_text(details.get("investigator"))
        self.investigator_title = as_text(details.get("investigatorTitle")) or "Investigator"
        self.zone = as_text(details.get("timeZone"))

    def facts(self) -> list[tuple[str, str]]:
        return facts(
            [
                ("Case Number", self.number),
                ("Case Name", self.name),
                ("Agency", self.agency),
                (self.investigator_title, self.investigator),
            ]
        )


def read_case_facts(document: dict) -> CaseFacts:
    return CaseFacts(_object(document.get("caseDetails"), "caseDetails"))


def profile_name(profile: dict) -> str:
    return (
        as_text(profile.get("displayName"))
        or as_text(profile.get("primaryIdentifier"))
        or as_text(profile.get("id"))
        or "Unknown profile"
    )


def report_file_stem(profile: dict) -> str:
    """ "{name} ({id})", as the front end names a single profile's report."""
    name, identifier = profile_name(profile), as_text(profile.get("id"))
    if identifier and identifier != name:
        return f"{file_stem(name)} ({file_stem(identifier)})"
    return file_stem(name)


def _header(profile: dict, case: CaseFacts, provider_label: str, contact: dict) -> list[tuple[str, str]]:
    ips = objects(profile.get("ipAddresses"), "ipAddresses")
    addresses = {as_text(row.get("ip")) for row in ips} - {""}
    zone = as_text(profile.get("exportTimeZoneLabel")) or case.zone or "UTC"
    first, last = as_text(profile.get("firstSeen")), as_text(profile.get("lastSeen"))
    date_range = f"{first or 'Unknown'} to {last or 'Unknown'}" if first or last else ""
    identifier_label = as_text(profile.get("profileIdLabel")) or "Profile ID"
    primary = as_text(profile.get("primaryIdentifier"))
    messages = _object(profile.get("record_counts"), "record_counts").get("messages")
    return case.facts() + facts(
        [
            ("Provider", as_text(profile.get("providerLabel")) or provider_label or as_text(profile.get("provider"))),
            (identifier_label, as_text(profile.get("id"))),
            ("Display Name", as_text(profile.get("displayName"))),
            ("Primary Identifier", primary if primary != as_text(profile.get("id")) else ""),
            ("Names", lines(contact.get("names")) or as_text(contact.get("name"))),
            ("Usernames", lines(contact.get("usernames"))),
            ("Emails", lines(contact.get("emails"))),
            ("Phones", lines(contact.get("phoneNumbers"))),
            ("Addresses", lines(contact.get("addresses"))),
            ("Devices", f"{len(objects(profile.get('devices'), 'devices')):,}"),
            ("IP Activity", f"{len(ips):,} entries from {len(addresses):,} addresses" if ips else "None"),
            (
                "Messages",
                f"{messages:,} (content and media are not part of this report)"
                if isinstance(messages, int) and not isinstance(messages, bool) and messages > 0
                else "",
            ),
            ("Date Range", date_range),
            ("Time Zone", zone),
        ]
    )


def _contact_section(contact: dict) -> ReportSection | None:
    connection = _object(contact.get("whatsappConnectionInfo"), "whatsappConnectionInfo")
    connection_lines = "\n".join(
        f"{label}: {as_text(connection.get(key))}"
        for label, key in [
            ("Service start", "serviceStart"),
            ("Device Type", "deviceType"),
            ("Device OS Build Number", "deviceOsBuildNumber"),
            ("Connection State", "connectionState"),
            ("Last seen", "lastSeen"),
            ("Last IP", "lastIp"),
        ]
        if as_text(connection.get(key))
    )
    pairs = facts(
        [
            ("GameCenter Name", lines(contact.get("gameCenterNames"))),
            ("DOB", as_text(contact.get("dateOfBirth"))),
            ("Country", as_text(contact.get("country"))),
            ("Created", as_text(contact.get("created"))),
            ("Threads Registered", as_text(contact.get("threadsRegistered"))),
            ("Status", as_text(contact.get("status"))),
            ("Logical ID", as_text(contact.get("whatsappLogicalId"))),
            ("Service Start Date", as_text(contact.get("whatsappServiceStartDate"))),
            ("Connection Info", connection_lines),
        ]
    )
    return ReportSection(title="Contact", facts=pairs) if pairs else None


def _device_identifiers(device: dict) -> str:
    return "\n".join(
        f"{label}: {as_text(device.get(key))}"
        for label, key in [
            ("UUID", "uuid"),
            ("Device ID", "deviceId"),
            ("Android ID", "androidId"),
            ("Advertiser ID", "advertisingId"),
            ("Serial Number", "serialNumber"),
            ("IMEI", "imei"),
            ("IMEI 2", "imei2"),
            ("MEID", "meid"),
            ("Phone", "phoneNumber"),
            ("SIM Network", "simNetwork"),
            ("Cell Network", "cellNetwork"),
        ]
        if as_text(device.get(key))
    )


def _sections(profile: dict, contact: dict) -> list[ReportSection]:
    sections = []

    def add(title: str, *tables: ReportTable | None, notes: list[str] | None = None) -> None:
        kept = [table for table in tables if table is not None and table.headers and (table.rows or table.note)]
        if kept or notes:
            sections.append(ReportSection(title=title, tables=kept, notes=notes or []))

    add(
        "Identifiers",
        _table(
            "",
            [("Label", "label"), ("Value", "value"), ("Type", "type"), ("Source", _source)],
            objects(profile.get("identifiers"), "identifiers"),
        ),
    )
    contact_section = _contact_section(contact)
    if contact_section:
        sections.append(contact_section)
    for item in objects(profile.get("exportSections"), "exportSections"):
        table = _export_section(item)
        add(table.title or "Records", ReportTable(headers=table.headers, rows=table.rows, note=table.note))
    add(
        "Google Voice",
        _table(
            "",
            [
                ("Voice Number", "voiceNumber"),
                ("Email", "email"),
                ("Name", "name"),
                ("Google Account ID", "googleAccountId"),
                ("Signup IP", "signupIp"),
                ("Start Time", "startTime"),
                ("Status", "subscriberStatus"),
                ("Type", "subscriberType"),
                ("Time Zone", "timezone"),
                ("Last Outbound Call", "lastOutboundCallTime"),
                ("Last Outbound SMS", "lastOutboundSmsTime"),
                ("Country", "country"),
                ("Forwarding Numbers", lambda r: lines(r.get("forwardingNumbers"))),
                ("SIP Addresses", lambda r: lines(r.get("sipAddresses"))),
            ],
            objects(profile.get("googleVoice"), "googleVoice"),
        ),
    )
    add(
        "Activity",
        *[
            _table(
                as_text(aggregate.get("title")),
                [("Value", "value"), ("Dates", lambda r: lines(r.get("dates")))],
                objects(aggregate.get("rows"), "an activity aggregate's rows"),
            )
            for aggregate in objects(profile.get("activityAggregates"), "activityAggregates")
        ],
    )
    add(
        "Billing",
        _table(
            "",
            [
                ("Name", _joined("billingName", "accountHolderName")),
                ("Issuing Bank", "issuingBank"),
                ("Phones", lambda r: lines(r.get("phoneNumbers"))),
                ("Card", "cardType"),
                ("Last4", "last4"),
                ("Expiration", "expiration"),
                ("Date Added", "dateAdded"),
                ("Status", "status"),
            ],
            objects(profile.get("billingProfiles"), "billingProfiles"),
        ),
    )
    add(
        "Devices",
        _table(
            "",
            [
                ("Device", lambda r: as_text(r.get("model")) or as_text(r.get("deviceName")) or as_text(r.get("kind"))),
                ("Make", "make"),
                ("Model ID", "modelIdentifier"),
                ("OS", _joined("osType", "osVersion")),
                ("Identifiers", _device_identifiers),
                ("First Seen", "firstRegistered"),
                ("Last Seen", lambda r: as_text(r.get("lastConnected")) or as_text(r.get("lastSync"))),
            ],
            objects(profile.get("devices"), "devices"),
        ),
    )
    add(
        "Machine Cookies",
        _table(
            "",
            [
                ("Cookie ID", "cookie"),
                ("First Seen", "firstSeen"),
                ("Seen Count", "seenCount"),
                ("Dates", lambda r: lines(r.get("seen"))),
            ],
            objects(profile.get("metaMachines"), "metaMachines"),
        ),
    )
    add(
        "Locations",
        _table(
            "",
            [
                ("Date/Time", "dateTime"),
                ("Page Name", lambda r: as_text(r.get("pageName")) or as_text(r.get("label"))),
                ("Source", lambda r: as_text(r.get("sourceLabel")) or as_text(r.get("sourceType"))),
                ("Rating", "rating"),
                ("Rating Explanation", "ratingExplanation"),
                ("Latitude", "latitude"),
                ("Longitude", "longitude"),
                ("Radius", "radiusMeters"),
            ],
            objects(profile.get("locationRecords"), "locationRecords"),
        ),
    )
    add(
        "Emails",
        _table(
            "",
            [
                ("Date/Time", lambda r: as_text(r.get("dateUtc")) or as_text(r.get("dateRaw"))),
                ("From", "from"),
                ("To", "to"),
                ("Subject", lambda r: as_text(r.get("subject")) or "(No Subject Header)"),
                ("Public IPs", lambda r: lines(r.get("publicIps")) or lines(r.get("allIps"))),
                ("Source", lambda r: as_text(r.get("sourceName")) or as_text(r.get("sourceFile"))),
            ],
            objects(profile.get("emailEvidence"), "emailEvidence"),
        ),
    )
    raw = _object(profile.get("raw"), "raw")
    for key, title in RAW_TABLES:
        table = value_table("", raw.get(key))
        if table is not None:
            add(title, table)
    add(
        "IP Activity",
        _table(
            "",
            [
                (
                    "Time",
                    lambda r: as_text(r.get("dateTime")) or as_text(r.get("firstSeen")) or as_text(r.get("lastSeen")),
                ),
                (
                    "IP:Port",
                    lambda r: as_text(r.get("ip")) + (f":{as_text(r.get('port'))}" if as_text(r.get("port")) else ""),
                ),
                ("Route", "route"),
                ("Status", "status"),
                ("Source", lambda r: " - ".join(texts([r.get("type"), r.get("sourceDetail")]))),
            ],
            objects(profile.get("ipAddresses"), "ipAddresses"),
        ),
    )
    add("Source Returns", _source_returns(profile.get("sourceReturns")))
    return sections


def profile_report(profile: dict, case: CaseFacts, provider_label: str = "") -> Report:
    contact = _object(profile.get("contact"), "contact")
    subtitle = " | ".join(texts([as_text(profile.get("providerLabel")) or provider_label, "Profile report"]))
    return Report(
        title=profile_name(profile),
        subtitle=subtitle,
        facts=_header(profile, case, provider_label, contact),
        sections=_sections(profile, contact),
    )


def case_profiles(document: dict) -> list[tuple[dict, str]]:
    """Each profile of the case document with its provider's label, in case order."""
    found = []
    for provider in objects(document.get("providers"), "providers"):
        label = as_text(provider.get("displayName")) or as_text(provider.get("key"))
        found += [(profile, label) for profile in objects(provider.get("profiles"), "a provider's profiles")]
    return found
