"""A USPS parcel-tracking report read into one profile entry.

The report (a workbook or CSVs) lists every time a package going to the
searched address was tracked, in Central time, with who tracked it and from
which IP address; a second table may describe those addresses (network,
place, district court, anonymity flags). The search notes beside it (text,
PDF or Word, or the report's own title block) give the address, the search
runs and the notice of the return as "Label: value" lines.
"""

from __future__ import annotations

from typing import Any
from zoneinfo import ZoneInfo

from ... import timeutil
from ...events import Progress
from ...inputs import Entry
from ...profile import ProfileWriter, meaningful, phone_form, snake
from .. import UnitOutcome, read_each
from ..columns import Columns, header_name, squash, table_rows_of
from ..notes import NOTE_EXTENSIONS, labelled, text_pages

STAGE = "Reading the USPS parcel-tracking report"
CENTRAL = ZoneInfo("America/Chicago")
_TIME = (
    "datetimecentral",
    "datetimecst",
    "datetimect",
    "datetime",
    "timestamp",
    "eventdatetime",
    "requestdatetime",
    "trackingdatetime",
    "searchdatetime",
    "date",
    "time",
)
_TRACKING = ("trackingnumber", "trackingno", "tracking", "labelnumber", "trackingid", "trackingnum")
EVENT_SPELLINGS: dict[str, tuple[str, ...]] = {
    "date_time_central": _TIME,
    "tracking_number": _TRACKING,
    "requester": (
        "requester",
        "requestor",
        "requesteremail",
        "requestoremail",
        "requesterphone",
        "trackedby",
        "requestedby",
        "email",
        "emailaddress",
        "phone",
    ),
    "user_id": ("userid", "uspsuserid", "customerregid", "custregid", "regid", "customerid"),
    "ip": ("ip", "ipaddress", "requesterip", "sourceip", "clientip"),
    "isp": ("isp", "ispname", "organization", "org"),
    "connection_type": ("connectiontype", "connection"),
    "vpn_tor": ("vpntor", "vpnortor", "vpn", "anonymizer"),
    "geo_city_state": ("geocitystate", "citystate", "geolocation", "geocity", "city"),
    "geo_zip": ("geozip", "zip", "zipcode", "postalcode"),
    "geo_plus4": ("geoplus4", "plus4", "zip4", "zipplus4", "geozip4"),
    "source_id": ("sourceid", "source", "via", "channel"),
    "transaction_type": ("transactiontype", "transaction", "requesttype", "eventtype"),
}
FLAGS = ("anonymous", "anon_vpn", "tor_exit_node", "public_proxy", "residential_proxy", "hosting_provider")
IP_SPELLINGS: dict[str, tuple[str, ...]] = {
    "ip": ("ip", "ipaddress"),
    "isp": ("isp", "ispname"),
    "org": ("org", "organization"),
    "as_org": ("asorg", "asorganization", "asname", "asnorganization"),
    "asn": ("asn", "asnumber", "autonomoussystemnumber"),
    "city": ("city",),
    "region": ("region", "state", "subdivision"),
    "postal_code": ("postalcode", "zip", "zipcode"),
    "country": ("country", "countrycode"),
    "district_court": ("districtcourt", "federaldistrictcourt", "judicialdistrict", "usdistrictcourt"),
    "connection_type": ("connectiontype", "connection"),
    "anonymous": ("anonymous", "isanonymous"),
    "anon_vpn": ("anonvpn", "anonymousvpn", "isanonymousvpn", "vpn"),
    "tor_exit_node": ("torexitnode", "istorexitnode", "tor"),
    "public_proxy": ("publicproxy", "ispublicproxy"),
    "residential_proxy": ("residentialproxy", "isresidentialproxy"),
    "hosting_provider": ("hostingprovider", "ishostingprovider", "hosting"),
    "latitude": ("latitude", "lat"),
    "longitude": ("longitude", "lon", "lng"),
    "accuracy_km": ("accuracykm", "accuracyradiuskm", "accuracyradius", "accuracy"),
}
_ADDRESS = frozenset(
    {"address", "deliveryaddress", "destinationaddress", "searchedaddress", "searchaddress", "targetaddress"}
)
_RUN = frozenset({"searched", "search", "searchrun", "run", "searchdate", "searchperiod", "daterange"})
_NOTICE = frozenset({"notice", "note", "notes", "disclaimer"})
_TRUE = frozenset({"true", "yes", "y", "1"})
_FALSE = frozenset({"false", "no", "n", "0"})


def kind_of_header(cells: list[str]) -> str:
    """ "events" or "ip_details" for a header row of the report's tables, else ""."""
    names = {header_name(cell) for cell in cells}
    if (
        names & set(_TRACKING)
        and names & set(_TIME)
        and names & set(EVENT_SPELLINGS["requester"] + EVENT_SPELLINGS["user_id"] + EVENT_SPELLINGS["ip"])
    ):
        return "events"
    if names & set(IP_SPELLINGS["ip"]) and names & set(IP_SPELLINGS["district_court"] + IP_SPELLINGS["tor_exit_node"]):
        return "ip_details"
    return ""


def is_header(cells: list[str]) -> bool:
    return bool(kind_of_header(cells))


def central_to_utc(text: str) -> tuple[str, list[str]]:
    """A Central-time text as RFC 3339 UTC, and why it is in doubt."""
    value = text.strip()
    moment = timeutil.parse_time(value)
    if moment is not None:
        return timeutil.iso_utc(moment), []
    wall = timeutil.wall_clock(value)
    if wall is None:
        return "", [timeutil.NOT_A_TIME] if value else []
    moment, issue = timeutil.from_zone(wall, CENTRAL)
    return timeutil.iso_utc(moment), [issue] if issue else []


def _flag(text: str) -> str:
    lower = text.strip().lower()
    return "true" if lower in _TRUE else "false" if lower in _FALSE else text.strip()


class TrackingReport:
    def __init__(self, entries: list[Entry], store_root, progress: Progress, root: str, name_hint: str):
        self.entries = entries
        self.progress = progress
        self.root = root
        self.writer = ProfileWriter(store_root, "usps", f"usps-{snake(name_hint)[:24]}", f"usps:{name_hint}")
        self.outcome = UnitOutcome(profiles=[])
        self.events: list[dict[str, Any]] = []
        self.ip_details: list[dict[str, Any]] = []
        self.address = ""
        self.searches: list[dict[str, str]] = []
        self.notice: list[str] = []
        self.report_name = ""

    def run(self) -> UnitOutcome:
        try:
            read_each(
                sorted(self.entries, key=lambda e: e.name.lower()),
                lambda entry: self._notes(entry) if entry.extension in NOTE_EXTENSIONS else self._table(entry),
                self.outcome,
                self.progress,
                writer=self.writer,
                provider="usps",
                stage=STAGE,
            )
            self.outcome.profiles.append(self._finish())
            return self.outcome
        except BaseException:
            self.writer.abort()
            raise

    def _facts(self, lines: list[str]) -> bool:
        found = False
        for line in lines:
            pair = labelled(line)
            if pair is None or not pair[1]:
                continue
            key, value = squash(pair[0]), pair[1]
            if key in _ADDRESS:
                self.address = self.address or value
            elif key in _RUN:
                if all(search["run"] != value for search in self.searches):
                    self.searches.append({"run": value})
            elif key in _NOTICE:
                self.notice.append(value)
            else:
                continue
            found = True
        return found

    def _notes(self, entry: Entry) -> bool:
        return self._facts([line for page in text_pages(entry) for line in page])

    def _table(self, entry: Entry) -> bool:
        known: dict[tuple, tuple[str, Columns]] = {}
        read = False
        for sheet, item in table_rows_of(entry, is_header):
            key = (sheet, item.title, tuple(item.header))
            if key not in known:
                kind = kind_of_header(item.header)
                known[key] = (kind, Columns(item.header, EVENT_SPELLINGS if kind == "events" else IP_SPELLINGS))
                self._facts(item.title.split(" / "))
            kind, columns = known[key]
            if not kind:
                continue
            row, _raw = columns.split(item.values)
            if kind == "events":
                if not row.get("tracking_number"):
                    continue
                self._event(row)
            elif row.get("ip"):
                detail = {name: row.get(name, "") for name in IP_SPELLINGS}
                for flag in FLAGS:
                    detail[flag] = _flag(detail[flag])
                self.ip_details.append(detail)
            read = True
        self.report_name = self.report_name or (entry.base_name if read else "")
        return read

    def _event(self, row: dict[str, str]) -> None:
        written = row.get("date_time_central", "")
        utc, issues = central_to_utc(written)
        event = {name: row.get(name, "") for name in EVENT_SPELLINGS}
        event["date_time_utc"] = utc
        if issues:
            event["timestamp_issues"] = issues
        self.events.append(event)

    def _finish(self) -> dict[str, Any]:
        numbers: dict[str, dict[str, Any]] = {}
        user_ids: list[str] = []
        emails: list[str] = []
        phones: list[str] = []
        for event in self.events:
            number = numbers.setdefault(
                event["tracking_number"],
                {
                    "tracking_number": event["tracking_number"],
                    "lookups": 0,
                    "first": "",
                    "last": "",
                    "requesters": [],
                    "user_ids": [],
                },
            )
            number["lookups"] += 1
            when = event["date_time_utc"]
            if when and (not number["first"] or when < number["first"]):
                number["first"] = when
            if when and (not number["last"] or when > number["last"]):
                number["last"] = when
            requester, user_id = event["requester"], event["user_id"]
            if meaningful(requester) and requester not in number["requesters"]:
                number["requesters"].append(requester)
            if meaningful(user_id):
                if user_id not in number["user_ids"]:
                    number["user_ids"].append(user_id)
                if user_id not in user_ids:
                    user_ids.append(user_id)
            if "@" in requester:
                if requester.lower() not in (email.lower() for email in emails):
                    emails.append(requester)
            elif len(phone_form(requester)) >= 11 and phone_form(requester) not in phones:
                phones.append(phone_form(requester))
        profile_id = self.address or self.report_name or "unknown"
        entry: dict[str, Any] = {
            "provider": "usps",
            "profile_id": profile_id,
            "display_name": self.address or profile_id,
            "usps_address": self.address,
            "usps_user_ids": user_ids,
            "usps_tracking_numbers": list(numbers.values()),
            "usps_requester_emails": emails,
            "usps_requester_phones": phones,
            "usps_events": self.events,
            "usps_ip_details": self.ip_details,
            "usps_searches": self.searches,
            "usps_notice": " ".join(self.notice),
        }
        return self.writer.finish_entry(
            entry,
            message_store="communication_message_store",
            message_sample="communication_messages",
            media_sample="media_index",
        )
