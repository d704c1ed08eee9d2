"""Google's record lists beyond the account facts (activity, calendars,
contacts, notes, Drive, Photos), each row with its list's columns."""

from __future__ import annotations

READERS: dict = {}
