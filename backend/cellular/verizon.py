"""Which of Verizon's data sessions are placed on their cells. A session is
reported as events under one Charging ID; a tower is known to have been used
when the event is the Charging ID's first (and the records reach far enough
back to say it is the first), or when it brings an eNodeB the Charging ID has
not used yet."""

from __future__ import annotations

from datetime import datetime
from typing import Any, Iterable, Iterator

# The records must reach this far before a Charging ID's first event for it to be its first.
EARLY_HOURS = 48


def _moment(text: str) -> datetime | None:
    try:
        return datetime.fromisoformat(text.replace("Z", "+00:00")) if text else None
    except ValueError:
        return None


def _enodeb(event: dict[str, Any]) -> str:
    cells = event.get("cells") or []
    if not cells:
        return ""
    cell = cells[0]["cell"]
    if cell.startswith(("enb:", "gnb:")):
        return cell
    return f"enb:{int(cell) // 256}" if cell.isdigit() else cell


def place_data_sessions(events: Iterable[dict[str, Any]], records_start: str) -> Iterator[dict[str, Any]]:
    """The events with `map_basis` or the `unplaced` reason of their Charging ID's rule, in time order."""
    ordered = sorted(events, key=lambda event: (event.get("start") or "~", event["id"]))
    begin = _moment(records_start)
    used_by_charging_id: dict[str, set[str]] = {}
    seen_in_records: set[str] = set()
    for event in ordered:
        enodeb = _enodeb(event)
        moment = _moment(event.get("start", ""))
        hours = (moment - begin).total_seconds() / 3600 if moment and begin else None
        used = used_by_charging_id.setdefault(event["charging_id"], set())
        first = not used
        new_in_records = bool(enodeb) and enodeb not in seen_in_records
        if enodeb:
            seen_in_records.add(enodeb)
        features = event.setdefault("features", [])
        if event.get("unplaced"):
            pass
        elif event.get("bytes_up") == 0 or event.get("bytes_down") == 0:
            event["unplaced"] = "no_data_exchanged"
            features.append("0 MB: no data was exchanged with the cell site")
        elif first:
            if hours is None or hours < EARLY_HOURS:
                event["unplaced"] = "charging_id_early"
                if hours is not None:
                    features.append(f"This Charging ID first appears {hours:g} hours after the start of the records")
            else:
                event["map_basis"] = {"rule": "first_event", "hours_back": int(hours)}
                features.append("First event of its Charging ID")
        elif enodeb in used:
            event["unplaced"] = "charging_id_repeat"
        else:
            rule = "first_enodeb_in_records" if new_in_records else "handover"
            event["map_basis"] = {"rule": rule, "hours_back": int(hours) if hours is not None else None}
            features.append(
                "The first time this eNodeB appears in all the records"
                if new_in_records
                else "A handover: the first time this eNodeB appears within its Charging ID"
            )
        used.add(enodeb)
        if not features:
            del event["features"]
        yield event
