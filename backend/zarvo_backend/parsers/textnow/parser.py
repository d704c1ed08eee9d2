"""One TextNow production read into one account: each table's kind found from
its header words, the subscriber tables first (they say whose numbers the
records are), then the calls, messages and IP logs. Times keep the text as
written (`raw_time`) beside the time placed in UTC where its zone is stated."""

from __future__ import annotations

from pathlib import Path
from typing import Any

from ... import timeutil
from ...inputs import Entry
from ...profile import ProfileWriter, digest, meaningful, phone_form, snake
from ...stores import source_label
from .. import AccountReader, UnitOutcome
from ..columns import Columns, header_name, table_rows_of
from ...profile import split_ip_port

STAGE = "Reading TextNow records"

_TIME = (
    "time",
    "timestamp",
    "date",
    "datetime",
    "datetimeutc",
    "timeutc",
    "dateutc",
    "createdat",
    "created",
    "sent",
    "senttime",
    "messagetime",
    "messagedate",
    "calldate",
    "calltime",
    "eventtime",
)
_FROM = ("from", "fromnumber", "caller", "callingnumber", "sender", "source", "originator")
_TO = ("to", "tonumber", "callee", "callednumber", "recipient", "receiver", "destination")
_DIRECTION = ("direction", "calldirection", "messagedirection", "inboundoutbound")
_NUMBER = ("textnownumber", "phonenumber", "number", "tnnumber", "phone", "assignednumber")
SPELLINGS: dict[str, dict[str, tuple[str, ...]]] = {
    "subscriber": {
        "username": ("username", "textnowusername", "user", "accountname", "login"),
        "email": ("email", "emailaddress", "useremail"),
        "number": _NUMBER,
        "phone_ownership_from": (
            "phoneownershipfrom",
            "ownershipfrom",
            "phoneownershipstart",
            "ownershipstart",
            "numberassignedfrom",
            "assignedfrom",
            "phoneassigned",
        ),
        "phone_ownership_to": (
            "phoneownershipto",
            "ownershipto",
            "phoneownershipend",
            "ownershipend",
            "numberassignedto",
            "assignedto",
            "phonereleased",
        ),
        "registration_date": (
            "registrationdate",
            "registered",
            "registeredon",
            "signupdate",
            "accountcreated",
            "createddate",
            "created",
        ),
        "first_name": ("firstname",),
        "last_name": ("lastname",),
        "name": ("name", "fullname"),
    },
    "calls": {
        "start_time": ("starttime", "callstart", "callstarttime", "start", *_TIME),
        "end_time": ("endtime", "callend", "callendtime", "end"),
        "from": _FROM,
        "to": _TO,
        "direction": _DIRECTION,
        "duration": ("duration", "callduration", "durationseconds", "durationsec", "seconds"),
        "type": ("calltype", "type"),
        "status": ("status", "callstatus", "result"),
    },
    "messages": {
        "time": _TIME,
        "start_time": ("starttime",),
        "end_time": ("endtime",),
        "from": _FROM,
        "to": _TO,
        "direction": _DIRECTION,
        "body": ("body", "message", "messagebody", "messagetext", "text", "content", "messagecontent"),
        "type": ("messagetype", "type"),
        "deleted": ("deleted", "isdeleted"),
    },
    "ip_logs": {
        "ip": ("ip", "ipaddress", "clientip", "sourceip"),
        "port": ("port", "sourceport", "clientport"),
        "time": ("logintime", *_TIME),
        "first_seen": ("firstseen", "firstused", "firstseenat"),
        "last_seen": ("lastseen", "lastused", "lastseenat"),
        "source": ("event", "action", "activity", "type", "source"),
    },
}
_KIND_WORDS = (
    ("ip_logs", set(SPELLINGS["ip_logs"]["ip"])),
    (
        "calls",
        {
            "duration",
            "callduration",
            "durationseconds",
            "calltype",
            "callstart",
            "callstarttime",
            "callstatus",
            "calldirection",
        },
    ),
    ("messages", set(SPELLINGS["messages"]["body"]) | {"messagetype", "messagedirection"}),
    (
        "subscriber",
        {
            name
            for column in ("username", "email", "phone_ownership_from", "phone_ownership_to", "registration_date")
            for name in SPELLINGS["subscriber"][column]
        },
    ),
)
ORDER = {"subscriber": 0, "calls": 1, "messages": 2, "ip_logs": 3}


def kind_of_header(header: list[str]) -> str:
    """Which of the production's tables a header row opens, by its words; "" for none."""
    names = {header_name(cell) for cell in header if cell}
    for kind, words in _KIND_WORDS:
        if names & words and (kind != "calls" or names & (set(_FROM) | set(_TO))):
            return kind
    return ""


def outgoing(direction: str) -> bool | None:
    value = direction.strip().lower()
    if any(word in value for word in ("out", "sent", "from self")):
        return True
    if any(word in value for word in ("in", "receiv")):
        return False
    return None


class TextNowAccount(ProfileWriter):
    def __init__(self, store_root: Path, name_hint: str):
        super().__init__(store_root, "textnow", f"textnow-{snake(name_hint)[:24]}", f"textnow:{name_hint}")
        self.numbers: list[str] = []
        self.usernames: list[str] = []
        self.subscriber: dict[str, str] = {}
        self.subscriber_rows: list[dict[str, Any]] = []

    def add_number(self, text: str, source: str) -> None:
        number = phone_form(text)
        if number and number not in self.numbers:
            self.numbers.append(number)
        if number:
            self.add_value("phones", number, source)

    def finish(self) -> dict[str, Any]:
        entry: dict[str, Any] = {
            "provider": "textnow",
            "profile_id": (self.usernames or self.numbers or ["unknown"])[0],
        }
        self.finish_entry(
            entry,
            message_store="communication_message_store",
            message_sample="communication_messages",
            media_sample="media_index",
        )
        entry.update(
            {
                "textnow_numbers": self.numbers,
                "textnow_usernames": self.usernames,
                "textnow_subscriber": self.subscriber,
                "textnow_subscriber_records": self.subscriber_rows,
                "phones": self.values["phones"],
                "emails": self.values["emails"],
                "names": self.values["names"],
                "display_name": (self.usernames or self.numbers or [""])[0],
            }
        )
        for key in ("textnow_calls", "textnow_messages", "textnow_ip_logs"):
            entry.setdefault(key, [])
        if self.subscriber.get("registration_date"):
            entry["registration_date"] = self.subscriber["registration_date"]
        return entry


class ProductionReader(AccountReader):
    account_class, provider, stage = TextNowAccount, "textnow", STAGE

    def run(self, kinds: dict[int, str]) -> UnitOutcome:
        """`kinds` is each file's table kind as its first rows showed it."""
        return self.read_all(lambda e: (ORDER.get(kinds.get(id(e), ""), 9), e.name.lower()), self._table)

    def _table(self, entry: Entry) -> None:
        columns: dict[tuple[str, ...], tuple[str, Columns]] = {}
        for sheet, item in table_rows_of(entry):
            key = tuple(item.header)
            known = columns.get(key)
            if known is None:
                kind = kind_of_header(item.header)
                known = columns[key] = (kind, Columns(item.header, SPELLINGS.get(kind, {})))
            kind, mapping = known
            if not kind:
                continue
            row, raw = mapping.split(item.values)
            if not row:
                continue
            place = {
                "source": source_label(sheet or kind.replace("_", " ").title(), entry.base_name),
                "source_file": entry.base_name,
                "source_row": item.line,
                "raw_fields": raw,
            }
            getattr(self, f"_{kind}")(row, mapping, place)

    # -- the tables ---------------------------------------------------------------
    def _subscriber(self, row: dict[str, Any], mapping: Columns, place: dict[str, Any]) -> None:
        account = self.account
        source = place["source"]
        if row.get("number"):
            account.add_number(row["number"], source)
        username = row.get("username", "")
        if meaningful(username) and username not in account.usernames:
            account.usernames.append(username)
            account.add_value("usernames", username, source)
        if row.get("email"):
            account.add_value("emails", row["email"], source)
        name = row.get("name") or " ".join(p for p in (row.get("first_name", ""), row.get("last_name", "")) if p)
        if name:
            account.add_value("names", name, source)
        for column in ("phone_ownership_from", "phone_ownership_to", "registration_date"):
            if row.get(column) and meaningful(row[column]):
                mapping.placed(row, column)
                account.subscriber.setdefault(column, row[column])
        account.subscriber_rows.append({**row, **place})

    def _parties(self, row: dict[str, Any]) -> None:
        for side in ("from", "to"):
            number = phone_form(row.get(side, ""))
            if number:
                row[side] = number

    def _timed(self, row: dict[str, Any], first: str, mapping: Columns) -> Any:
        row["raw_time"] = row.get(first, "")
        moment = mapping.placed(row, first)
        row["time"] = row[first]
        for column in ("start_time", "end_time"):
            if column != first and row.get(column):
                mapping.placed(row, column)
        row.setdefault("start_time", row["time"])
        row.setdefault("end_time", "")
        return moment

    def _direction(self, row: dict[str, Any]) -> str:
        said = outgoing(row.get("direction", ""))
        own = set(self.account.numbers)
        if said is None and own:
            if row.get("from") in own and row.get("to") not in own:
                said = True
            elif row.get("to") in own:
                said = False
        return "" if said is None else ("outgoing" if said else "incoming")

    def _communication(self, row: dict[str, Any], place: dict[str, Any], moment, kind: str) -> None:
        account = self.account
        field = f"textnow_{kind}"
        identity = digest(place["source_file"], str(place["source_row"]))
        account.list_field(field).add({**row, **place}, identity=identity, sort_key=timeutil.sort_key(moment))
        direction = self._direction(row)
        own = set(account.numbers)
        other = next((party for party in (row.get("from", ""), row.get("to", "")) if party and party not in own), "")
        if kind == "calls":
            duration = row.get("duration", "")
            minutes, seconds = divmod(int(duration) if duration.isdigit() else 0, 60)
            body = (
                f"Outgoing call to {other}" if direction == "outgoing" else f"Incoming call from {other}"
            ) + f" (Duration: {minutes}:{seconds:02d})"
        else:
            body = row.get("body", "")
        payload: dict[str, Any] = {
            "id": f"textnow:{kind}:{identity}",
            "message_id": f"textnow:{kind}:{identity}",
            "platform": "TextNow",
            "thread_id": f"textnow:{other}" if other else "textnow",
            "thread_name": other,
            "author": row.get("from", ""),
            "sent": row["time"],
            "sent_raw": row["raw_time"],
            "body": body,
            "artifact_type": "call" if kind == "calls" else "message",
            "category": "Calls" if kind == "calls" else "Messages",
            "source_section": place["source"].rsplit(" (", 1)[0],
            "participants": [p for p in (row.get("from", ""), row.get("to", "")) if p],
            "content_missing": kind == "messages" and not body,
            "raw_fields": place["raw_fields"],
            "evidence_sources": [place["source"]],
        }
        if kind == "calls":
            payload["duration"] = row.get("duration", "0") or "0"
        if direction:
            payload["direction"] = direction
        if row.get("timestamp_issues"):
            payload["timestamp_issues"] = row["timestamp_issues"]
        account.add_message(payload)

    def _calls(self, row: dict[str, Any], mapping: Columns, place: dict[str, Any]) -> None:
        moment = self._timed(row, "start_time", mapping)
        self._parties(row)
        self._communication(row, place, moment, "calls")

    def _messages(self, row: dict[str, Any], mapping: Columns, place: dict[str, Any]) -> None:
        moment = self._timed(row, "time", mapping)
        self._parties(row)
        self._communication(row, place, moment, "messages")

    def _ip_logs(self, row: dict[str, Any], mapping: Columns, place: dict[str, Any]) -> None:
        ip, port = split_ip_port(row.get("ip", ""))
        if not ip or not meaningful(ip):
            return
        row["ip"] = ip
        if port and not row.get("port"):
            row["port"] = port
        raw_time = row.get("time", "") or row.get("first_seen", "")
        row["raw_time"] = raw_time
        moment = None
        if row.get("time"):
            moment = mapping.placed(row, "time")
        for column in ("first_seen", "last_seen"):
            if row.get(column):
                found = mapping.placed(row, column)
                moment = moment or found
        row.setdefault("time", row.get("first_seen", ""))
        row.setdefault("source", "IP Logs")
        self.account.list_field("textnow_ip_logs").add(
            {
                **row,
                "source_file": place["source_file"],
                "source_row": place["source_row"],
                "raw_fields": place["raw_fields"],
            },
            identity=digest(place["source_file"], str(place["source_row"])),
            sort_key=timeutil.sort_key(moment),
        )
