"""Account facts of a Google production: subscriber information with its IP
activity, change history, access logs and their aggregated activities, target
associations, Play Store devices and installs, the Voice subscription and
Google Pay profiles."""

from __future__ import annotations

import ipaddress
import re
from typing import Any, Iterable

from ... import timeutil
from ...htmlrecords import label_key
from ...profile import meaningful, snake
from ...readers.tables import TableRow
from ...profile import split_ip_port
from . import times
from .lines import Line, blocks, key_value

_EMAIL = re.compile(r"[A-Za-z0-9._%+'-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}")
_IP = re.compile(
    r"(?:\d{1,3}\.){3}\d{1,3}(?::\d{1,5})?|\[[0-9a-fA-F:.]+\](?::\d{1,5})?|"
    r"[0-9a-fA-F]{0,4}(?::[0-9a-fA-F]{0,4}){2,7}"
)
_SPLIT = re.compile(r"\s*[,;\n]\s*")


def pick(row: dict[str, str], *names: str) -> str:
    """The first filled value among the given column keys."""
    for name in names:
        value = row.get(name, "")
        if value and meaningful(value):
            return value.strip()
    return ""


def row_of(item: TableRow) -> dict[str, str]:
    return {label_key(name): value for name, value in item.values.items()}


def split_values(text: str) -> list[str]:
    return [part for part in _SPLIT.split(text or "") if part and meaningful(part)]


def emails_in(text: str) -> list[str]:
    return _EMAIL.findall(text or "")


def first_ip(text: str) -> str:
    """The first IP address in a text (with its port when one is written), or ""."""
    for match in _IP.finditer(text or ""):
        candidate = match.group(0)
        try:
            ipaddress.ip_address(split_ip_port(candidate)[0].strip("[]"))
        except ValueError:
            continue  # a clock time or other run of digits and colons
        return candidate if "]:" in candidate else candidate.strip("[]")
    return ""


TIME_COLUMNS = ("timestamp", "activity timestamp", "time", "date", "date time", "timestamp (utc)", "event time")
IP_COLUMNS = ("ip address", "ip", "ip addresses", "ip address used")


# Device times kept as the earliest, or the latest, of every row that gives them.
_EARLIEST = {"first_activity", "first_registered", "first_seen"}
_LATEST = {"last_activity", "last_seen"}


# -- devices ---------------------------------------------------------------------------


def note_device(ctx, fields: dict[str, Any], moment=None) -> None:
    """A device of the account, joined with the one of the same Android id or
    Apple IDFV seen before; its activity spans every time it was seen."""
    account = ctx.account
    android_id = fields.get("android_id", "")
    ios_id = fields.get("ios_id", "")
    if android_id:
        account.add_android_id(android_id)
    key = f"android:{android_id.lower()}" if android_id else (f"ios:{ios_id.lower()}" if ios_id else "")
    index = account.device_index
    device = index.get(key) if key else None
    if device is None:
        device = {"source": ctx.label()}
        account.devices.append(device)
        if key:
            index[key] = device
    for name, value in fields.items():
        if value in ("", None, []):
            continue
        held = device.get(name)
        if name in _EARLIEST and held:
            device[name] = min(held, value)
        elif name in _LATEST and held:
            device[name] = max(held, value)
        else:
            device.setdefault(name, value)
    if moment is not None:
        stamp = timeutil.iso_utc(moment)
        if not device.get("first_activity") or stamp < device["first_activity"]:
            device["first_activity"] = stamp
        if not device.get("last_activity") or stamp > device["last_activity"]:
            device["last_activity"] = stamp


# -- IP rows ---------------------------------------------------------------------------


def ip_row(ctx, address: str, time_text: str, source: str, *, kind: str, extra: dict[str, Any] | None = None) -> None:
    ip, port = split_ip_port(address)
    if not ip:
        return
    kept, moment = times.kept(time_text)
    row = {
        "ip": ip,
        "time": kept,
        "type": (extra or {}).get("type") or source,
        "source": source,
        "source_detail": ctx.file,
        "platform": "Google",
        **(extra or {}),
        **ctx.evidence(),
    }
    if kept != time_text.strip() and time_text.strip():
        row["time_raw"] = time_text.strip()
    if port:
        row["port"] = port
    ctx.account.add_ip_log(row, kind=kind, source=source, source_detail=ctx.file, moment=moment)


def _activity_row(ctx, row: dict[str, str], source: str, raw: dict[str, str]) -> None:
    address = first_ip(pick(row, *IP_COLUMNS))
    time_text = pick(row, *TIME_COLUMNS)
    android_id = pick(row, "android id", "android device id")
    ios_id = pick(row, "apple idfv", "idfv", "ios device id", "apple id for vendor")
    user_agent = pick(row, "user agent", "user agent string")
    extra = {
        key: value
        for key, value in (
            ("type", pick(row, "activity type", "activity", "type", "event")),
            ("android_id", android_id),
            ("ios_id", ios_id),
            ("user_agent", user_agent),
            ("product", pick(row, "product name", "product")),
            ("sub_product", pick(row, "sub-product name")),
            ("country", pick(row, "activity country", "country")),
            ("region", pick(row, "activity region", "region")),
            ("city", pick(row, "activity city", "city")),
        )
        if value
    }
    extra["raw_fields"] = raw
    if address:
        ip_row(ctx, address, time_text, source, kind="activity", extra=extra)
    if android_id or ios_id:
        fields = {
            "android_id": android_id,
            "ios_id": ios_id,
            "description": user_agent,
            "kind": "Android Device" if android_id else "iOS Device",
            "os_type": "Android" if android_id else "iOS",
        }
        note_device(ctx, fields, times.moment(time_text))


# -- subscriber information -----------------------------------------------------------------


def read_subscriber_info(ctx, items: Iterable[Line | TableRow]) -> None:
    account = ctx.account
    source = ctx.label()
    for item in items:
        if isinstance(item, TableRow):
            row = row_of(item)
            if pick(row, *IP_COLUMNS):
                _activity_row(ctx, row, "Subscriber Info IP Activity", item.values)
            continue
        found = key_value(item.text)
        if found is None:
            continue
        key, label, value = found
        if not value or not meaningful(value):
            continue
        if key == "google account id":
            if account.gaia and value.strip() != account.gaia:
                ctx.warn(
                    f"the subscriber information names the account {value.strip()}, the export summary {account.gaia}"
                )
        elif key in ("name", "full name", "given name and family name"):
            account.add_value("names", value, source)
        elif key in ("e-mail", "email"):
            for address in emails_in(value):
                account.add_own_email(address, source)
        elif key in ("alternate e-mails", "alternate emails", "alternate e-mail"):
            for address in emails_in(value):
                account.add_own_email(address, source)
        elif key in ("recovery e-mail", "recovery email"):
            for address in emails_in(value):
                account.add_value("emails", address, source, "recovery email")
        elif key in ("contact e-mail", "contact email"):
            for address in emails_in(value):
                account.add_value("emails", address, source)
        elif key in ("recovery sms", "recovery phone"):
            for phone in split_values(value):
                account.add_value("phones", phone, source, "recovery sms")
        elif key in (
            "user phone numbers",
            "phone numbers",
            "phone number",
            "2-step verification phone",
            "verification phone",
        ):
            for phone in split_values(value):
                association = (
                    "verification phone"
                    if "verification" in key
                    else ("verified" if "verified" in phone.lower() else "")
                )
                account.add_value("phones", phone, source, association)
        elif key in ("created on", "creation date", "created"):
            kept, _moment = times.kept(value)
            account.add_fact("registration_date", kept)
            account.add_date("account_created", kept)
        elif key.startswith("terms of service ip"):
            address = first_ip(value)
            when = value.split(" on ", 1)[1] if " on " in value else str(account.facts.get("registration_date", ""))
            if address:
                ip_row(ctx, address, when, "Registration (Terms of Service IP)", kind="registration")
        elif key.startswith("birthday"):
            account.add_fact("date_of_birth", times.birthday(value))
        elif key == "status":
            account.add_fact("status", value)
        elif key == "last logins":
            for login in split_values(value):
                account.add_date("last_logins", times.kept(login)[0])
        elif key in ("last updated date", "last updated"):
            account.add_date("last_updated", times.kept(value)[0])
        elif key in ("deletion date", "deleted on"):
            account.add_date("deletion_date", times.kept(value)[0])
        elif key in ("deletion ip", "last login ip"):
            address = first_ip(value)
            if address:
                ip_row(ctx, address, "", label, kind="activity")


def read_change_history(ctx, items: Iterable[Line | TableRow]) -> None:
    for record in blocks(items):
        change = pick(record, "change type", "type", "event")
        time_text = pick(record, *TIME_COLUMNS)
        old, new = pick(record, "old value", "old"), pick(record, "new value", "new")
        address = first_ip(pick(record, *IP_COLUMNS))
        if address:
            ip_row(
                ctx,
                address,
                time_text,
                "Change History",
                kind="change",
                extra={"type": change or "Change History", "change_type": change, "old_value": old, "new_value": new},
            )
        if "mail" in change.lower():
            association = "recovery email" if "recovery" in change.lower() else ""
            for found in emails_in(new):
                ctx.account.add_value("emails", found, ctx.label(), association)
        if time_text:
            ctx.account.add_date("account_updates", times.kept(time_text)[0])


def read_access_activity(ctx, items: Iterable[Line | TableRow]) -> None:
    for record in blocks(items):
        _activity_row(ctx, record, "Access Log Activity", record)


def read_access_devices(ctx, items: Iterable[Line | TableRow]) -> None:
    for record in blocks(items):
        android_id = pick(record, "android id", "android device id")
        ios_id = pick(record, "apple idfv", "idfv", "ios device id")
        first = pick(record, "device first activity timestamp", "first activity", "first seen", "device first activity")
        last = pick(record, "device last activity timestamp", "last activity", "last seen", "device last activity")
        fields = {
            "android_id": android_id,
            "ios_id": ios_id,
            "model": pick(record, "device model", "model", "marketing name"),
            "manufacturer": pick(record, "brand name", "manufacturer", "brand"),
            "os": pick(record, "os", "operating system"),
            "os_version": pick(record, "os version"),
            "kind": pick(record, "device type", "type"),
            "user_agent": pick(record, "user agent"),
        }
        if first:
            fields["first_seen"] = times.kept(first)[0]
        if last:
            fields["last_seen"] = times.kept(last)[0]
        note_device(ctx, {key: value for key, value in fields.items() if value})


AGGREGATE_KEYS = {
    "webgl_renderer": "webgl_renderers",
    "device_timezone": "device_timezones",
    "timezone": "device_timezones",
    "time_zone": "device_timezones",
    "language": "languages",
    "screen_resolution": "screen_resolutions",
    "available_screen_resolution": "available_screen_resolutions",
    "screen_max_touch_point": "screen_max_touch_points",
    "max_touch_point": "screen_max_touch_points",
    "hardware_concurrency": "hardware_concurrency",
    "navigator_device_memory": "navigator_device_memory",
    "device_memory": "navigator_device_memory",
    "font_fingerprint": "font_fingerprints",
    "audio_video_codec_hash": "audio_video_codec_hashes",
    "codec_hash": "audio_video_codec_hashes",
    "keyboard_layout_hash": "keyboard_layout_hashes",
    "stateful_token_id": "stateful_token_ids",
    "oauth_login_id": "oauth_login_ids",
    "sid_cookie_authentication_time": "sid_cookie_authentication_times",
    "android_device_id": "android_device_ids",
    "android_id": "android_device_ids",
    "ip_address": "ip_addresses",
    "ip": "ip_addresses",
    "user_agent": "user_agent",
    "ios_device_id": "ios_device_id",
    "apple_idfv": "ios_device_id",
    "idfv": "ios_device_id",
    "product": "product",
    "product_name": "product",
}
_AGGREGATE_TIMES = {
    "timestamp",
    "timestamps",
    "activity timestamp",
    "activity timestamps",
    "dates",
    "date",
    "time",
    "times",
    "first seen",
    "last seen",
    "first timestamp",
    "last timestamp",
}


def aggregate_key(label: str) -> str:
    key = snake(label)
    for candidate in (key, key[:-1] if key.endswith("s") else key, key[:-2] if key.endswith("es") else key):
        if candidate in AGGREGATE_KEYS:
            return AGGREGATE_KEYS[candidate]
    return key


def read_aggregated_activities(ctx, items: Iterable[Line | TableRow]) -> None:
    """Rows of a kind column and a value column, or one column per kind; the
    time columns give every row's dates."""
    account = ctx.account
    evidence = ctx.evidence()
    for record in blocks(items):
        dates = []
        for name, value in record.items():
            if name in _AGGREGATE_TIMES:
                dates.extend(times.kept(part)[0] for part in split_values(value))
        kind = pick(record, "activity type", "type", "attribute", "name", "category")
        if kind and "value" in record:
            pairs = [(aggregate_key(kind), record["value"])]
        else:
            pairs = [
                (aggregate_key(name), value)
                for name, value in record.items()
                if name not in _AGGREGATE_TIMES and value and meaningful(value)
            ]
        for key, value in pairs:
            account.add_aggregate(key, value, dates, [], evidence)
            if key == "ip_addresses":
                for when in dates or [""]:
                    ip_row(ctx, value, when, "Aggregated Activities", kind="aggregated")
            elif key == "android_device_ids":
                account.add_android_id(value)


def read_target_association(ctx, items: Iterable[Line | TableRow]) -> None:
    """Accounts Google links to the target by cookies or phone: each is counted,
    and its addresses and numbers are tagged as such; none becomes an account
    of its own."""
    account = ctx.account
    source = ctx.label()
    for record in blocks(items):
        values = " ".join(record.values())
        if not values.strip():
            continue
        account.target_associations += 1
        for address in emails_in(values):
            account.add_value("emails", address, source, "google account target association")
        phone = pick(record, "phone number", "phone", "linked phone", "recovery sms")
        if phone:
            account.add_value("phones", phone, source, "google account target association")


# -- Play Store -------------------------------------------------------------------------


def read_play_devices(ctx, items: Iterable[Line | TableRow]) -> None:
    for record in blocks(items):
        fields = {
            "android_id": pick(record, "android id", "gsf id", "android device id"),
            "manufacturer": pick(record, "manufacturer", "brand"),
            "model": pick(record, "model", "device model", "model name"),
            "device_name": pick(record, "device name", "marketing name", "device display name", "product name"),
            "sim_operator": pick(record, "carrier", "carrier name", "sim operator"),
            "os_version": pick(record, "android version", "os version", "sdk version", "android sdk version"),
            "kind": "Android Device",
            "os_type": "Android",
        }
        registered = pick(record, "registration time", "device registration time", "first registered")
        active = pick(record, "last active", "last time device active", "last activity", "most recent activity")
        if registered:
            fields["first_registered"] = times.kept(registered)[0]
        if active:
            fields["last_activity"] = times.kept(active)[0]
        if any(value for key, value in fields.items() if key not in ("kind", "os_type")):
            fields["raw_fields"] = record
            note_device(ctx, {key: value for key, value in fields.items() if value})


def read_play_installs(ctx, items: Iterable[Line | TableRow]) -> None:
    for record in blocks(items):
        row = {
            "title": pick(record, "title", "app name", "document title", "name"),
            "package": pick(record, "package", "package name", "doc id", "document id"),
            "first_installed": times.kept(
                pick(record, "first installation time", "first installed", "install time", "acquisition time")
            )[0],
            "last_updated": times.kept(pick(record, "last update time", "last updated"))[0],
            "version": pick(record, "version", "version code", "version name"),
            "device_name": pick(record, "device name", "device display name"),
            "device_model": pick(record, "device model", "model"),
            "carrier": pick(record, "carrier", "carrier name"),
            "source": ctx.label(),
        }
        if row["title"] or row["package"]:
            ctx.account.add_record("google_app_installs", row, moment=times.moment(row["first_installed"]))


# -- Voice subscription and Google Pay -----------------------------------------------------

VOICE_KEYS = {
    "voice_number": ("voice number", "google voice number", "phone number", "number"),
    "email": ("email", "e-mail", "account email"),
    "name": ("name", "subscriber name"),
    "google_account_id": ("google account id", "gaia id", "account id"),
    "signup_ip": ("signup ip", "sign up ip", "registration ip"),
    "start_time": ("start time", "signup time", "created", "subscription start"),
    "subscriber_status": ("subscriber status", "status"),
    "subscriber_type": ("subscriber type", "type"),
    "country": ("country",),
    "timezone": ("timezone", "time zone", "signup time zone"),
    "last_outbound_call_time": ("last outbound call time", "last outbound call"),
    "last_outbound_sms_time": ("last outbound sms time", "last outbound sms"),
}
_VOICE_TIMES = ("start_time", "last_outbound_call_time", "last_outbound_sms_time")


def read_voice_subscriber(ctx, record: dict[str, str]) -> None:
    account = ctx.account
    source = ctx.label()
    line: dict[str, Any] = {key: pick(record, *names) for key, names in VOICE_KEYS.items()}
    for key in _VOICE_TIMES:
        line[key] = times.kept(line[key])[0]
    line["forwarding_numbers"] = split_values(
        pick(record, "forwarding numbers", "forwarding number", "forwarding phones")
    )
    line["sip_addresses"] = split_values(pick(record, "sip addresses", "sip address", "sip forwarding"))
    account.add_voice_line(line)
    if line["email"]:
        account.add_value("emails", line["email"], source, "google voice subscriber")
    if line["voice_number"]:
        account.add_value("phones", line["voice_number"], source, "google voice number")
    for number in line["forwarding_numbers"]:
        account.add_value("phones", number, source, "forwarding phone")
    if line["signup_ip"]:
        ip_row(ctx, line["signup_ip"], line["start_time"], "Google Voice Signup", kind="registration")


BILLING_KEYS = {
    "payments_profile_id": ("payments profile id", "profile id", "payment profile id"),
    "billing_customer_number": ("billing customer number", "customer number", "billing id"),
    "customer_type": ("customer type", "profile type"),
    "display_name": ("display name",),
    "account_holder_name": ("account holder name", "cardholder name", "card holder name"),
    "billing_name": ("billing name", "name"),
    "billing_address": ("billing address", "address"),
    "card_scheme": ("card scheme", "card type", "card network", "instrument type"),
    "card_class": ("card class",),
    "last_four": ("last four", "last 4", "last four digits", "card number"),
    "expiration_date": ("expiration date", "expiration", "expiry"),
    "created": ("created", "creation time", "create date", "date added", "created on"),
    "issuing_bank": ("issuing bank", "bank", "card bank name"),
    "email": ("email", "e-mail", "contact email"),
    "phone_number": ("phone number", "phone"),
    "status": ("status", "root entity status"),
    "product": ("product",),
}


def read_billing(ctx, items: Iterable[Line | TableRow]) -> None:
    account = ctx.account
    resource = ctx.resource.kind.lower()
    for record in blocks(items):
        row: dict[str, Any] = {key: pick(record, *names) for key, names in BILLING_KEYS.items()}
        row = {key: value for key, value in row.items() if value}
        if not row:
            continue
        kind = pick(record, "record type", "kind").lower()
        row["record_type"] = kind or ("instrument" if "instrument" in resource else "profile")
        if row.get("created"):
            row["created"] = times.kept(row["created"])[0]
        row["source"] = ctx.label()
        if row.get("billing_customer_number"):
            account.add_billing_number(row["billing_customer_number"])
        if row not in account.billing:
            account.billing.append(row)
        for address in emails_in(row.get("email", "")):
            account.add_value("emails", address, ctx.label())
