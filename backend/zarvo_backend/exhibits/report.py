"""A report as the PDF and Word writers lay it out: a title, the facts of its
header, then sections of facts and tables. The builders of the profile and
e-mail analysis reports fill it with texts already cleaned for the formats."""

from __future__ import annotations

from dataclasses import dataclass, field


@dataclass
class ReportTable:
    headers: list[str]
    rows: list[list[str]]
    title: str = ""
    note: str = ""


@dataclass
class ReportSection:
    title: str
    facts: list[tuple[str, str]] = field(default_factory=list)
    notes: list[str] = field(default_factory=list)
    tables: list[ReportTable] = field(default_factory=list)


@dataclass
class Report:
    title: str
    subtitle: str = ""
    facts: list[tuple[str, str]] = field(default_factory=list)
    sections: list[ReportSection] = field(default_factory=list)

    @property
    def rows(self) -> int:
        return sum(len(table.rows) for section in self.sections for table in section.tables)


def facts(pairs) -> list[tuple[str, str]]:
    """The (label, value) pairs whose value is not empty."""
    return [(label, value) for label, value in pairs if value]
