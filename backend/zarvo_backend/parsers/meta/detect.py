"""Recognising a Meta records page from its first bytes."""

from __future__ import annotations

import re

_MARKERS = (
    rb"meta platforms",
    rb"facebook business record",
    rb"instagram business record",
    rb"whatsapp business record",
    rb"request parameters",
    rb"unified messages",
)
# Pages may open with long style blocks before the first section.
HEAD_BYTES = 262144

_SERVICE = re.compile(rb"\b(instagram|facebook|whatsapp|threads)\b")


def looks_like_meta_page(head: bytes) -> bool:
    """True for an HTML page whose opening names Meta's record sections."""
    lowered = head.lower()
    if b"<" not in lowered:
        return False
    hits = sum(1 for marker in _MARKERS if marker in lowered)
    return hits >= 2 or (hits == 1 and _SERVICE.search(lowered) is not None)
