"""Reading a Microsoft return: the subscriber report's tables (the account's
facts as a header row over its values, or as label and value side by side,
and its sign-in rows), then each header-only message into the account's
e-mail store."""

from __future__ import annotations

import email.policy
import re
import sqlite3
from datetime import datetime
from email.parser import BytesHeaderParser
from pathlib import Path
from typing import Any

from ... import timeutil
from ...events import Progress
from ...inputs import Entry, error_text
from ...mailheaders import header, header_facts
from ...profile import ProfileWriter, digest, meaningful, snake
from ...readers.text import utf8_head
from ...stores import StoreError, source_label
from ..columns import Columns, header_name, table_rows_of
from ...profile import split_ip_port
from ..reading import ReturnReader

STAGE = "Reading Microsoft records"
HEADER_SUFFIX = ".eml_hdr.eml"
HEADER_CAP = 1 << 20  # a header-only message larger than this is not one
_FIELD = re.compile(rb"^[A-Za-z0-9-]{1,76}:", re.MULTILINE)

SUBSCRIBER = {
    "puid": ("puid", "memberpuid", "puidhex", "puiddecimal", "puiddec"),
    "sign_in_name": ("signinname", "signin", "membername", "loginname", "accountname", "msaname"),
    "email": ("email", "emailaddress", "alternateemail", "contactemail", "recoveryemail"),
    "alias": ("alias", "aliases", "emailalias", "emailaliases", "accountaliases"),
    "name": ("name", "fullname", "displayname"),
    "first_name": ("firstname", "givenname"),
    "last_name": ("lastname", "surname", "familyname"),
    "country": ("country", "countryregion", "countrycode", "region"),
    "language": ("language", "languagepreference", "preferredlanguage", "locale"),
    "birthdate": ("birthdate", "dateofbirth", "dob", "birthday"),
    "created": ("registrationdate", "accountcreated", "datecreated", "createdate", "created", "registered"),
    "registration_ip": ("registrationip", "registeredfromip", "createdfromip", "signupip"),
}
SIGN_INS = {
    "ip": ("ip", "ipaddress", "clientip", "loginip", "signinip", "sourceip"),
    "time": ("signintime", "logintime", "eventtime", "timestamp", "datetime", "date", "time", "dateutc"),
    "event": ("activity", "event", "action", "type", "result", "status", "signinstatus"),
}
# The report's own words, which no other provider's tables use.
_SUBSCRIBER_WORDS = set(SUBSCRIBER["puid"]) | {"signinname"}
_BIRTHDATE_FORMATS = (
    "%Y-%m-%d",
    "%m/%d/%Y",
    "%Y/%m/%d",
    "%d %B %Y",
    "%d %b %Y",
    "%B %d, %Y",
    "%b %d, %Y",
    "%Y-%m-%dT%H:%M:%S",
    "%Y-%m-%d %H:%M:%S",
    "%m/%d/%Y %H:%M:%S",
    "%m/%d/%Y %I:%M:%S %p",
)


def is_header_message(base: str, head: bytes) -> bool:
    """A "*.eml_hdr.eml" file that opens with header fields."""
    return base.lower().endswith(HEADER_SUFFIX) and _FIELD.match(head.lstrip(b"\r\n")) is not None


def names_subscriber(cells: list[str]) -> bool:
    """Whether a row names the subscriber report's own words (PUID, sign-in name)."""
    return any(header_name(cell) in _SUBSCRIBER_WORDS for cell in cells if cell)


def fact_of(label: str) -> str | None:
    name = header_name(label.rstrip(": "))
    return next((fact for fact, words in SUBSCRIBER.items() if name in words), None)


def birthdate_of(text: str) -> str:
    """The birth date as "YYYY-MM-DD" when the text reads as a date, else ""."""
    value = " ".join(text.split())
    for pattern in _BIRTHDATE_FORMATS:
        try:
            return datetime.strptime(value, pattern).date().isoformat()
        except ValueError:
            continue
    return ""


class MicrosoftAccount(ProfileWriter):
    def __init__(self, store_root: Path, key: str):
        super().__init__(store_root, "microsoft", f"microsoft-{snake(key)[:24]}", f"microsoft:{key}")
        self.facts: dict[str, str] = {}
        self.fact_sources: dict[str, str] = {}  # where each fact was first read
        self.aliases: list[str] = []

    def add_fact(self, fact: str, value: str, source: str) -> None:
        value = value.strip()
        if not meaningful(value):
            return
        if fact == "alias":
            for alias in re.split(r"[;,\n]+", value):
                alias = alias.strip()
                if meaningful(alias) and alias.lower() not in {held.lower() for held in self.aliases}:
                    self.aliases.append(alias)
                if "@" in alias:
                    self.add_value("emails", alias, source, "alias")
            return
        if fact == "email" or (fact == "sign_in_name" and "@" in value):
            self.add_value("emails", value, source, "sign-in name" if fact == "sign_in_name" else "")
        if fact == "name":
            self.add_value("names", value, source)
        if fact == "created":
            value = timeutil.normalised(value)[0]
        self.facts.setdefault(fact, value)
        self.fact_sources.setdefault(fact, source)

    def add_registration(self) -> None:
        """The address the account was registered from, at its registration time."""
        ip, port = split_ip_port(self.facts.get("registration_ip", ""))
        if not meaningful(ip):
            return
        when = self.facts.get("created", "")
        source = self.fact_sources["registration_ip"]
        payload: dict[str, Any] = {
            "ip": ip,
            "time": when,
            "type": "Registration IP",
            "source": "Registration IP",
            "source_detail": source,
            "platform": "Microsoft",
            "evidence_sources": [source],
        }
        if port:
            payload["port"] = port
        self.add_ip_log(
            payload,
            kind="registration",
            source="Registration IP",
            source_detail=source,
            moment=timeutil.parse_time(when),
        )

    def finish(self) -> tuple[dict[str, Any], dict[str, Any] | None]:
        facts = self.facts
        full_name = " ".join(part for part in (facts.get("first_name", ""), facts.get("last_name", "")) if part)
        if full_name:
            self.add_value("names", full_name, "")
        profile_id = facts.get("puid") or facts.get("sign_in_name") or "unknown"
        entry: dict[str, Any] = {
            "provider": "microsoft",
            "services": ["Microsoft"],
            "profile_id": profile_id,
            "key": f"microsoft:{profile_id}",
        }
        group = self.email_group()
        self.finish_entry(
            entry,
            message_store="communication_message_store",
            message_sample="communication_messages",
            media_sample="media_index",
        )
        raw_birthdate = facts.get("birthdate", "")
        entry["microsoft_account"] = {
            "sign_in_name": facts.get("sign_in_name", ""),
            "puid": facts.get("puid", ""),
            "country": facts.get("country", ""),
            "language": facts.get("language", ""),
            "birthdate": birthdate_of(raw_birthdate),
            "birthdate_raw": raw_birthdate,
        }
        entry["microsoft_aliases"] = self.aliases
        if facts.get("created"):
            entry["registration_date"] = facts["created"]
        entry["names"] = self.values["names"]
        entry["emails"] = self.values["emails"]
        entry["phones"] = self.values["phones"]
        entry["display_name"] = facts.get("sign_in_name") or profile_id
        return entry, group


class MicrosoftReturnParser(ReturnReader):
    def __init__(self, entries: list[Entry], root: str, store_root: Path, progress: Progress, scope: str):
        super().__init__(entries, root, progress)
        self.account = MicrosoftAccount(store_root, scope)

    def run(self) -> tuple[list[dict[str, Any]], list[dict[str, Any]]]:
        """(the profile, its e-mail evidence group) of the return, or empty lists."""
        # The report first, then the messages, each group in name order.
        files = sorted(self.entries, key=lambda e: (e.base_name.lower().endswith(HEADER_SUFFIX), e.display))
        try:
            for number, entry in enumerate(files):
                self.progress.report(
                    stage=STAGE,
                    current_path=entry.display,
                    provider="microsoft",
                    artifact=entry.base_name,
                    current=number,
                    total=len(files),
                )
                message = entry.base_name.lower().endswith(HEADER_SUFFIX)
                self._read(entry, self._message if message else self._report)
            if not self.parsed_inputs:
                self.account.abort()
                return [], []
            self.account.add_registration()
            profile, group = self.account.finish()
            return [profile], [group] if group else []
        except BaseException:
            self.account.abort()
            raise

    def _read(self, entry: Entry, reader) -> None:
        """Reads one file; whatever it holds wrong costs that file, never the return."""
        self.used.add(id(entry))
        try:
            read = reader(entry)
        except (StoreError, sqlite3.Error):
            raise
        except Exception as error:  # one file that cannot be read costs that file, not the return
            self.unread.append((entry, f"cannot be read: {error_text(error)}"))
            return
        if not read:
            return
        self.account.add_source(entry.display)
        self.parsed_inputs.append(entry.display)

    # -- the subscriber report ------------------------------------------------------------
    def _report(self, entry: Entry) -> bool:
        file = entry.name_in_return(self.root)
        known: dict[tuple[str, ...], tuple[str, Columns]] = {}
        read = 0
        for sheet, item in table_rows_of(entry):
            label = source_label(sheet or "Subscriber Report", file)
            held = known.get(tuple(item.header))
            if held is None:
                held = known[tuple(item.header)] = self._kind(item.header)
                # A report of labels beside their values reads its first pair as a header.
                read += self._pair(item.header, label)
            kind, mapping = held
            row, raw = mapping.split(item.values)
            if kind == "subscriber":
                for fact, value in row.items():
                    self.account.add_fact(fact, value, label)
                read += 1
            elif kind == "sign_ins":
                read += self._sign_in(
                    row, mapping, {"source": label, "source_file": file, "source_row": item.line, "raw_fields": raw}
                )
            else:
                read += self._pair(list(item.values.values()), label)
        if not read:
            self.unread.append((entry, "it holds no facts or sign-in rows of a Microsoft subscriber report"))
        return bool(read)

    @staticmethod
    def _kind(header_cells: list[str]) -> tuple[str, Columns]:
        names = {header_name(cell) for cell in header_cells if cell}
        found = {fact for fact, words in SUBSCRIBER.items() if names & set(words)}
        if len(found) >= 2 and found & {"puid", "sign_in_name"}:
            return "subscriber", Columns(header_cells, SUBSCRIBER)
        columns = Columns(header_cells, SIGN_INS)
        if columns.has("ip") and columns.has("time"):
            return "sign_ins", columns
        return "", columns

    def _pair(self, cells: list[str], label: str) -> int:
        """A fact written as its label and value side by side; 1 when read."""
        filled = [cell for cell in cells if cell]
        if len(filled) != 2:
            return 0
        fact = fact_of(filled[0])
        if fact is None:
            return 0
        self.account.add_fact(fact, filled[1], label)
        return 1

    def _sign_in(self, row: dict[str, Any], mapping: Columns, place: dict[str, Any]) -> int:
        ip, port = split_ip_port(row.get("ip", ""))
        if not meaningful(ip):
            return 0
        members, moment = timeutil.row_time(row.get("time", ""), header=mapping.header_of.get("time", ""))
        payload: dict[str, Any] = {
            "ip": ip,
            **members,
            "type": "Sign-in",
            "source": "Sign-in",
            "source_detail": place["source_file"],
            "platform": "Microsoft",
            "evidence_sources": [place["source"]],
            **{key: value for key, value in place.items() if key != "source"},
        }
        if port:
            payload["port"] = port
        if row.get("event"):
            payload["event"] = row["event"]
        self.account.add_ip_log(
            payload, kind="login", source="Sign-in", source_detail=place["source_file"], moment=moment
        )
        return 1

    # -- the header messages -------------------------------------------------------------
    def _message(self, entry: Entry) -> bool:
        with entry.open() as stream:
            data = stream.read(HEADER_CAP + 1)
        if len(data) > HEADER_CAP:
            raise ValueError(f"it is larger than {HEADER_CAP >> 20} MiB, too large for a message's header fields")
        message = BytesHeaderParser(policy=email.policy.compat32).parsebytes(utf8_head(data))
        if not message.keys():
            raise ValueError("it holds no header fields")
        facts, moment = header_facts(message)
        cc = header(message, "cc")
        payload = {
            "id": f"microsoft:{facts['message_id'] or digest(entry.name_in_return(self.root), str(entry.size))}",
            "entry_type": "message",
            "source_name": entry.base_name,
            "source_file": entry.display,
            "source_row": 1,
            **facts,
            "details": f"Cc: {cc}" if cc else "",
            "content_text": "",
            "headers_only": True,
        }
        self.account.add_email(payload, date_utc=timeutil.sort_key(moment) if moment else "")
        return True
