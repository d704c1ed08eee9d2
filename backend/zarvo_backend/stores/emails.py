"""The e-mail store's writer."""

from __future__ import annotations

from typing import Any

from .common import to_json
from .writer import StoreWriter


class EmailStoreWriter(StoreWriter):
    kind = "emails"
    main_table = "emails"
    identity_index = "emails_build_identity"
    identity = ("email_id",)
    _INSERT = (
        "INSERT INTO emails(email_id, date_utc, date_raw, from_addr, to_addr, subject, domains, public_ips, payload)"
        " VALUES (?,?,?,?,?,?,?,?,?)"
    )
    _BODY = "INSERT OR IGNORE INTO email_bodies(email_id, html_z) VALUES (?, ?)"

    def add_email(
        self,
        payload: dict[str, Any],
        *,
        date_utc: str,
        domains: list[str],
        public_ips: list[str],
        html_body: str | None = None,
    ) -> None:
        email_id = str(payload["id"])
        self._row(
            (
                email_id,
                date_utc,
                str(payload.get("date_raw") or ""),
                str(payload.get("from") or ""),
                str(payload.get("to") or ""),
                str(payload.get("subject") or ""),
                " ".join(domains),
                " ".join(public_ips),
                to_json(payload),
            ),
            payload,
        )
        if html_body is not None:
            import base64
            import zlib

            self._add(
                self._BODY, (email_id, base64.b64encode(zlib.compress(html_body.encode("utf-8"))).decode("ascii"))
            )
