"""Reading an X return: the files of each account (a production's
"{account id}-{kind}.txt", or one archive's "data/*.js"), the account's own
records first (they name its id and username, which tell its messages from
others'), then its posts and direct messages with their media, its addresses,
devices, following and likes."""

from __future__ import annotations

import posixpath
import sqlite3
from json.encoder import encode_basestring as _json_text
from pathlib import Path
from typing import Any, Callable

from ...events import Progress, dumps, utf8_line
from ...inputs import Entry, error_text
from ... import timeutil
from ...profile import digest, meaningful
from ...readers.text import decode
from ...stores import MessageRows, StoreError, message_row_of, to_json
from ..reading import BuiltApart, FileRead, ReturnReader, file_media_item
from . import layout
from .account import XAccount
from .layout import moment_of, text, unwrap

STAGE = "Reading X records"

# The record kinds read, with the section each one's rows cite.
SECTIONS = {
    "account": "Account",
    "ageinfo": "Age Information",
    "account-creation-ip": "Account Creation IP",
    "ip-audit": "IP Audit",
    "device-token": "Device Tokens",
    "phone-number": "Phone Number",
    "screen-name-change": "Username Changes",
    "email-address-change": "E-mail Changes",
    "tweets": "Tweets",
    "tweet": "Tweets",
    "deleted-tweets": "Deleted Tweets",
    "direct-messages": "Direct Messages",
    "deleted-direct-messages": "Deleted Direct Messages",
    "direct-messages-group": "Group Direct Messages",
    "following": "Following",
    "like": "Likes",
}
# Read in this order: identity before the messages that need it.
_ORDER = [
    "account",
    "screen-name-change",
    "email-address-change",
    "phone-number",
    "ageinfo",
    "account-creation-ip",
    "ip-audit",
    "device-token",
    "tweets",
    "tweet",
    "deleted-tweets",
    "direct-messages",
    "direct-messages-group",
    "deleted-direct-messages",
    "following",
    "like",
]
_MEDIA_FOLDERS = {
    "tweets": "tweets",
    "tweet": "tweets",
    "deleted-tweets": "deleted_tweets",
    "direct-messages": "direct_messages",
    "deleted-direct-messages": "direct_messages",
    "direct-messages-group": "direct_messages_group",
}


_POSTS = frozenset({"tweets", "tweet", "deleted-tweets"})


def post_id(tweet: dict[str, Any]) -> str:
    return text(tweet.get("id_str")) or text(tweet.get("id"))


def build_posts(context: tuple, items: list[tuple]) -> tuple[list, MessageRows, list[int], int]:
    """The `x_tweets` records (as the list takes them: bucket, identity, sort
    key and text) and the message store rows of posts as `XReturnParser._tweets` gives
    them (each item holds its record's JSON text, which costs less to hand
    over than its objects; the rows go back as `MessageRows`, which reach the
    store's inserting process, where there is one, without being read on the
    way), built apart from the file's reading (in a worker
    process, or in the parse's own); the numbers of the records of an unexpected shape, which
    give neither; and the number of the first text `RecordFile.laid_out` took
    for a record that is not one whole record (0 when none is): the items from
    it on are left to the file's reading. An item of `laid_out`'s has no post
    id: it is read from the record here, and a record without one is no post.
    A record's text and a payload's JSON are put together from
    their members' (what is the file's, once), as `list_record_text` and
    `to_json` write them: the record's members sorted, the payload's in order."""
    kind, label, section, evidence, account_id, own_name, thread = context
    deleted = kind == "deleted-tweets"
    label_json = _json_text(label)
    authored = (
        f',"platform":"X","thread_id":{_json_text(thread)},"thread_name":"Posts",'
        f'"author":{_json_text(own_name)},"author_id":{_json_text(account_id)},"sent":'
    )
    posted = (
        f',"artifact_type":"post","category":"Posts","source_section":{_json_text(section)},'
        f'"direction":"outgoing",{to_json(evidence)[1:-1]}'
    )
    records, rows, odd = [], [], []
    for number, record_json, tweet_id, media in items:
        try:
            tweet = unwrap(layout.record_of(record_json))
        except (ValueError, RecursionError):
            return records, MessageRows(rows), odd, number
        if tweet_id is None:
            tweet_id = post_id(tweet) if tweet else ""
            if not tweet_id:
                continue
        try:
            raw = text(tweet.get("created_at"))
            created, moment = moment_of(raw)
            entities = tweet.get("entities") if isinstance(tweet.get("entities"), dict) else {}
            mentions = [
                {
                    "id": text(item.get("id_str")) or text(item.get("id")),
                    "screen_name": text(item.get("screen_name")),
                    "name": text(item.get("name")),
                }
                for item in entities.get("user_mentions") or []
                if isinstance(item, dict)
            ]
            edit = (
                (tweet.get("edit_info") or {}).get("initial") or {} if isinstance(tweet.get("edit_info"), dict) else {}
            )
            editable = text(edit.get("editableUntil")) if isinstance(edit, dict) else ""
            editable = moment_of(editable)[0] if editable else ""
            created_json = _json_text(created)
            reply_user = text(tweet.get("in_reply_to_user_id_str")) or text(tweet.get("in_reply_to_user_id"))
            reply_status = text(tweet.get("in_reply_to_status_id_str")) or text(tweet.get("in_reply_to_status_id"))
            gone = (
                f'"deleted":true,"deleted_at":{_json_text(moment_of(text(tweet.get("deleted_at")))[0])},'
                if deleted
                else ""
            )
            # x_tweets is a list of the result: its records are written as `dumps` writes them.
            record = (
                f'{{"created_at":{created_json},{gone}"editable_until":{_json_text(editable)},'
                f'"evidence_source":{label_json},'
                f'"favorite_count":{_json_text(text(tweet.get("favorite_count")))},'
                f'"in_reply_to_screen_name":{_json_text(text(tweet.get("in_reply_to_screen_name")))},'
                f'"in_reply_to_status_id":{_json_text(reply_status)},'
                f'"in_reply_to_user_id":{_json_text(reply_user)},'
                f'"language":{_json_text(text(tweet.get("lang")))},'
                f'"mentions":{dumps(mentions) if mentions else "[]"},'
                f'"retweet_count":{_json_text(text(tweet.get("retweet_count")))},'
                f'"source":{_json_text(text(tweet.get("source")))},"tweet_id":{_json_text(tweet_id)}}}'
            )
            body = text(tweet.get("full_text")) or text(tweet.get("text"))
            identity = _json_text(tweet_id)
            payload_json = (
                f'{{"id":{identity},"message_id":{identity}{authored}{created_json},"body":{_json_text(body)}{posted}'
            )
            if created != raw:
                payload_json += f',"sent_raw":{_json_text(raw)}'
            if deleted:
                payload_json += ',"deleted":true'
            if media:
                payload_json += f',"media":{to_json(media)}'
            missing = not body and not media
            # The list's sort key and the message's, from the text of a time read.
            sort_key, sent_sort = (
                ("", timeutil.sent_sort_key(created)) if moment is None else timeutil.iso_sort_keys(created)
            )
            # The row's columns and facts as `message_row` reads them from the payload: a post is an
            # outgoing activity of the search table with its body.
            built = (
                ("", digest("x_tweets", tweet_id), sort_key, utf8_line(record)),
                message_row_of(
                    tweet_id,
                    thread,
                    "X",
                    "",
                    own_name,
                    created,
                    sent_sort,
                    "post",
                    section,
                    "outgoing",
                    1 if missing else 0,
                    f'{payload_json},"content_missing":{"true" if missing else "false"}}}',
                    ((body, "", 1, "activity"), 0, False),
                ),
            )
        except Exception:  # one record of an unexpected shape costs that record
            odd.append(number)
            continue
        records.append(built[0])
        rows.append(built[1])
    return records, MessageRows(rows), odd, 0


class _Reread(Exception):
    """A text `RecordFile.laid_out` took for a record is not one: the file is read again from the record `number`."""

    def __init__(self, number: int):
        super().__init__(number)
        self.number = number


class _Group:
    """The files of one account: (kind, entry) records and media by folder kind and owner id."""

    def __init__(self, key: str):
        self.key = key
        self.files: list[tuple[str, Entry, bool]] = []  # kind, entry, whether an archive script
        self.media: dict[tuple[str, str], list[Entry]] = {}
        self.threads: set[str] = set()  # the post threads made so far


class XReturnParser(ReturnReader):
    def __init__(self, entries: list[Entry], root: str, store_root: Path, progress: Progress):
        super().__init__(entries, root, progress)
        self.store_root = store_root
        self._posts: BuiltApart | None = None  # the current file's posts, built while it is read
        self._number = 0  # the place of the record being read in its file
        self._records: layout.RecordFile | None = None  # the file being read
        self._left_out: list[int] = []  # the current file's records of an unexpected shape

    # -- the files --------------------------------------------------------------------
    def _groups(self) -> list[_Group]:
        groups: dict[str, _Group] = {}

        def group(key: str) -> _Group:
            return groups.setdefault(key, _Group(key))

        def folder(entry: Entry, up: int) -> str:
            path = entry.name.replace("\\", "/")
            for _ in range(up):
                path = posixpath.dirname(path)
            return f"archive:{entry.archive_source}!{path}"

        for entry in self.entries:
            named = layout.production_name(entry.base_name)
            place = layout.media_place(entry.name)
            kind = layout.archive_kind(entry.name)
            if place is not None:
                owner, folder_kind = place
                key = owner or folder(entry, 2)
                group(key).media.setdefault((folder_kind, layout.media_owner(entry.base_name)), []).append(entry)
            elif named is not None:
                group(named[0]).files.append((named[1], entry, False))
            elif kind is not None:
                group(folder(entry, 1)).files.append((kind, entry, True))
        order = {kind: index for index, kind in enumerate(_ORDER)}
        for held in groups.values():
            held.files.sort(key=lambda item: (order.get(item[0], len(order)), item[1].display))
        return [held for held in groups.values() if held.files]

    def report(self, entry: Entry, section: str, done: int) -> None:
        self.progress.report(
            stage=STAGE, current_path=entry.display, provider="x", artifact=section, current=done, total=entry.size
        )

    def run(self) -> list[dict[str, Any]]:
        profiles = []
        for held in self._groups():
            account = XAccount(self.store_root, held.key)
            try:
                if not held.key.startswith("archive:"):
                    account.set_account_id(held.key)
                read_any = False
                for kind, entry, archive in held.files:
                    read_any |= self._read(account, held, kind, entry, archive)
                self._add_left_media(account, held)
                if read_any:
                    profiles.append(account.finish())
                else:
                    account.abort()
            except BaseException:
                account.abort()
                raise
        return profiles

    def _read(self, account: XAccount, held: _Group, kind: str, entry: Entry, archive: bool) -> bool:
        """Reads one file; whatever it holds wrong costs that file, never the return."""
        self.used.add(id(entry))
        if kind not in SECTIONS:
            self.unread.append((entry, layout.NOT_READ))
            return False
        read = FileRead(entry, self.root, kind, SECTIONS[kind])
        self.report(entry, read.section, 0)
        reader: Callable[..., None] = getattr(self, "_" + kind.replace("-", "_"))
        records: layout.RecordFile | None = None
        left_out = self._left_out = []
        # Posts without media files are handed on as their records' texts, unread here.
        laid_out = kind in _POSTS and all(folder != _MEDIA_FOLDERS[kind] for folder, _owner in held.media)
        cut = False
        try:
            with entry.open() as stream:
                records = layout.RecordFile(decode(stream.read()), archive=archive)
            while True:
                try:
                    self._read_records(account, held, read, records, reader, laid_out)
                    break
                except _Reread as reread:
                    records.rewind(reread.number)
                    left_out[:] = [number for number in left_out if number < reread.number]
                    laid_out = False
        except (StoreError, sqlite3.Error):
            raise
        except layout.BodyError as error:
            # What was read before the body stopped parsing is kept, and said to be a part.
            self.unread.append((entry, str(error)))
            cut = True
        except Exception as error:  # one file that cannot be read costs that file, not the return
            self.unread.append((entry, f"cannot be read: {error_text(error)}"))
            return False
        if left_out:
            self.warnings.append(
                f"{entry.display}: {len(left_out)} record(s) of an unexpected shape were left out "
                f"(the first is record {min(left_out)})"
            )
        if records is None or (cut and not records.read):
            return False
        account.add_source(entry.display, **({} if archive else {"signed": records.signed}))
        if not archive and not records.signed:
            self.warnings.append(f"{entry.display}: no signature block follows its records")
        if not cut:
            self.parsed_inputs.append(entry.display)
        self.report(entry, read.section, entry.size)
        return True

    def _read_records(
        self,
        account: XAccount,
        held: _Group,
        read: FileRead,
        records: layout.RecordFile,
        reader: Callable[..., None],
        laid_out: bool,
    ) -> None:
        with self._posts_of(account, held, read) as self._posts:
            self._records = records
            if laid_out:
                for record_text in records.laid_out():
                    self._posts.add((records.read, record_text, None, None), read)
            for record in records.records():
                self._number = records.read
                try:
                    reader(account, held, read, record)
                except (StoreError, sqlite3.Error, _Reread):
                    raise
                except Exception:  # one record of an unexpected shape costs that record
                    self._left_out.append(self._number)

    def _posts_of(self, account: XAccount, held: _Group, read: FileRead) -> BuiltApart:
        """Where a file's posts are built: apart when the file holds posts and is large, else here."""
        thread = f"x-posts-{account.account_id or held.key}"
        return BuiltApart(
            build_posts,
            (read.kind, read.label, read.section, read.evidence, account.account_id, account.own_name, thread),
            lambda built, _read: self._take_posts(account, held, read, built),
            size=read.entry.size if read.kind in _POSTS else 0,
            messages=True,
            warn=lambda words: self.warnings.append(f"{read.entry.display}: {words}"),
        )

    # -- the account ----------------------------------------------------------------
    def _account(self, account: XAccount, _held, read: FileRead, record: Any) -> None:
        row = unwrap(record) or {}
        account.set_account_id(text(row.get("accountId")))
        account.set_username(text(row.get("username")), read.label, "username at production")
        account.add_value("names", text(row.get("accountDisplayName")), read.label)
        account.add_value("emails", text(row.get("email")), read.label, "account e-mail")
        if text(row.get("createdVia")):
            account.created_via = text(row["createdVia"])
        if text(row.get("createdAt")) and not account.registration_date:
            account.registration_date = moment_of(text(row["createdAt"]))[0]

    def _screen_name_change(self, account: XAccount, _held, read: FileRead, record: Any) -> None:
        change = (unwrap(record) or {}).get("screenNameChange") or {}
        for key in ("changedFrom", "changedTo"):
            account.add_value("usernames", text(change.get(key)), read.label, "username change")

    def _email_address_change(self, account: XAccount, _held, read: FileRead, record: Any) -> None:
        change = (unwrap(record) or {}).get("emailChange") or {}
        for key in ("changedFrom", "changedTo"):
            account.add_value("emails", text(change.get(key)), read.label, "e-mail change")

    def _phone_number(self, account: XAccount, _held, read: FileRead, record: Any) -> None:
        account.add_value("phones", text((unwrap(record) or {}).get("phoneNumber")), read.label, "account phone")

    def _ageinfo(self, account: XAccount, _held, _read: FileRead, record: Any) -> None:
        meta = unwrap(record) or {}
        info = meta.get("ageInfo") if isinstance(meta.get("ageInfo"), dict) else meta
        age = info.get("age")
        ages = [text(value) for value in age] if isinstance(age, list) else [text(age)]
        if any(ages):
            account.age = ", ".join(value for value in ages if value)

    # -- addresses and devices -------------------------------------------------------
    def _ip(self, account: XAccount, read: FileRead, ip: str, time: str, *, kind: str, source: str) -> None:
        if not meaningful(ip):
            return
        kept, moment = moment_of(time)
        payload = {
            "ip": ip,
            "time": kept,
            "type": source,
            "source": source,
            "source_detail": read.file,
            "platform": "X",
            **read.evidence,
        }
        if account.account_id:
            payload["account_id"] = account.account_id
        account.add_ip_log(payload, kind=kind, source=source, source_detail=read.file, moment=moment)

    def _account_creation_ip(self, account: XAccount, _held, read: FileRead, record: Any) -> None:
        row = unwrap(record) or {}
        ip = text(row.get("userCreationIp"))
        self._ip(account, read, ip, account.registration_date, kind="registration", source="Account Creation IP")
        if meaningful(ip) and not account.registration_ip:
            account.registration_ip = ip

    def _ip_audit(self, account: XAccount, _held, read: FileRead, record: Any) -> None:
        row = unwrap(record) or {}
        self._ip(account, read, text(row.get("loginIp")), text(row.get("createdAt")), kind="login", source="IP Audit")

    def _device_token(self, account: XAccount, _held, read: FileRead, record: Any) -> None:
        # The token itself opens the account's session: it is never kept.
        row = unwrap(record) or {}
        name = text(row.get("clientApplicationName"))
        application = text(row.get("clientApplicationId"))
        if not (name or application):
            return
        account.add_device(
            {
                "device_name": name or f"Application {application}",
                "client_application_id": application,
                "first_seen": moment_of(text(row.get("createdAt")))[0],
                "last_seen": moment_of(text(row.get("lastSeenAt")))[0],
                "source": read.label,
            }
        )

    # -- posts -----------------------------------------------------------------------
    def _tweets(self, account: XAccount, held: _Group, read: FileRead, record: Any) -> None:
        """What a post needs of the reading (its media files, its thread) is
        done here; its record and message are built by `build_posts`."""
        tweet = unwrap(record)
        if not tweet:
            return
        tweet_id = post_id(tweet)
        if not tweet_id:
            return
        thread = f"x-posts-{account.account_id or held.key}"
        files = held.media.get((_MEDIA_FOLDERS[read.kind], tweet_id), [])
        media = None
        if files:
            created, moment = moment_of(text(tweet.get("created_at")))
            media = [self._attach(account, read, entry, tweet_id, thread, "Posts", created, moment) for entry in files]
        self._posts.add((self._number, self._records.last_text(), tweet_id, media), read)

    _tweet = _tweets
    _deleted_tweets = _tweets

    def _take_posts(
        self, account: XAccount, held: _Group, read: FileRead, built: tuple[list, MessageRows, list[int], int]
    ) -> None:
        records, rows, odd, reread = built
        thread = f"x-posts-{account.account_id or held.key}"
        if (rows or odd) and thread not in held.threads:
            held.threads.add(thread)
            account.add_thread(thread, "Posts", [{"label": account.own_name, "identifier": account.account_id}])
        tweets = account.list_field("x_tweets")
        if records:
            tweets.add_texts(records)
        if rows:
            account.add_message_rows(rows, read.evidence["evidence_sources"][0], read.evidence["evidence_sources"])
        self._left_out.extend(odd)
        if reread:
            raise _Reread(reread)

    # -- direct messages -------------------------------------------------------------
    def _direct_messages(self, account: XAccount, held: _Group, read: FileRead, record: Any) -> None:
        conversation = unwrap(record)
        if not conversation:
            return
        thread = text(conversation.get("conversationId"))
        members: dict[str, str] = {}
        if account.account_id:
            members[account.account_id] = account.own_name
        for item in conversation.get("messages") or []:
            message = item.get("messageCreate") if isinstance(item, dict) else None
            if not isinstance(message, dict):
                continue  # joins, leaves and renames of a group are not messages
            message_id = text(message.get("id"))
            sender, recipient = text(message.get("senderId")), text(message.get("recipientId"))
            for person in (sender, recipient):
                if person:
                    members.setdefault(person, "")
            sent, moment = moment_of(text(message.get("createdAt")))
            body = text(message.get("text"))
            thread = thread or "-".join(sorted(filter(None, (sender, recipient))))
            own = account.own(sender)
            message_id = message_id or "x:" + digest(thread, sender, sent, body)
            payload: dict[str, Any] = {
                "id": message_id,
                "message_id": message_id,
                "platform": "X",
                "thread_id": thread,
                "author": account.own_name if own else sender,
                "author_id": sender,
                "recipient_id": recipient,
                "sent": sent,
                "body": body,
                "artifact_type": "message",
                "source_section": read.section,
                "direction": "outgoing" if own else "incoming",
                **read.evidence,
            }
            if read.kind == "deleted-direct-messages":
                payload["deleted"] = True
            urls = [text(url) for url in message.get("mediaUrls") or [] if text(url)]
            files = held.media.get((_MEDIA_FOLDERS[read.kind], message_id), [])
            label = self._thread_label(thread, members, account)
            payload["thread_name"] = label
            if files:
                payload["media"] = [
                    self._attach(account, read, entry, message_id, thread, label, sent, moment) for entry in files
                ]
            if urls:
                payload["media_urls"] = urls
            payload["content_missing"] = not body and not files and not urls
            account.add_message(payload)
        if thread:
            label = self._thread_label(thread, members, account)
            account.add_thread(
                thread, label, [{"label": name or person, "identifier": person} for person, name in members.items()]
            )

    _deleted_direct_messages = _direct_messages
    _direct_messages_group = _direct_messages

    @staticmethod
    def _thread_label(thread: str, members: dict[str, str], account: XAccount) -> str:
        others = [person for person in members if not account.own(person)]
        return f"Direct Messages with {', '.join(others)}" if others else f"Direct Messages {thread}"

    # -- media ---------------------------------------------------------------------------
    def _media_item(self, entry: Entry, collection: str) -> dict[str, Any]:
        self.used.add(id(entry))
        return file_media_item(entry, self.root, "x", collection)

    def _attach(
        self,
        account: XAccount,
        read: FileRead,
        entry: Entry,
        message_id: str,
        thread: str,
        label: str,
        sent: str,
        moment,
    ) -> dict[str, Any]:
        item = self._media_item(entry, read.section)
        item.update({"sent": sent, "thread_id": thread, "thread_name": label})
        account.add_media(item, moment)
        account.add_source(entry.display)
        account.add_media_association(
            {
                "id": f"{item['media_id']}|{message_id}",
                "media_id": item["media_id"],
                "association_type": "message",
                "confidence": "linked",
                "message_id": message_id,
                "thread_id": thread,
                "thread_name": label,
                "sent": sent,
                "source": read.label,
            },
            moment,
        )
        return {
            key: item[key]
            for key in (
                "media_id",
                "source_name",
                "archive_source",
                "archive_member",
                "local_path",
                "kind",
                "extension",
            )
            if item.get(key) != ""
        }

    def _add_left_media(self, account: XAccount, held: _Group) -> None:
        """Media files no record names are still the account's media."""
        for (folder_kind, _owner), files in held.media.items():
            for entry in files:
                if id(entry) not in self.used:
                    account.add_media(self._media_item(entry, folder_kind.replace("_", " ").title()), None)
                    account.add_source(entry.display)

    # -- following and likes ---------------------------------------------------------
    def _following(self, account: XAccount, _held, read: FileRead, record: Any) -> None:
        row = unwrap(record) or {}
        account_id = text(row.get("accountId"))
        if account_id:
            account.add_record(
                "x_following",
                {"account_id": account_id, "user_link": text(row.get("userLink")), "source": read.label},
                account_id,
                None,
            )

    def _like(self, account: XAccount, _held, read: FileRead, record: Any) -> None:
        row = unwrap(record) or {}
        tweet_id = text(row.get("tweetId"))
        if tweet_id:
            account.add_record(
                "x_likes",
                {
                    "tweet_id": tweet_id,
                    "full_text": text(row.get("fullText")),
                    "expanded_url": text(row.get("expandedUrl")),
                    "source": read.label,
                },
                tweet_id,
                None,
            )
