"""The e-mail Smart Analysis report: the analysis the e-mail view shows, read
into a Report.

The document is an object with the case's `timeZone`, optionally the
`profile` it describes, the counts `recordsAnalyzed`, `uniqueSenders`,
`uniqueRecipients` and `uniquePublicIps`, the `leadCategories` found (texts),
and the lists `senders` and `recipients` ({address, count}), `domains`
({domain, count}) and `publicIps` ({ip, count}), each most frequent first."""

from __future__ import annotations

from typing import Any

from .description import DescriptionError, as_text, objects
from .profile_report import texts
from .report import Report, ReportSection, ReportTable, facts

LISTS = [
    ("senders", "Senders", "address", "Sender"),
    ("recipients", "Recipients", "address", "Recipient"),
    ("domains", "Domains", "domain", "Domain"),
    ("publicIps", "Public IP Addresses", "ip", "IP Address"),
]
COUNTS = [
    ("recordsAnalyzed", "Records analyzed"),
    ("uniqueSenders", "Unique senders"),
    ("uniqueRecipients", "Unique recipients"),
    ("uniquePublicIps", "Unique public IPs"),
]


def _count(value: Any) -> str:
    if isinstance(value, int) and not isinstance(value, bool):
        return f"{value:,}"
    return as_text(value)


def email_analysis_report(document: dict) -> Report:
    # Only the lists the document holds: a summary without its sender list has
    # senders all the same, so neither a count nor an empty table is made up.
    lists = {key: objects(document.get(key), f"the analysis's {key}") for key, _, _, _ in LISTS if key in document}
    if not any(lists.values()) and not any(key in document for key, _ in COUNTS):
        raise DescriptionError(
            "the analysis document holds no e-mail analysis: no counts, senders, recipients, "
            "domains or public IP addresses"
        )
    derived = {
        count: len(lists[key])
        for count, key in [
            ("uniqueSenders", "senders"),
            ("uniqueRecipients", "recipients"),
            ("uniquePublicIps", "publicIps"),
        ]
        if key in lists
    }
    summary = [
        (label, _count(document[key]) if key in document else _count(derived.get(key, ""))) for key, label in COUNTS
    ]
    categories = texts(document.get("leadCategories"))
    summary.append(("Lead categories", " | ".join(categories) or "No lead-category domains detected"))
    zone = as_text(document.get("timeZone")) or "UTC"
    sections = [
        ReportSection(
            title=title,
            tables=[
                ReportTable(
                    headers=[heading, "Count"],
                    rows=[[as_text(item.get(name)), _count(item.get("count"))] for item in lists[key]],
                )
            ],
        )
        for key, title, name, heading in LISTS
        if key in lists
    ]
    return Report(
        title="Email Smart Analysis",
        subtitle=" | ".join(texts([document.get("profile"), "E-mail report"])),
        facts=facts([("Profile", as_text(document.get("profile"))), *summary]) + [("Time Zone", zone)],
        sections=sections,
    )
