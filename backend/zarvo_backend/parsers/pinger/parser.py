"""One Pinger production read into one account: the subscriber letter first
(it says whose number the records are), then the call and message logs, the
message contents joined to their log rows, and the IP logs. A production
without its letter is the number its workbooks name, or else the number on
the account's side of its calls and messages."""

from __future__ import annotations

import re
from collections import Counter
from pathlib import Path
from typing import Any

from ... import timeutil
from ...events import Progress
from ...inputs import Entry
from ...profile import ProfileWriter, digest, list_record_text, meaningful, phone_form, snake
from ...stores import message_row, source_label
from .. import AccountReader, UnitOutcome
from ..reading import BuiltApart
from ..columns import Columns, header_name, squash, table_rows_of
from ...profile import split_ip_port
from .letter import APPLICATIONS, letter_lines, read_letter

STAGE = "Reading Pinger records"

_TIME = (
    "time",
    "timestamp",
    "date",
    "datetime",
    "sent",
    "senttime",
    "messagetime",
    "messagedate",
    "messagedatetime",
    "createdat",
    "created",
    "eventtime",
    "logtime",
)
_FROM = ("from", "fromnumber", "caller", "callingnumber", "sender", "source", "originator", "fromphone")
_TO = ("to", "tonumber", "callee", "callednumber", "recipient", "receiver", "destination", "tophone")
_DIRECTION = ("direction", "calldirection", "messagedirection", "inboundoutbound")
SPELLINGS: dict[str, dict[str, tuple[str, ...]]] = {
    "calls": {
        "start_time": ("starttime", "callstart", "callstarttime", "start", "startdatetime", "startdate", *_TIME),
        "end_time": ("endtime", "callend", "callendtime", "end", "enddatetime", "enddate"),
        "from": _FROM,
        "to": _TO,
        "direction": _DIRECTION,
        "duration": ("duration", "callduration", "durationseconds", "durationsec", "seconds"),
    },
    "messages": {
        "message_id": ("messageid", "msgid", "id"),
        "time": _TIME,
        "from": _FROM,
        "to": _TO,
        "direction": _DIRECTION,
        "body": ("body", "message", "messagebody", "messagetext", "text", "content", "messagecontent"),
    },
    "ip_logs": {
        "ip": ("ip", "ipaddress", "clientip", "sourceip"),
        "port": ("port", "sourceport", "clientport"),
        "time": _TIME,
        "action": ("action", "event", "activity", "type"),
    },
}
# The production's workbooks by the end of their name (squashed, without the extension).
NAME_KINDS = (("iplogs", "ip_logs"), ("cdr", "calls"), ("dml", "messages"), ("mc", "contents"))
# A ten-digit number as a workbook's name or title writes it ("5550100300 CDR",
# "Call Detail Records for (555) 010-0300"); shorter runs are the production's
# reference numbers.
_NAMED_NUMBER = re.compile(r"(?<![\d+])(?:\+?1[\s.-]?)?\(?\d{3}\)?[\s.-]?\d{3}[\s.-]?\d{4}(?!\d)")


def kind_of_header(header: list[str]) -> str:
    """Which of the production's tables a header row opens, by its words; "" for none."""
    names = {header_name(cell) for cell in header if cell}
    if names & set(SPELLINGS["ip_logs"]["ip"]):
        return "ip_logs"
    has_parties = bool(names & set(_FROM)) or bool(names & set(_TO))
    if not has_parties:
        return ""
    if names & set(SPELLINGS["calls"]["duration"]) or names & {"starttime", "callstart", "callstarttime"}:
        return "calls"
    if names & set(SPELLINGS["messages"]["body"]):
        return "contents"
    if names & set(_TIME):
        return "messages"
    return ""


def kind_of_name(base_name: str) -> str:
    stem = squash(base_name.rsplit(".", 1)[0])
    return next((kind for suffix, kind in NAME_KINDS if stem.endswith(suffix)), "")


def direction_word(text: str) -> str:
    """ "outgoing" or "incoming" from a direction cell, "" when it says neither."""
    value = text.strip().lower()
    if any(word in value for word in ("out", "sent", "mo")) or value == "o":
        return "outgoing"
    if any(word in value for word in ("in", "receiv", "mt")) or value == "i":
        return "incoming"
    return ""


def _direction(row: dict[str, Any], own: str) -> str:
    said = direction_word(row.get("direction", ""))
    if said:
        return said
    if own and row.get("from") == own:
        return "outgoing"
    if own and row.get("to") == own:
        return "incoming"
    return ""


def build_messages(_context: None, items: list[tuple]) -> list[tuple]:
    """Each message's `pinger_messages` record (as the list takes it, with its
    identity and sort key) and its message store row with its evidence source,
    built apart from the workbook's reading (in a worker process, or in the
    parse's own); each item is the message, the account's number and its
    application when the message was read."""
    built = []
    for message, own, application in items:
        message = dict(message)
        moment = message.pop("moment")
        record_identity = digest(message["source_file"], str(message["source_row"]))
        direction = _direction(message, own)
        other = next((party for party in (message["from"], message["to"]) if party and party != own), "")
        body = message["body"]
        identity = message.get("message_id") or record_identity
        payload: dict[str, Any] = {
            "id": f"pinger:{identity}",
            "message_id": f"pinger:{identity}",
            "platform": application or "Pinger",
            "thread_id": f"pinger:{other}" if other else "pinger",
            "thread_name": other,
            "author": message["from"],
            "sent": message["time"],
            "body": body,
            "artifact_type": "message",
            "category": "Messages",
            "source_section": message["source"].rsplit(" (", 1)[0],
            "participants": [p for p in (message["from"], message["to"]) if p],
            "content_missing": not body,
            "raw_fields": message["raw_fields"],
            "evidence_sources": [message["source"]],
        }
        if direction:
            payload["direction"] = direction
        if message.get("timestamp_issues"):
            payload["timestamp_issues"] = message["timestamp_issues"]
        built.append(
            (
                list_record_text("pinger_messages", message),
                record_identity,
                timeutil.sort_key(moment),
                message_row(payload),
                message["source"],
            )
        )
    return built


class PingerAccount(ProfileWriter):
    def __init__(self, store_root: Path, name_hint: str):
        super().__init__(store_root, "pinger", f"pinger-{snake(name_hint)[:24]}", f"pinger:{name_hint}")
        self.numbers: list[str] = []
        self.usernames: list[str] = []
        self.account_ids: list[str] = []
        self.application = ""
        self.subscriber: dict[str, Any] = {}

    def add_number(self, text: str, source: str) -> str:
        number = phone_form(text)
        if number:
            if number not in self.numbers:
                self.numbers.append(number)
            self.add_value("phones", number, source)
        return number

    def own(self, number: str) -> bool:
        return bool(number) and number in self.numbers[:1]

    def finish(self) -> dict[str, Any]:
        entry: dict[str, Any] = {
            "provider": "pinger",
            "profile_id": (self.numbers or self.account_ids or self.usernames or ["unknown"])[0],
        }
        self.finish_entry(
            entry,
            message_store="communication_message_store",
            message_sample="communication_messages",
            media_sample="media_index",
        )
        entry.update(
            {
                "pinger_numbers": self.numbers,
                "pinger_usernames": self.usernames,
                "pinger_account_ids": self.account_ids,
                "pinger_application": self.application,
                "pinger_subscriber": self.subscriber,
                "phones": self.values["phones"],
                "emails": self.values["emails"],
                "names": self.values["names"],
                "display_name": (self.usernames or self.numbers or [""])[0],
            }
        )
        for key in ("pinger_calls", "pinger_messages"):
            entry.setdefault(key, [])
        return entry


class ProductionReader(AccountReader):
    account_class, provider, stage = PingerAccount, "pinger", STAGE

    def __init__(self, entries: list[Entry], store_root, progress: Progress, name_hint: str):
        super().__init__(entries, store_root, progress, name_hint)
        self._contents: dict[str, dict[str, Any]] = {}
        # Without a letter: the numbers the workbooks name, and how often each
        # number stands on the account's side of a row with a direction.
        self._named: list[str] = []
        self._own_side: Counter[str] = Counter()
        self._built: BuiltApart | None = None  # the messages' rows, built while a workbook is read

    def _order(self, entry: Entry) -> tuple[int, str]:
        # The letter, then the calls, whose directions name the account's number
        # when no letter does, before the messages that need it for their threads.
        if entry.extension == "docx":
            return 0, entry.name.lower()
        rank = {"calls": 1, "contents": 2, "messages": 3, "ip_logs": 4}.get(kind_of_name(entry.base_name), 5)
        return rank, entry.name.lower()

    def run(self) -> UnitOutcome:
        return self.read_all(self._order, self._file, self._add_unnamed_contents)

    def _add_unnamed_contents(self) -> None:
        # Contents that no log row named are messages still.
        with self._building(0) as self._built:
            for message in self._contents.values():
                self._add_message(message)

    def _file(self, entry: Entry) -> None:
        if entry.extension == "docx":
            with entry.open() as stream:
                self._letter(entry, letter_lines(stream))
        else:
            self._table(entry)

    # -- the letter ---------------------------------------------------------------
    def _letter(self, entry: Entry, lines: list[str]) -> None:
        account = self.account
        facts = read_letter(lines)
        source = source_label("Subscriber Letter", entry.base_name)
        for text in facts["numbers"]:
            account.add_number(text, source)
        for text in facts["usernames"]:
            if meaningful(text) and text not in account.usernames:
                account.usernames.append(text)
                account.add_value("usernames", text, source)
        for text in facts["account_ids"]:
            if meaningful(text) and text not in account.account_ids:
                account.account_ids.append(text)
        for text in facts["emails"]:
            account.add_value("emails", text, source)
        subscriber = dict(facts["subscriber"])
        for key in ("number_assigned_from", "number_assigned_to", "created", "registration_ip_time"):
            if key in subscriber:
                subscriber[key] = timeutil.normalised(subscriber[key])[0]
        application = subscriber.get("application", "")
        if not application:
            text = " ".join(lines).lower()
            application = next((name.capitalize() for name in APPLICATIONS if name in text), "")
            if application:
                subscriber["application"] = application
        account.application = account.application or application
        subscriber["other"] = facts["other"]
        account.subscriber = {**subscriber, **{k: v for k, v in account.subscriber.items() if v}}
        if subscriber.get("registered_phone"):
            account.add_value(
                "phones",
                phone_form(subscriber["registered_phone"]) or subscriber["registered_phone"],
                source,
                "registered phone",
            )
        address = subscriber.get("registration_ip", "")
        if address:
            ip, port = split_ip_port(address)
            members, moment = timeutil.row_time(subscriber.get("registration_ip_time", ""))
            row = {
                "ip": ip,
                "time": members["time"],
                "type": "Registration IP",
                "source": "Registration IP",
                "source_detail": entry.base_name,
                "platform": "Pinger",
                **{k: v for k, v in members.items() if k != "time"},
            }
            if port:
                row["port"] = port
            account.add_ip_log(
                row, kind="registration", source="Registration IP", source_detail=entry.base_name, moment=moment
            )

    # -- the tables ---------------------------------------------------------------
    def _table(self, entry: Entry) -> None:
        columns: dict[tuple[str, ...], tuple[str, Columns]] = {}
        self._name_numbers(entry.base_name.rsplit(".", 1)[0])
        titles: set[str] = set()
        source = ""
        with self._building(entry.size) as self._built:
            for sheet, item in table_rows_of(entry):
                if item.title not in titles:
                    titles.add(item.title)
                    self._name_numbers(item.title)
                key = tuple(item.header)
                known = columns.get(key)
                if known is None:
                    kind = kind_of_header(item.header) or kind_of_name(entry.base_name)
                    spellings = SPELLINGS["messages" if kind == "contents" else kind] if kind else {}
                    known = columns[key] = (kind, Columns(item.header, spellings))
                kind, mapping = known
                if not kind:
                    continue
                row, raw = mapping.split(item.values)
                if not row:
                    continue
                source = source_label(item.title or sheet or kind, entry.base_name)
                place = {"source": source, "source_file": entry.base_name, "source_row": item.line}
                if kind == "calls":
                    self._call(row, raw, mapping, place)
                elif kind == "ip_logs":
                    self._ip(row, raw, mapping, place, entry)
                else:
                    self._message_row(kind, row, raw, mapping, place)
        if source:
            self._settle_number(source)

    def _name_numbers(self, text: str) -> None:
        if not self.account.numbers:
            for found in _NAMED_NUMBER.findall(text):
                number = phone_form(found)
                if number not in self._named:
                    self._named.append(number)

    def _vote(self, row: dict[str, Any]) -> None:
        """Counts the party on the account's side of a row whose direction is written."""
        if self.account.numbers:
            return
        side = {"outgoing": "from", "incoming": "to"}.get(direction_word(row.get("direction", "")))
        if side and row.get(side):
            self._own_side[row[side]] += 1

    def _settle_number(self, source: str) -> None:
        """With no letter, the account is the number the first workbook that
        tells one names, else the one its rows most often put on its side."""
        if self.account.numbers:
            return
        voted = self._own_side.most_common(1)
        number = self._named[0] if self._named else voted[0][0] if voted else ""
        if number:
            self.account.add_number(number, source)

    def _parties(self, row: dict[str, Any]) -> None:
        for side in ("from", "to"):
            number = phone_form(row.get(side, ""))
            if number:
                row[side] = number

    def _call(self, row: dict[str, Any], raw: dict[str, str], mapping: Columns, place: dict[str, Any]) -> None:
        moment = mapping.placed(row, "start_time")
        if "end_time" in row:
            mapping.placed(row, "end_time")
        self._parties(row)
        self._vote(row)
        call = {
            "start_time": row.get("start_time", ""),
            "end_time": row.get("end_time", ""),
            "from": row.get("from", ""),
            "to": row.get("to", ""),
            "direction": row.get("direction", ""),
            "duration": row.get("duration", ""),
            **{k: v for k, v in row.items() if k == "timestamp_issues"},
            "raw_fields": raw,
            **place,
        }
        self.account.list_field("pinger_calls").add(
            call, identity=digest(place["source_file"], str(place["source_row"])), sort_key=timeutil.sort_key(moment)
        )

    def _message_key(self, row: dict[str, Any]) -> str:
        return row.get("message_id") or digest(row.get("time", ""), row.get("from", ""), row.get("to", ""))

    def _message_row(
        self, kind: str, row: dict[str, Any], raw: dict[str, str], mapping: Columns, place: dict[str, Any]
    ) -> None:
        moment = mapping.placed(row, "time")
        self._parties(row)
        self._vote(row)
        message = {
            "time": row.get("time", ""),
            "from": row.get("from", ""),
            "to": row.get("to", ""),
            "direction": row.get("direction", ""),
            "body": row.get("body", ""),
            "moment": moment,
            "raw_fields": raw,
            **{k: v for k, v in row.items() if k in ("message_id", "timestamp_issues")},
            **place,
        }
        key = self._message_key(row)
        if kind == "contents":
            self._contents[key] = message
            return
        content = self._contents.pop(key, None)
        if content is not None:
            message["body"] = message["body"] or content["body"]
            message["content_source"] = content["source"]
        self._add_message(message)

    def _add_message(self, message: dict[str, Any]) -> None:
        """The message's record and row are built by `build_messages`, with
        the account's number and application as they are now."""
        account = self.account
        self._built.add((message, account.numbers[0] if account.numbers else "", account.application), None)

    def _take_messages(self, built: list[tuple], _tag: None) -> None:
        messages = self.account.list_field("pinger_messages")
        for record_text, identity, sort_key, row, source in built:
            messages.add_text(record_text, identity=identity, sort_key=sort_key)
            self.account.add_message_rows((row,), source, [source])

    def _building(self, size: int) -> BuiltApart:
        return BuiltApart(
            build_messages,
            None,
            self._take_messages,
            size=size,
            messages=True,
            warn=lambda words: self.outcome.warnings.append(f"Pinger messages: {words}"),
        )

    def _ip(
        self, row: dict[str, Any], raw: dict[str, str], mapping: Columns, place: dict[str, Any], entry: Entry
    ) -> None:
        ip, port = split_ip_port(row.get("ip", ""))
        if not ip or not meaningful(ip):
            return
        moment = mapping.placed(row, "time")
        log = {
            "ip": ip,
            "time": row.get("time", ""),
            "type": "IP Logs",
            "source": "IP Logs",
            "source_detail": entry.base_name,
            "platform": "Pinger",
            "raw_fields": raw,
            **{k: v for k, v in row.items() if k in ("action", "timestamp_issues")},
        }
        port = row.get("port") or port
        if port:
            log["port"] = port
        self.account.add_ip_log(log, kind="activity", source="IP Logs", source_detail=entry.base_name, moment=moment)
