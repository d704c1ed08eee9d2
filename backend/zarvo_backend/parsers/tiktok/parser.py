"""Reading a TikTok production: the subscriber facts first (they name the
account, which tells its messages from others'), then its logins and IP
sessions, its videos with the files beside them, its messages and comments.
Workbooks are read sheet by sheet; PDF reports as the tables of their text,
a table that goes on over several pages read as one."""

from __future__ import annotations

import sqlite3
from pathlib import Path
from typing import Any, Iterator

from ... import timeutil
from ...events import Progress
from ...inputs import Entry, error_text
from ...profile import digest, meaningful
from ...readers.pdftext import PdfTable, column_of, pdf_lines
from ...stores import StoreError
from ..columns import Columns, table_rows_of
from ...profile import split_ip_port
from ..meta.parser import media_kind
from ..reading import FileRead, ReturnReader, file_media_item
from . import layout
from .account import TikTokAccount

STAGE = "Reading TikTok records"


class _Production:
    """The files of one production: (kind, form, entry) records and its video files."""

    def __init__(self, key: str):
        self.key = key
        self.files: list[tuple[str, str, Entry]] = []
        self.videos: list[Entry] = []


class TikTokReturnParser(ReturnReader):
    def __init__(self, entries: list[Entry], root: str, store_root: Path, progress: Progress):
        super().__init__(entries, root, progress)
        self.store_root = store_root

    def _productions(self) -> list[_Production]:
        found: dict[str, _Production] = {}
        for entry in self.entries:
            key = f"{entry.archive_source}!{layout.production_root(entry.name)}"
            kind = layout.file_kind(entry.name)
            production = found.setdefault(key, _Production(key))
            if kind is not None:
                production.files.append((*kind, entry))
            elif media_kind(entry.extension) in ("video", "image"):
                production.videos.append(entry)
        order = {kind: index for index, kind in enumerate(layout.ORDER)}
        for production in found.values():
            production.files.sort(key=lambda item: (order[item[0]], item[2].display))
        return [production for production in found.values() if production.files]

    def run(self) -> list[dict[str, Any]]:
        profiles = []
        for production in self._productions():
            account = TikTokAccount(self.store_root, production.key)
            try:
                reader = _Reader(self, account, production)
                read_any = False
                for kind, form, entry in production.files:
                    read_any |= reader.read(kind, form, entry)
                reader.add_registration()
                reader.add_left_videos()
                if read_any:
                    profiles.append(account.finish())
                else:
                    account.abort()
            except BaseException:
                account.abort()
                raise
        return profiles


class _Reader:
    """One production read into its account."""

    def __init__(self, parser: TikTokReturnParser, account: TikTokAccount, production: _Production):
        self.parser = parser
        self.account = account
        self.production = production
        self.videos_by_name = {entry.base_name.lower(): entry for entry in production.videos}
        self.unnamed_videos = 0
        self.threads: set[str] = set()  # the threads made so far
        self.fact_reads: dict[str, tuple[FileRead, dict[str, Any]]] = {}  # where each subscriber fact was first read

    def report(self, entry: Entry, section: str, done: int) -> None:
        self.parser.progress.report(
            stage=STAGE, current_path=entry.display, provider="tiktok", artifact=section, current=done, total=entry.size
        )

    def read(self, kind: str, form: str, entry: Entry) -> bool:
        """Reads one file; whatever it holds wrong costs that file, never the production."""
        parser = self.parser
        parser.used.add(id(entry))
        read = FileRead(entry, parser.root, kind, layout.SECTIONS[kind])
        if kind != "subscriber" and not self.account.own_name:
            # No subscriber facts named the account: its workbooks' names do,
            # before its messages need it to tell its own from the others'.
            self.account.add_fact("username", layout.named_account(entry.name), read.label)
        self.report(entry, read.section, 0)
        empty_pages: list[int] = []
        rows = 0
        try:
            for values, mapping, place in self._rows(read, form, empty_pages):
                row, raw = mapping.split(values)
                if row:
                    getattr(self, "_" + kind)(read, row, mapping, {**place, "raw_fields": raw})
                    rows += 1
        except (StoreError, sqlite3.Error):
            raise
        except Exception as error:  # one file that cannot be read costs that file, not the production
            if not rows:
                parser.unread.append((entry, f"cannot be read: {error_text(error)}"))
                return False
            # What was read before the fault is kept, and said to be a part.
            parser.unread.append(
                (entry, f"read only in part: {error_text(error)}; the {rows} row(s) before it were kept")
            )
            self.account.add_source(entry.display)
            return True
        if empty_pages:
            pages = ", ".join(str(page) for page in empty_pages)
            parser.warnings.append(
                f"{entry.display}: no rows could be read from page{'s' if len(empty_pages) > 1 else ''} {pages}"
            )
        if not rows:
            parser.unread.append((entry, f"no {read.section.lower()} rows could be read from it"))
            return False
        self.account.add_source(entry.display)
        parser.parsed_inputs.append(entry.display)
        self.report(entry, read.section, entry.size)
        return True

    def _rows(self, read: FileRead, form: str, empty_pages: list[int]) -> Iterator[tuple[dict, Columns, dict]]:
        """(cells by header, the header's columns, where the row lies) of each row."""
        kind = read.kind
        spellings = layout.SPELLINGS[kind]
        known: dict[tuple[str, ...], Columns] = {}

        def columns_of(header: list[str]) -> Columns:
            held = known.get(tuple(header))
            if held is None:
                held = known[tuple(header)] = Columns(header, spellings)
            return held

        if form == "workbook":
            for sheet, item in table_rows_of(read.entry):
                if layout.header_of(kind, item.header):
                    yield item.values, columns_of(item.header), {"source_sheet": sheet, "source_row": item.line}
            return
        with read.entry.open() as stream:
            pages = pdf_lines(stream, read.entry.password)
            if kind == "subscriber":
                yield from self._subscriber_pages(pages, columns_of, empty_pages)
                return
            table = PdfTable(pages, lambda cells: layout.header_of(kind, cells))
            for row in table.rows():
                yield row.values, columns_of(row.header), {"source_page": row.page}
            empty_pages.extend(table.pages_without_rows)

    @staticmethod
    def _subscriber_pages(pages, columns_of, empty_pages: list[int]) -> Iterator[tuple[dict, Columns, dict]]:
        """The subscriber facts of a report: "Label: value" lines, a label and
        its value side by side, or a table under a header of nothing but
        fact labels (a line of a label and a value that happens to spell one,
        "Signup Method: phone", is a fact, never a header)."""
        for number, lines in pages:
            given = 0
            header: list[str] = []
            starts: list[float] = []
            for line in lines:
                texts = line.texts
                labelled = ":" in texts[0]
                if not labelled and len(texts) > 1 and all(layout.fact_of(text) for text in texts):
                    header, starts = texts, [x for x, _text in line.cells]
                    continue
                if header and not labelled and len(texts) > 1:
                    values: dict[str, str] = {}
                    for x, text in line.cells:
                        column = header[column_of(starts, x)]
                        values[column] = f"{values[column]} {text}" if column in values else text
                    yield values, columns_of(header), {"source_page": number}
                    given += 1
                    continue
                label, colon, value = texts[0].partition(":")
                if not colon:
                    label, value = texts[0], ""
                value = " ".join([value.strip(), *texts[1:]]).strip()
                fact = layout.fact_of(label)
                if fact and value:
                    yield {label: value}, columns_of([label]), {"source_page": number}
                    given += 1
            if not given:
                empty_pages.append(number)

    # -- the account ------------------------------------------------------------------
    def _subscriber(self, read: FileRead, row: dict[str, Any], mapping: Columns, place: dict[str, Any]) -> None:
        account = self.account
        if row.get("registration_date"):
            mapping.placed(row, "registration_date")
        for fact, value in row.items():
            if fact in layout.SPELLINGS["subscriber"]:
                account.add_fact(fact, value, read.label)
                self.fact_reads.setdefault(fact, (read, place))

    def add_registration(self) -> None:
        """The registration address and device, once every subscriber fact is
        in (a report may give the time after the address)."""
        account = self.account
        facts = account.facts
        when = facts.get("registration_date", "")
        ip = split_ip_port(facts.get("registration_ip", ""))[0]
        if meaningful(ip):
            read, place = self.fact_reads["registration_ip"]
            self._ip(
                read,
                {"ip": ip, "time": when, "country": facts.get("country", "")},
                place,
                kind="registration",
                source="Registration IP",
                moment=timeutil.parse_time(when),
            )
        device = facts.get("registration_device", "")
        if meaningful(device):
            account.add_device(
                {"model": device, "registration_date": when, "source": self.fact_reads["registration_device"][0].label}
            )

    # -- addresses ---------------------------------------------------------------------
    def _ip(
        self, read: FileRead, row: dict[str, Any], place: dict[str, Any], *, kind: str, source: str, moment
    ) -> None:
        payload = {
            **{key: value for key, value in row.items() if value},
            "type": source,
            "source": source,
            "source_detail": read.file,
            "platform": "TikTok",
            **place,
            **read.evidence,
        }
        payload.setdefault("time", "")
        self.account.add_ip_log(payload, kind=kind, source=source, source_detail=read.file, moment=moment)

    def _ip_sessions(self, read: FileRead, row: dict[str, Any], mapping: Columns, place: dict[str, Any]) -> None:
        ip, port = split_ip_port(row.get("ip", ""))
        if not meaningful(ip):
            return
        moment = mapping.placed(row, "start") if row.get("start") else None
        if row.get("end"):
            mapping.placed(row, "end")
        self._ip(
            read,
            {
                "ip": ip,
                "port": port,
                "time": row.get("start", ""),
                "session_end": row.get("end", ""),
                "country": row.get("country", ""),
                "timestamp_issues": row.get("timestamp_issues"),
            },
            place,
            kind="session",
            source="IP Session",
            moment=moment,
        )

    def _logins(self, read: FileRead, row: dict[str, Any], mapping: Columns, place: dict[str, Any]) -> None:
        ip, port = split_ip_port(row.get("ip", ""))
        if not meaningful(ip):
            return
        moment = mapping.placed(row, "time") if row.get("time") else None
        event = row.get("event", "")
        kind = "logout" if "out" in event.lower() else "login"
        self._ip(
            read,
            {
                "ip": ip,
                "port": port,
                "time": row.get("time", ""),
                "event": event,
                "country": row.get("country", ""),
                "device": row.get("device", ""),
                "timestamp_issues": row.get("timestamp_issues"),
            },
            place,
            kind=kind,
            source="Login/Logout History",
            moment=moment,
        )

    # -- videos --------------------------------------------------------------------------
    def _video_file(self, row: dict[str, Any]) -> Entry | None:
        named = row.get("file", "").strip().replace("\\", "/").rsplit("/", 1)[-1].lower()
        if named and named in self.videos_by_name:
            return self.videos_by_name[named]
        video_id = row.get("video_id", "").strip()
        if not video_id:
            return None
        return next(
            (
                entry
                for name, entry in self.videos_by_name.items()
                if video_id in name and id(entry) not in self.parser.used
            ),
            None,
        )

    def _media_item(self, entry: Entry, collection: str) -> dict[str, Any]:
        self.parser.used.add(id(entry))
        self.account.add_source(entry.display)
        return file_media_item(entry, self.parser.root, "tiktok", collection)

    def _videos(self, read: FileRead, row: dict[str, Any], mapping: Columns, place: dict[str, Any]) -> None:
        moment = mapping.placed(row, "upload_time") if row.get("upload_time") else None
        entry = self._video_file(row)
        url = row.get("url", "").strip()
        if entry is not None:
            item = self._media_item(entry, "Videos")
        elif url.startswith(("http://", "https://")):
            name = url.split("?", 1)[0].rstrip("/").rsplit("/", 1)[-1]
            media_id = "tiktok-media-" + digest(f"url:{url}")[:24]
            item = {
                "media_id": media_id,
                "store_media_id": media_id,
                "source_name": name,
                "url": url,
                "from_url": True,
                "extension": "",
                "kind": "video",
                "collection": "Videos",
            }
        else:
            self.unnamed_videos += 1
            return
        item.update(
            {
                "video_id": row.get("video_id", ""),
                "upload_time": row.get("upload_time", ""),
                "date_taken": row.get("upload_time", ""),
                "caption": row.get("caption", ""),
                "source": read.label,
                **place,
            }
        )
        self.account.add_media(item, moment)

    def add_left_videos(self) -> None:
        """Video files no metadata row names are still the account's videos."""
        for entry in self.production.videos:
            if id(entry) not in self.parser.used:
                self.account.add_media(self._media_item(entry, "Videos"), None)
        if self.unnamed_videos:
            self.parser.warnings.append(
                f"{self.unnamed_videos} video metadata row(s) name no file of the "
                f"production's videos and no address; their rows are not kept as media"
            )

    # -- messages and comments -------------------------------------------------------------
    def _messages(self, read: FileRead, row: dict[str, Any], mapping: Columns, place: dict[str, Any]) -> None:
        account = self.account
        if row.get("time"):
            mapping.placed(row, "time")
        sender = row.get("sender", "") or row.get("sender_id", "")
        recipient = row.get("recipient", "") or row.get("recipient_id", "")
        thread = row.get("conversation", "") or "tiktok-" + "-".join(sorted(filter(None, (sender, recipient))))
        body = row.get("body", "")
        message_id = row.get("message_id", "") or "tiktok:" + digest(
            read.file, thread, sender, row.get("time", ""), body
        )
        own = account.own(row.get("sender", ""), row.get("sender_id", ""))
        other = recipient if own else sender
        payload: dict[str, Any] = {
            "id": message_id,
            "message_id": message_id,
            "platform": "TikTok",
            "thread_id": thread,
            "thread_name": f"Messages with {other}" if other else f"Conversation {thread}",
            "author": sender,
            "recipient": recipient,
            "sent": row.get("time", ""),
            "body": body,
            "artifact_type": "message",
            "source_section": read.section,
            "direction": "outgoing" if own else "incoming",
            "content_missing": not body,
            "raw_fields": place["raw_fields"],
            **{k: v for k, v in place.items() if k != "raw_fields"},
            **read.evidence,
        }
        if row.get("type"):
            payload["message_type"] = row["type"]
        if row.get("timestamp_issues"):
            payload["timestamp_issues"] = row["timestamp_issues"]
        account.add_message(payload)
        if thread not in self.threads:
            self.threads.add(thread)
            account.add_thread(
                thread,
                payload["thread_name"],
                [{"label": person, "identifier": person} for person in (sender, recipient) if person],
            )

    def _comments(self, read: FileRead, row: dict[str, Any], mapping: Columns, place: dict[str, Any]) -> None:
        account = self.account
        if row.get("time"):
            mapping.placed(row, "time")
        video = row.get("video_id", "")
        thread = f"tiktok-comments-{video}" if video else "tiktok-comments"
        author = row.get("author", "") or account.own_name
        body = row.get("body", "")
        comment_id = row.get("comment_id", "")
        message_id = (
            f"tiktok-comment:{comment_id}"
            if comment_id
            else "tiktok-comment:" + digest(read.file, video, author, row.get("time", ""), body)
        )
        label = f"Comments on video {video}" if video else "Comments"
        payload: dict[str, Any] = {
            "id": message_id,
            "message_id": message_id,
            "platform": "TikTok",
            "thread_id": thread,
            "thread_name": label,
            "author": author,
            "sent": row.get("time", ""),
            "body": body,
            "artifact_type": "comment",
            "category": "Comments",
            "source_section": read.section,
            "direction": "outgoing" if account.own(author) or not row.get("author") else "incoming",
            "content_missing": not body,
            "video_id": video,
            "raw_fields": place["raw_fields"],
            **{k: v for k, v in place.items() if k != "raw_fields"},
            **read.evidence,
        }
        if row.get("timestamp_issues"):
            payload["timestamp_issues"] = row["timestamp_issues"]
        account.add_message(payload)
        if thread not in self.threads:
            self.threads.add(thread)
            account.add_thread(thread, label, [{"label": author, "identifier": author}] if author else [])
