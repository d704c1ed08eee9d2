"""Reading a Discord return: the account's own rows first (they name its user
id, which tells its messages from others'), then the servers' and channels'
names, the channel files of both layouts with their attachments, and the
activity records."""

from __future__ import annotations

import io
import posixpath
import re
import sqlite3
from json.encoder import encode_basestring as _json_text
from operator import itemgetter
from pathlib import Path
from typing import Any, BinaryIO, Callable, Iterator, NamedTuple

from ... import timeutil
from ...events import Progress
from ...inputs import Entry, error_text
from ...profile import digest, meaningful
from ...readers.text import load_json
from ...stores import MediaStoreWriter, MessageRows, StoreError, message_row_of, source_label, to_json
from ..meta.parser import media_kind
from ..reading import BuiltApart, ReturnReader
from . import layout
from .account import DiscordAccount, add_member

STAGE = "Reading Discord records"
HEADER_BYTES = 65536
# A channel file up to this size is read whole by a worker; a larger one here, its rows built by workers in runs.
WHOLE_FILE_BYTES = 4 << 20
_NUMBER = re.compile(r"^\d+(?:\.\d+)?$")
# A time in UTC as most rows write it, which needs no reading into a moment to be kept in RFC 3339.
_UTC_TIME = re.compile(
    r"([0-9]{4}-([0-9]{2})-([0-9]{2}))[Tt ]([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\.([0-9]+))?"
    r"\s*(?:Z|z|UTC|GMT|[+-]00:?00)"
)

# The kinds of relationship Discord's API numbers.
RELATIONSHIP_TYPES = {"1": "friend", "2": "blocked", "3": "incoming friend request", "4": "outgoing friend request"}

SECTIONS = {
    "dms": "Direct Messages",
    "servers": "Server Messages",
    "unknown": "Unknown Channel Messages",
    "archived": "Archived Messages",
    "package": "Data Package Messages",
}
_THREAD_PREFIX = {
    "dms": "Direct Message",
    "unknown": "Unknown channel",
    "archived": "Archived channel",
    "package": "Channel",
}
RECORD_SECTIONS = {
    "discord_message_transactions": "Message Transactions",
    "discord_deleted_messages": "Deleted Messages",
    "discord_voice_video": "Voice and Video Events",
    "discord_relationships": "Relationships",
    "ip": "IP Activity",
    "user": "Account",
}


def moment_of(text: str) -> tuple[str, Any]:
    """A record's time as kept (RFC 3339 UTC when readable, else as written)
    and its moment: ISO 8601 with an offset, or an epoch number of seconds,
    milliseconds or microseconds."""
    value = (text or "").strip()
    moment = timeutil.parse_time(value)
    if moment is None and _NUMBER.match(value):
        moment = timeutil.from_epoch(value)
    return (timeutil.iso_utc(moment) if moment else value), moment


def sent_of(text: str) -> tuple[str, bool]:
    """The time as kept (`moment_of(text)[0]`) and whether it was read as a
    moment (then it is its `iso_utc`): a UTC time of a valid date and clock
    is rewritten in place, anything else is read."""
    value = (text or "").strip()
    match = _UTC_TIME.fullmatch(value)
    if match is None:
        kept, moment = moment_of(value)
        return kept, moment is not None
    day, month, date, hour, minute, second, fraction = match.groups()
    # The clock's fields are two digits each: compared as text.
    if not (hour < "24" and minute < "60" and second < "60" and timeutil.real_date(day)):
        return value, False  # no such day or time: kept as written, as `moment_of` keeps it
    micro = int(fraction[:6].ljust(6, "0")) if fraction else 0
    fraction = "" if not micro else f".{micro // 1000:03d}" if not micro % 1000 else f".{micro:06d}"
    return f"{day}T{hour}:{minute}:{second}{fraction}Z", True


def message_identity(channel: str, author_id: str, sent: str, body: str) -> str:
    """The identity of a message whose row gives it no id."""
    return "discord:" + digest(channel, author_id, sent, body)


def file_facts(entry: Entry, root: str) -> dict[str, Any]:
    """What the media item of a file of the return tells of it (see `media_item`)."""
    return {
        "key": f"file:{entry.place_in_return(root)}|{entry.size}",
        "source_name": entry.base_name,
        "archive_source": entry.archive_source,
        "archive_member": entry.name if entry.archive_source else "",
        "local_path": entry.local_path,
        "size": entry.size,
        "extension": entry.extension,
    }


def media_item(file: dict[str, Any] | None, url: str, attachment: str, collection: str) -> dict[str, Any]:
    """The media item of a file (its `file_facts`), else the linked item of an attachment's address."""
    if file is not None:
        key, extension = file["key"], file["extension"]
        item = {
            "source_name": file["source_name"],
            "archive_source": file["archive_source"],
            "archive_member": file["archive_member"],
            "local_path": file["local_path"],
            "url": "",
            "size": file["size"],
            "from_url": False,
        }
        if url:
            item["attachment_url"] = url
    else:
        key = f"url:{url}"
        base = url.split("?", 1)[0].rstrip("/").rsplit("/", 1)[-1]
        extension = base.rsplit(".", 1)[-1].lower() if "." in base else ""
        item = {
            "source_name": base,
            "archive_source": "",
            "archive_member": "",
            "local_path": "",
            "url": url,
            "from_url": True,
        }
    media_id = "discord-media-" + digest(key)[:24]
    item.update(
        {
            "media_id": media_id,
            "store_media_id": media_id,
            "extension": extension,
            "kind": media_kind(extension),
            "collection": collection,
        }
    )
    if attachment:
        item["attachment_id"] = attachment
    return item


class BuiltMessages(NamedTuple):
    """What `build_messages` makes of a run of messages."""

    rows: MessageRows
    media: list[tuple]  # the media store's rows of their attachments' items
    links: list[tuple]  # and of the items' links to the messages
    files: list[tuple[str, int]]  # the file of each item that is one: (attachment id, place in its folder's files)


def build_messages(attachments: dict[str, list[dict[str, Any]]], items: list[tuple]) -> BuiltMessages:
    """The message store rows of messages as `DiscordReturnParser._read_messages`
    gives them, and the media of their attachments: the file the production
    holds under "attachments/{id}/" (`attachments` has the `file_facts` of
    each folder's files), else a linked item of the address. Built in a worker
    process, or in the parse's own. Each payload's JSON is put together from
    its members' (the file's evidence once), as `to_json` writes the payload:
    the members in the same order."""
    built = BuiltMessages(MessageRows([]), [], [], [])  # the rows are put in at the end
    rows = []
    held_evidence, evidence_json = None, ""
    for (
        section,
        evidence,
        label,
        channel,
        thread_name,
        message_id,
        author_id,
        author,
        timestamp,
        body,
        addresses,
        own,
    ) in items:
        urls = addresses.split()
        if evidence is not held_evidence:
            held_evidence, evidence_json = evidence, to_json(evidence)[1:-1]
        sent, placed = sent_of(timestamp)
        # The media's sort key and the message's, from the text of a time read (else worked out in the row).
        sort, sent_sort = timeutil.iso_sort_keys(sent) if placed else ("!", None)
        message_id = message_id or message_identity(channel, author_id, sent, body)
        direction, missing = "outgoing" if own else "incoming", not body and not urls
        identity = _json_text(message_id)
        text = (
            f'{{"id":{identity},"message_id":{identity},"platform":"Discord","thread_id":{_json_text(channel)},'
            f'"thread_name":{_json_text(thread_name)},"author":{_json_text(author)},'
            f'"author_id":{_json_text(author_id)},"sent":{_json_text(sent)},"body":{_json_text(body)},'
            f'"artifact_type":"message","source_section":{_json_text(section)},"direction":"{direction}",'
            f'"content_missing":{"true" if missing else "false"},{evidence_json}'
        )
        if sent != timestamp:
            text += f',"sent_raw":{_json_text(timestamp)}'
        if urls:
            media = [
                _attached(attachments, built, url, label, message_id, channel, thread_name, sent, author, sort)
                for url in urls
            ]
            text += f',"attachments":{to_json(urls)},"media":{to_json(media)}'
        # The row's columns and facts as `message_row` reads them from the payload: a message of the
        # search table with its body.
        rows.append(
            message_row_of(
                message_id,
                channel,
                "Discord",
                "",
                author,
                sent,
                timeutil.sent_sort_key(sent) if sent_sort is None else sent_sort,
                "message",
                section,
                direction,
                1 if missing else 0,
                text + "}",
                ((body, "", 1, "message"), 0, False),
            )
        )
    return built._replace(rows=MessageRows(rows))


def _attached(
    attachments: dict[str, list[dict[str, Any]]],
    built: BuiltMessages,
    url: str,
    label: str,
    message_id: str,
    channel: str,
    thread_name: str,
    sent: str,
    author: str,
    sort: str,
) -> dict[str, Any]:
    """The rows of the media item of one attachment address and its link to
    the message, added to `built`; what the message's payload says of the item."""
    attachment = layout.attachment_id(url)
    files = attachments.get(attachment) or []
    wanted = url.split("?", 1)[0].rstrip("/").rsplit("/", 1)[-1].lower()
    place = next(
        (place for place, file in enumerate(files) if file["source_name"].lower() == wanted), 0 if files else None
    )
    if place is not None:
        built.files.append((attachment, place))
    item = media_item(None if place is None else files[place], url, attachment, "Messages")
    item.update({"sent": sent, "thread_id": channel, "thread_name": thread_name, "author": author})
    built.media.append(MediaStoreWriter.item_row(item, sort_date=sort))
    built.links.append(
        MediaStoreWriter.association_row(
            {
                "id": f"{item['media_id']}|{message_id}",
                "media_id": item["media_id"],
                "association_type": "message",
                "confidence": "linked",
                "message_id": message_id,
                "thread_id": channel,
                "thread_name": thread_name,
                "sent": sent,
                "author": author,
                "source": label,
            },
            sent_sort=sort,
        )
    )
    return {
        key: item[key]
        for key in (
            "media_id",
            "source_name",
            "archive_source",
            "archive_member",
            "local_path",
            "url",
            "kind",
            "extension",
        )
        if item.get(key) != ""
    }


class ChannelNames(NamedTuple):
    """What names the channels, read before their messages."""

    channels: dict[str, tuple[str, str]]  # channel id -> (server name, channel name)
    server_names: dict[str, str]  # server id, or its name in lower case -> its name
    channel_labels: dict[str, str]  # channel id -> its label in the package's index


def thread_name(names: ChannelNames, channel: str, folder: str, server_folder: str, stem: str) -> str:
    """The name of a channel of a file named `stem` in `folder` (of the server folder, in "servers")."""
    stem_names = stem != channel and not stem.isdigit() and stem.lower() != "messages"
    if channel in names.channels:
        server, name = names.channels[channel]
        return " / ".join(part for part in (server, name) if part)
    if folder == "servers":
        server = names.server_names.get(server_folder) or names.server_names.get(server_folder.lower()) or server_folder
        return f"{server} / {stem if stem_names else channel}"
    if channel in names.channel_labels:
        return names.channel_labels[channel]
    return stem if stem_names else f"{_THREAD_PREFIX[folder]} {channel}"


class ChannelFile(NamedTuple):
    """A channel file as `read_channel` reads it: its bytes, or why they could not be read."""

    data: bytes
    error: str
    section: str
    evidence: dict[str, Any]
    label: str
    package: bool
    folder: str
    server_folder: str
    stem: str
    file_channel: str  # of a package's file, which names no channel in its rows
    recipients: list[str]  # of a package's channel
    own_name: str  # how a package's rows name their author, the account


class ChannelFacts:
    """What a channel file's messages tell of the account and its channels, and how its reading went."""

    def __init__(self) -> None:
        self.threads: dict[str, tuple[str, dict[str, str]]] = {}  # its channels and members (see `add_member`)
        self.usernames: list[str] = []  # the account's own, as its messages give them, first seen first
        self.names: dict[str, str] = {}  # author id -> the first username the file gives it
        self.cut = (0, 0)  # see `FileRead`: where the file ends inside a row, and the rows before it
        self.odd: list[int] = []
        self.error = ""  # why the file, or the rest of it, could not be read


def channel_rows(
    file: ChannelFile, stream: BinaryIO | None, names: ChannelNames, own_ids: list[str], facts: ChannelFacts
) -> Iterator[tuple]:
    """The items `build_messages` takes of a channel file's messages, read
    from `stream` (None where the file could not be opened, `file.error`);
    what they tell goes to `facts`."""
    for recipient in file.recipients:
        add_member(
            facts.threads,
            file.file_channel,
            thread_name(names, file.file_channel, file.folder, "", file.stem),
            recipient,
            "",
        )
    if stream is None:
        facts.error = file.error
        return
    own_set, own_id = set(own_ids), next(iter(own_ids), "")
    section, evidence, label, stem = file.section, file.evidence, file.label, file.stem
    threads, usernames, known = facts.threads, facts.usernames, facts.names

    def on_cut(line: int, given: int) -> None:
        facts.cut = (line, given)

    try:
        rows = layout.csv_cells(stream, on_cut, facts.odd.append)
        header = next(rows, [])
        # A package's rows name no channel and no author: the file's channel and the account.
        cells_of = itemgetter(
            *map(header.index, layout.PACKAGE_MESSAGES if file.package else layout.PRODUCTION_MESSAGES)
        )
        channel = name = None
        for cells in rows:
            if file.package:
                message_id, timestamp, body, addresses = cells_of(cells)
                row_channel, author_id, username = file.file_channel, own_id, file.own_name
            else:
                row_channel, message_id, author_id, timestamp, username, body, addresses = cells_of(cells)
                row_channel, author_id, username = row_channel.strip() or stem, author_id.strip(), username.strip()
            if row_channel != channel:  # most files hold one channel
                channel, name = row_channel, thread_name(names, row_channel, file.folder, file.server_folder, stem)
            own = author_id in own_set  # `account.own` of an id without spaces around it
            if own and username and username not in usernames:
                usernames.append(username)
            if author_id and username:
                known.setdefault(author_id, username)
            add_member(threads, channel, name, author_id, username)
            yield (
                section,
                evidence,
                label,
                channel,
                name,
                message_id.strip(),
                author_id,
                username or author_id,
                timestamp,
                body,
                addresses,
                own,
            )
    except Exception as fault:  # costs the rest of the file; the rows before it are kept
        facts.error = error_text(fault)


def read_channel(
    context: tuple[dict[str, list[dict[str, Any]]], ChannelNames, list[str]], items: list
) -> tuple[BuiltMessages, ChannelFacts | None]:
    """The messages of a channel file given whole (one `ChannelFile`, with its
    `ChannelFacts`), or of a run of a larger file's `channel_rows` (no facts:
    the parse's process read them), built by `build_messages` in a worker
    process or in the parse's own. `context` is the attachments' `file_facts`,
    the channels' names and the account's user ids."""
    attachments, names, own_ids = context
    if not isinstance(items[0], ChannelFile):
        return build_messages(attachments, items), None
    (file,) = items
    facts = ChannelFacts()
    stream = None if file.error else io.BytesIO(file.data)
    return build_messages(attachments, list(channel_rows(file, stream, names, own_ids, facts))), facts


def _text(value: Any) -> str:
    return "" if value is None or isinstance(value, (dict, list)) else str(value).strip()


class FileRead:
    """One file being read: how its rows cite it, and what is said of it."""

    def __init__(self, parser: "DiscordReturnParser", entry: Entry, section: str):
        self.parser = parser
        self.entry = entry
        self.file = parser.relative_name(entry)
        self.section = section
        self.label = source_label(section, self.file)
        self.evidence = {
            "evidence_sources": [self.label],
            "source_locations": [{"file": self.file, "section": section}],
        }
        self.layout = ""  # of a channel file: "production" or "package"
        self.later = False  # whether it is completed once its rows come back (see `_take_messages`)
        self.cut_at = 0
        self.rows = 0  # the whole rows read before the cut
        self.odd: list[int] = []

    def cells(self, stream) -> tuple[list[str], Iterator[list[str]]]:
        """The header's cells in the one spelling, and the cells of each row
        after it (see `layout.csv_cells`)."""

        def cut(line: int, rows: int) -> None:
            self.cut_at, self.rows = line, rows

        rows = layout.csv_cells(stream, cut, self.odd.append)
        return next(rows, []), rows

    def records(self, stream) -> Iterator[dict[str, str]]:
        """Each row after the header as its cells by column."""
        header, rows = self.cells(stream)
        for cells in rows:
            yield dict(zip(header, cells))


class DiscordReturnParser(ReturnReader):
    def __init__(self, entries: list[Entry], root: str, store_root: Path, progress: Progress, scope: str):
        super().__init__(entries, root, progress)
        self.account = DiscordAccount(store_root, scope)
        self.server_names: dict[str, str] = {}  # server id, or its name in lower case -> its name
        self.channels: dict[str, tuple[str, str]] = {}  # channel id -> (server name, channel name)
        self.channel_labels: dict[str, str] = {}  # channel id -> its label in the package's index
        self.package_channels: dict[str, dict[str, Any]] = {}  # folder of a "channel.json" -> its object
        self.attachments: dict[str, list[Entry]] = {}
        self.known_names: dict[str, str] = {}  # user id -> username
        self._seen_usernames: set[tuple[str, str]] = set()
        self._built: BuiltApart | None = None  # the rows of the messages, built while the files are read
        self._names: ChannelNames | None = None  # what names the channels, once read

    def relative_name(self, entry: Entry) -> str:
        return entry.name_in_return(self.root)

    @staticmethod
    def _folder(entry: Entry) -> str:
        return f"{entry.archive_source}!{posixpath.dirname(entry.name.replace(chr(92), '/'))}"

    # -- the files --------------------------------------------------------------------
    def _classify(self) -> dict[str, list[Any]]:
        found: dict[str, list[Any]] = {
            "users": [],
            "servers": [],
            "channels": [],
            "indexes": [],
            "messages": [],
            "records": [],
            "avatars": [],
        }
        for entry in self.entries:
            name = entry.name
            attachment = layout.attachment_place(name)
            if attachment is not None:
                self.attachments.setdefault(attachment, []).append(entry)
                continue
            if layout.is_avatar(name) and layout.in_folder(name, "account"):
                found["avatars"].append(entry)
                continue
            if entry.extension == "csv":
                try:
                    with entry.open() as stream:
                        header = layout.header_of(stream.read(HEADER_BYTES))
                except Exception as error:  # a file that cannot be opened is that file's reason
                    self.used.add(id(entry))
                    self.unread.append((entry, f"cannot be read: {error_text(error)}"))
                    continue
                kind = layout.message_layout(header)
                if kind is not None:
                    found["messages"].append((entry, kind))
                    continue
                kind = layout.record_kind(header)
                if kind == "user":
                    found["users"].append((entry, "csv"))
                elif kind is not None:
                    found["records"].append((entry, kind))
                elif layout.messages_place(name) or entry.base_name.lower() == "messages.csv":
                    self.used.add(id(entry))
                    self.unread.append((entry, layout.NOT_A_LAYOUT))
            elif entry.extension == "json":
                base = entry.base_name.lower()
                if base == "channel.json":
                    found["channels"].append(entry)
                elif base == "index.json" and layout.in_folder(name, "messages"):
                    found["indexes"].append(entry)
                elif layout.in_folder(name, "servers"):
                    found["servers"].append(entry)
                elif base == "user.json":
                    found["users"].append((entry, "json"))
        # A production's own files before the package's copies of the same messages.
        found["messages"].sort(key=lambda item: (item[1] != "production", item[0].display))
        return found

    def report(self, entry: Entry, section: str, done: int) -> None:
        self.progress.report(
            stage=STAGE,
            current_path=entry.display,
            provider="discord",
            artifact=section,
            current=done,
            total=entry.size,
        )

    def _read(self, entry: Entry, section: str, reader: Callable[[FileRead], None]) -> None:
        """Reads one file; whatever it holds wrong costs that file (or the rest
        of it), never the return."""
        read = FileRead(self, entry, section)
        self.report(entry, section, 0)
        self.used.add(id(entry))
        try:
            reader(read)
        except (StoreError, sqlite3.Error):
            raise
        except Exception as error:  # one file that cannot be read costs that file, not the return
            self.unread.append((entry, f"cannot be read: {error_text(error)}"))
            return
        if not read.later:
            self._read_done(read)

    def _read_done(self, read: FileRead) -> None:
        """What a file read whole, or up to a cut, tells of itself."""
        entry = read.entry
        self.account.add_source(entry.display)
        if read.cut_at:
            self.unread.append(
                (
                    entry,
                    f"read only in part: the file ends inside the row on line {read.cut_at}; "
                    f"the {read.rows} whole row(s) before it were kept",
                )
            )
        else:
            self.parsed_inputs.append(entry.display)
        if read.odd:
            self.warnings.append(
                f"{entry.display}: {len(read.odd)} row(s) of another width than the header were "
                f"left out (the first on line {read.odd[0]})"
            )
        self.report(entry, read.section, entry.size)

    def run(self) -> list[dict[str, Any]]:
        try:
            found = self._classify()
            for entry, form in found["users"]:
                self._read(entry, "Account", self._read_user_csv if form == "csv" else self._read_user_json)
            if not self.account.user_ids:
                # Without the account's own rows, a file named after the account
                # still tells its messages from the others'.
                for entry, _kind in found["records"]:
                    self.account.add_user_id(layout.account_named(entry.name))
            for entry in found["servers"]:
                self._read(entry, "Servers", self._read_server)
            for entry in found["channels"]:
                self._read(entry, "Channels", self._read_channel)
            for entry in found["indexes"]:
                self._read(entry, "Channels", self._read_index)
            attachments = {
                attachment: [file_facts(entry, self.root) for entry in files]
                for attachment, files in self.attachments.items()
            }
            self._names = ChannelNames(self.channels, self.server_names, self.channel_labels)
            with BuiltApart(
                read_channel,
                (attachments, self._names, self.account.user_ids),
                self._take_messages,
                size=sum(entry.size for entry, _kind in found["messages"]),
                messages=True,
                warn=lambda text: self.warnings.append(f"Discord messages: {text}"),
            ) as self._built:
                for entry, kind in found["messages"]:
                    place = (
                        ("package", "") if kind == "package" else (layout.messages_place(entry.name) or ("unknown", ""))
                    )
                    self._read(
                        entry,
                        SECTIONS[place[0]],
                        lambda read, place=place, kind=kind: self._read_messages(read, kind, *place),
                    )
            for entry, kind in found["records"]:
                self._read(entry, RECORD_SECTIONS[kind], lambda read, kind=kind: self._read_records(read, kind))
            self._add_left_attachments()
            if found["avatars"]:
                self._add_avatar(found["avatars"][0])
            self.account.fill_member_names(self.known_names)
            if not self.used:
                return []
            return [self.account.finish()]
        except BaseException:
            self.account.abort()
            raise

    # -- the account ---------------------------------------------------------------
    def _read_user_json(self, read: FileRead) -> None:
        with read.entry.open() as stream:
            user = load_json(stream)
        if not isinstance(user, dict) or not _text(user.get("id")) or not _text(user.get("username")):
            raise ValueError("it names no Discord user (an object with an id and a username)")
        account = self.account
        account.add_user_id(_text(user["id"]))
        account.set_current_username(_text(user["username"]), read.label)
        self.known_names[_text(user["id"])] = _text(user["username"])
        self._user_facts(
            read,
            {
                "global_name": _text(user.get("global_name")),
                "email": _text(user.get("email")),
                "phone": _text(user.get("phone")),
            },
        )
        if _text(user.get("ip")):
            self._ip_row(read, {"ip": _text(user["ip"]), "timestamp": ""}, kind="account", source="Account")
        for relation in user.get("relationships") or []:
            if not isinstance(relation, dict):
                continue
            other = relation.get("user") if isinstance(relation.get("user"), dict) else {}
            user_id = _text(other.get("id")) or _text(relation.get("id"))
            kind = _text(relation.get("type"))
            row = {
                "username": _text(other.get("username")),
                "user_id": user_id,
                "relationship": RELATIONSHIP_TYPES.get(kind, kind),
                "source": read.label,
            }
            if row["username"] and user_id:
                self.known_names.setdefault(user_id, row["username"])
            self.account.add_record("discord_relationships", row, None)

    def _read_user_csv(self, read: FileRead) -> None:
        with read.entry.open() as stream:
            for row in read.records(stream):
                user_id = (row.get("user_id") or row.get("id") or "").strip()
                username = row.get("username", "").strip()
                self.account.add_user_id(user_id)
                if not self.account.current_username:
                    self.account.set_current_username(username, read.label)
                else:
                    self.account.add_value("usernames", username, read.label, "account record")
                if user_id and username:
                    self.known_names.setdefault(user_id, username)
                self._user_facts(read, row)

    def _user_facts(self, read: FileRead, row: dict[str, str]) -> None:
        for key, kind in (("global_name", "names"), ("email", "emails"), ("phone", "phones")):
            value = (row.get(key) or "").strip()
            if value:
                self.account.add_value(kind, value, read.label)

    # -- names of servers and channels ---------------------------------------------------
    def _read_server(self, read: FileRead) -> None:
        with read.entry.open() as stream:
            server = load_json(stream)
        if not isinstance(server, dict):
            raise ValueError("it is not a JSON object")
        server_id, name = _text(server.get("id")), _text(server.get("name"))
        if not (server_id and name):
            # The package's "servers/index.json": each server's id and name.
            for key, value in server.items():
                if _text(value):
                    self.server_names.setdefault(str(key), _text(value))
            return
        self.server_names[server_id] = name
        self.server_names.setdefault(name.lower(), name)
        channels = server.get("channels") or []
        if isinstance(channels, dict):
            channels = [{"id": key, "name": value} for key, value in channels.items()]
        for channel in channels:
            if isinstance(channel, dict) and _text(channel.get("id")):
                self.channels[_text(channel["id"])] = (name, _text(channel.get("name")))

    def _read_channel(self, read: FileRead) -> None:
        with read.entry.open() as stream:
            channel = load_json(stream)
        if not isinstance(channel, dict) or not _text(channel.get("id")):
            raise ValueError("it names no channel (an object with an id)")
        self.package_channels[self._folder(read.entry)] = channel
        guild = channel.get("guild") if isinstance(channel.get("guild"), dict) else {}
        if _text(channel.get("name")):
            self.channels.setdefault(_text(channel["id"]), (_text(guild.get("name")), _text(channel["name"])))

    def _read_index(self, read: FileRead) -> None:
        with read.entry.open() as stream:
            index = load_json(stream)
        if not isinstance(index, dict):
            raise ValueError("it is not a JSON object")
        for key, value in index.items():
            if _text(value):
                self.channel_labels[str(key)] = _text(value)

    # -- messages ------------------------------------------------------------------------
    def _read_messages(self, read: FileRead, kind: str, folder: str, server_folder: str) -> None:
        """Hands a channel file on to `read_channel` whole, or a larger one in
        runs of its rows; its facts are noted in the files' order (`_noted`)."""
        account = self.account
        read.layout, read.later = kind, True
        package = kind == "package"
        info = self.package_channels.get(self._folder(read.entry), {}) if package else {}
        large = read.entry.size > WHOLE_FILE_BYTES
        if large or (package and not account.current_username):
            # Read here, or its rows' author is the account by the name the files before it may have given.
            self._built.flush()
        file = ChannelFile(
            b"",
            "",
            read.section,
            read.evidence,
            read.label,
            package,
            folder,
            server_folder,
            read.entry.base_name.rsplit(".", 1)[0],
            _text(info.get("id")) or posixpath.basename(self._folder(read.entry)).lstrip("cC"),
            [_text(recipient) for recipient in info.get("recipients") or [] if _text(recipient)],
            account.own_name if package else "",
        )
        try:
            stream = read.entry.open()
        except Exception as fault:  # told with the file's rows, in the files' order
            self._built.add(file._replace(error=error_text(fault)), read)
            return
        with stream:
            if not large:
                self._built.add(file._replace(data=stream.read()), read)
                return
            facts = ChannelFacts()
            for item in channel_rows(file, stream, self._names, account.user_ids, facts):
                self._built.add(item, read)
        self._noted(facts, read)

    def _take_messages(self, result: tuple[BuiltMessages, ChannelFacts | None], read: FileRead) -> None:
        built, facts = result
        for attachment, place in built.files:
            self.used.add(id(self.attachments[attachment][place]))
        if built.media:
            self.account.add_media_rows(built.media, built.links)
        self.account.add_channel_messages(built.rows, read.layout)
        if facts is not None:
            self._noted(facts, read)

    def _noted(self, facts: ChannelFacts, read: FileRead) -> None:
        """What a channel file's messages told, after the files before it."""
        account, seen = self.account, self._seen_usernames
        account.add_members(facts.threads)
        for username in facts.usernames:
            if (username, read.label) not in seen:
                seen.add((username, read.label))
                account.add_value("usernames", username, read.label, "message author")
        for author_id, username in facts.names.items():
            self.known_names.setdefault(author_id, username)
        (read.cut_at, read.rows), read.odd = facts.cut, facts.odd
        if facts.error:
            self.unread.append((read.entry, f"cannot be read: {facts.error}"))
        else:
            self._read_done(read)

    def _media_item(self, entry: Entry, attachment: str, collection: str) -> dict[str, Any]:
        self.used.add(id(entry))
        return media_item(file_facts(entry, self.root), "", attachment, collection)

    def _add_left_attachments(self) -> None:
        """Attachment files no message names are still the account's media."""
        for attachment, files in self.attachments.items():
            for entry in files:
                if id(entry) not in self.used:
                    self.account.add_media(self._media_item(entry, attachment, "Attachments"), None)
                    self.account.add_source(entry.display)

    def _add_avatar(self, entry: Entry) -> None:
        item = self._media_item(entry, "", "Profile Pictures")
        self.account.add_media(item, None)
        self.account.avatar = {
            key: item[key]
            for key in ("media_id", "source_name", "archive_source", "archive_member", "local_path", "extension")
            if item[key]
        }
        self.account.avatar["type"] = "image/png" if item["extension"] == "png" else "image/jpeg"
        self.account.add_source(entry.display)

    # -- activity records ----------------------------------------------------------------
    def _read_records(self, read: FileRead, kind: str) -> None:
        account = self.account
        with read.entry.open() as stream:
            for row in read.records(stream):
                if kind == "ip":
                    self._ip_row(read, row, kind="activity", source="IP Activity")
                    account.add_device_row(row, moment_of(row.get("timestamp", ""))[0], read.label)
                    continue
                record = {column: row.get(column, "").strip() for column in layout.columns_of(kind)}
                moment = None
                if "timestamp" in record:
                    record["timestamp"], moment = moment_of(record["timestamp"])
                record["source"] = read.label
                account.add_record(kind, record, moment)
                user_id, username = record.get("user_id", ""), record.get("username", "")
                if user_id and username:
                    self.known_names.setdefault(user_id, username)
                if kind == "discord_message_transactions":
                    if account.own(user_id) and username and (username, read.label) not in self._seen_usernames:
                        self._seen_usernames.add((username, read.label))
                        account.add_value("usernames", username, read.label, "message transaction")
                    if record["ip"]:
                        self._ip_row(read, row, kind="message", source="Message Activity")

    def _ip_row(self, read: FileRead, row: dict[str, str], *, kind: str, source: str) -> None:
        ip = row.get("ip", "").strip()
        if not meaningful(ip):
            return
        time_text, moment = moment_of(row.get("timestamp", ""))
        payload: dict[str, Any] = {
            "ip": ip,
            "time": time_text,
            "type": source,
            "source": source,
            "source_detail": read.file,
            "platform": "Discord",
            **read.evidence,
        }
        for key in ("user_id", "username", "device", "os", "os_version", "browser"):
            if row.get(key, "").strip():
                payload[key] = row[key].strip()
        self.account.add_ip_log(payload, kind=kind, source=source, source_detail=read.file, moment=moment)
