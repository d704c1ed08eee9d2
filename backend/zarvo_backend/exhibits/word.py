"""The exhibit as a Word document, laid out like the PDF one."""

from __future__ import annotations

import os

from docx import Document
from docx.enum.text import WD_ALIGN_PARAGRAPH
from docx.shared import Inches, Pt, RGBColor

from .description import Exhibit, Message

INCOMING = RGBColor(0x0F, 0x5E, 0x9C)
OUTGOING = RGBColor(0x16, 0x65, 0x34)
MUTED = RGBColor(0x52, 0x63, 0x7A)
DELETED = RGBColor(0xB9, 0x1C, 0x1C)
THUMBNAIL_WIDTH = Inches(2.2)
# What the document's own title and subject properties can hold.
PROPERTY_LIMIT = 255


def paragraph(
    document,
    text: str = "",
    *,
    size: float = 10,
    color: RGBColor | None = None,
    bold: bool = False,
    outgoing: bool = False,
):
    paragraph = document.add_paragraph()
    paragraph.paragraph_format.space_after = Pt(2)
    if outgoing:
        paragraph.paragraph_format.left_indent = Inches(0.6)
    else:
        paragraph.paragraph_format.right_indent = Inches(0.6)
    if text:
        run = paragraph.add_run(text)
        run.font.size = Pt(size)
        run.bold = bold
        if color is not None:
            run.font.color.rgb = color
    return paragraph


def _add_thumbnail(document, path: str, outgoing: bool) -> None:
    if not path or not os.path.isfile(path):
        return
    try:
        document.add_picture(path, width=THUMBNAIL_WIDTH)
    except Exception:  # noqa: BLE001 - a picture Word cannot hold is left out, its label stays
        return
    if outgoing:
        document.paragraphs[-1].alignment = WD_ALIGN_PARAGRAPH.RIGHT


def _add_message(document, exhibit: Exhibit, message: Message) -> None:
    side = message.outgoing
    heading = paragraph(
        document, message.author or "Unknown", size=10.5, bold=True, color=OUTGOING if side else INCOMING, outgoing=side
    )
    heading.paragraph_format.space_before = Pt(8)
    heading.paragraph_format.keep_with_next = True
    thread = heading.add_run(f" \u2014 {message.thread or 'Unthreaded'}")
    thread.font.size = Pt(10)
    thread.font.color.rgb = MUTED
    time = message.time
    if message.sent_utc and message.sent_utc != message.sent:
        time += f" \u00b7 {message.sent_utc}"
    paragraph(document, time, size=8.5, color=MUTED, outgoing=side)
    if not exhibit.hides_parties_of(message):
        for label, value in (("Parties", message.parties), ("From", message.from_account), ("To", message.to_account)):
            if value:
                paragraph(document, f"{label}: {value}", size=8.5, color=MUTED, outgoing=side)
    for flag in message.flags:
        paragraph(document, flag, size=8.5, color=DELETED, outgoing=side)
    for text in (
        message.body,
        message.share and f"Shared: {message.share}",
        message.share_text and f"Share: {message.share_text}",
    ):
        if text:
            paragraph(document, text, outgoing=side)
    for media in message.media:
        _add_thumbnail(document, media.thumbnail_path, side)
        status = f" ({media.status})" if media.status else ""
        paragraph(document, f"Media: {media.label}{status}", size=8.5, color=MUTED, outgoing=side)
    if not (message.body or message.share or message.share_text or message.media):
        paragraph(
            document,
            "No content retained" if message.content_missing else "Attachment / media message",
            size=8.5,
            color=MUTED,
            outgoing=side,
        )
    if message.evidence_note:
        paragraph(document, "Source details", size=8.5, color=MUTED, bold=True, outgoing=side)
        paragraph(document, message.evidence_note, size=7.5, color=MUTED, outgoing=side)


def write_word(exhibit: Exhibit, path: str, report) -> None:
    document = Document()
    document.core_properties.title = exhibit.title[:PROPERTY_LIMIT]
    document.core_properties.subject = exhibit.subtitle[:PROPERTY_LIMIT]
    document.core_properties.author = "Zarvo"
    document.add_heading(exhibit.title, level=1)
    if exhibit.subtitle:
        paragraph(document, exhibit.subtitle, size=9.5, color=MUTED)
    summary = exhibit.summary()
    table = document.add_table(rows=len(summary), cols=2)
    for row, (label, value) in zip(table.rows, summary):
        row.cells[0].text = label
        row.cells[1].text = value
        row.cells[0].paragraphs[0].runs[0].bold = True
    total = len(exhibit.messages)
    for index, message in enumerate(exhibit.messages, 1):
        _add_message(document, exhibit, message)
        report("Laying out the Word document", index, total)
    report("Writing the Word document")
    document.save(path)
