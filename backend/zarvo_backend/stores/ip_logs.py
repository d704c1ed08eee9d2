"""The IP-log store's writer."""

from __future__ import annotations

from typing import Any

from .common import to_json
from .writer import StoreWriter


class IpLogStoreWriter(StoreWriter):
    kind = "ip_logs"
    main_table = "ip_logs"
    identity_index = "ip_logs_build_identity"
    identity = ("ip", "time", "kind", "source")
    _INSERT = (
        "INSERT INTO ip_logs(ip, port, kind, source, source_detail, time, time_sort, payload) VALUES (?,?,?,?,?,?,?,?)"
    )

    def add_log(
        self,
        *,
        ip: str,
        port: str,
        kind: str,
        source: str,
        source_detail: str,
        time: str,
        time_sort: str,
        payload: dict[str, Any],
    ) -> None:
        self._row((ip, port, kind, source, source_detail, time, time_sort, to_json(payload)), payload)

    def descriptor_extras(self) -> dict[str, Any]:
        extras: dict[str, Any] = {
            "unique_ips": self._conn.execute("SELECT COUNT(DISTINCT ip) FROM ip_logs").fetchone()[0]
        }
        for name, order in (("first_seen", "ASC"), ("last_seen", "DESC")):
            row = self._conn.execute(
                f"SELECT time, source FROM ip_logs WHERE time_sort NOT IN ('', '!') ORDER BY time_sort {order} LIMIT 1"
            ).fetchone()
            if row:
                extras[name] = row[0]
                extras[f"{name}_source"] = row[1]
        return extras
