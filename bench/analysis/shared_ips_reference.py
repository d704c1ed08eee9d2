"""The reference of the IP-activity benchmark: the shared-address comparison
done with Python's ipaddress module, and ASN lookups with python3-maxminddb.

    shared_ips_reference.py shared OUT.json STORE...
    shared_ips_reference.py lookups OUT.json DATABASE ADDRESSES.txt

Each writes {"seconds": S, ...} to OUT.json, S being the time of the work
alone (the interpreter's start and the imports left out), with the figures
the benchmark checks against its own answer.
"""

from __future__ import annotations

import ipaddress
import json
import sqlite3
import sys
import time
from datetime import datetime, timezone

NON_PUBLIC = [
    ipaddress.ip_network(n)
    for n in (
        "0.0.0.0/8",
        "10.0.0.0/8",
        "100.64.0.0/10",
        "127.0.0.0/8",
        "169.254.0.0/16",
        "172.16.0.0/12",
        "192.0.2.0/24",
        "192.168.0.0/16",
        "198.51.100.0/24",
        "203.0.113.0/24",
        "224.0.0.0/4",
        "255.255.255.255/32",
        "::/128",
        "::1/128",
        "2001:db8::/32",
        "fe80::/10",
        "fc00::/7",
        "ff00::/8",
    )
]


def parse(text: str):
    # ipaddress reads a zone suffix; the comparison does not.
    if "%" in text:
        return None
    try:
        return ipaddress.ip_address(text)
    except ValueError:
        return None


def normalise(raw: str):
    text = raw.strip()
    address = parse(text)
    if address is None:
        if not text:
            return None
        if text[0] == "[":
            close = text.find("]", 1)
            if close < 0:
                return None
            address = parse(text[1:close])
            if address is None or address.version != 6:
                return None
        else:
            colon = text.rfind(":")
            port = text[colon + 1 :]
            if colon < 0 or not port or not all("0" <= c <= "9" for c in port):
                return None
            address = parse(text[:colon])
            if address is None:
                return None
    if address.version == 6 and address.ipv4_mapped is not None:
        address = address.ipv4_mapped
    for network in NON_PUBLIC:
        if network.version == address.version and address in network:
            return None
    return str(address)


def seconds_of(time_sort: str):
    try:
        return int(datetime.strptime(time_sort, "%Y-%m-%dT%H:%M:%S").replace(tzinfo=timezone.utc).timestamp())
    except ValueError:
        return None


def shared(stores: list[str]) -> dict:
    tally: dict[str, dict[int, list]] = {}
    for position, path in enumerate(stores):
        db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
        for ip, time_sort, source, kind in db.execute("SELECT ip, time_sort, source, kind FROM ip_logs"):
            key = normalise(ip)
            if key is None:
                continue
            label = source if source.strip() else kind
            entry = tally.setdefault(key, {}).setdefault(position, [0, []])
            entry[0] += 1
            entry[1].append((seconds_of(time_sort), label.strip()))
        db.close()
    addresses = 0
    counted = 0
    gaps = 0
    for key, profiles in tally.items():
        if len(profiles) < 2:
            continue
        addresses += 1
        timeline = []
        for position, (count, uses) in profiles.items():
            counted += count
            timeline.extend((t, position) for t, _ in uses if t is not None)
            uses.sort(key=lambda use: (use[0] is None, use[0] or 0))
            del uses[2000:]
        timeline.sort()
        best = None
        for (t1, p1), (t2, p2) in zip(timeline, timeline[1:]):
            if p1 != p2 and (best is None or t2 - t1 < best):
                best = t2 - t1
        gaps += best or 0
    return {"shared": addresses, "counted": counted, "gaps": gaps}


def lookups(database: str, addresses_path: str) -> dict:
    import maxminddb

    with open(addresses_path, encoding="utf-8") as f:
        addresses = f.read().split()
    start = time.perf_counter()
    reader = maxminddb.open_database(database)
    attributed = 0
    for address in addresses:
        record = reader.get(address)
        if record and str(record.get("autonomous_system_organization") or "").strip():
            attributed += 1
    reader.close()
    return {"seconds": time.perf_counter() - start, "attributed": attributed}


def main() -> None:
    mode, out = sys.argv[1], sys.argv[2]
    if mode == "shared":
        start = time.perf_counter()
        result = shared(sys.argv[3:])
        result["seconds"] = time.perf_counter() - start
    else:
        result = lookups(sys.argv[3], sys.argv[4])
    with open(out, "w", encoding="utf-8") as f:
        json.dump(result, f)


if __name__ == "__main__":
    main()
