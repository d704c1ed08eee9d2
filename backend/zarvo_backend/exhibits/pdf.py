"""The exhibit as a PDF document: the header, then each message as a block
with its sender, time, parties, flags, text, media and source details."""

from __future__ import annotations

import os
from xml.sax.saxutils import escape

from reportlab.lib import colors
from reportlab.lib.pagesizes import letter
from reportlab.lib.styles import ParagraphStyle
from reportlab.lib.units import inch
from reportlab.lib.utils import ImageReader
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.platypus import HRFlowable, Image, Paragraph, SimpleDocTemplate, Spacer, Table, TableStyle

from .description import Exhibit, Media, Message

FONT_FOLDERS = ["/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu"]
FONT_FILES = {"ZarvoSans": "DejaVuSans.ttf", "ZarvoSans-Bold": "DejaVuSans-Bold.ttf"}
# The PDF base fonts, which hold Latin letters only, when no Unicode font is installed.
FALLBACK_FONTS = {"ZarvoSans": "Helvetica", "ZarvoSans-Bold": "Helvetica-Bold"}

THUMBNAIL_SIZE = 2.2 * inch
INCOMING = colors.HexColor("#0f5e9c")
OUTGOING = colors.HexColor("#166534")
MUTED = colors.HexColor("#52637a")
DELETED = colors.HexColor("#b91c1c")


def fonts() -> dict[str, str]:
    """The names to draw with: DejaVu when installed (registered once), else the base fonts."""
    chosen = {}
    for name, file_name in FONT_FILES.items():
        chosen[name] = FALLBACK_FONTS[name]
        for folder in FONT_FOLDERS:
            path = os.path.join(folder, file_name)
            if os.path.isfile(path):
                if name not in pdfmetrics.getRegisteredFontNames():
                    pdfmetrics.registerFont(TTFont(name, path))
                chosen[name] = name
                break
    return chosen


def markup(text: str) -> str:
    """A text from a return as paragraph markup that shows it literally."""
    return escape(text).replace("\n", "<br/>")


class _Styles:
    def __init__(self):
        chosen = fonts()
        sans, bold = chosen["ZarvoSans"], chosen["ZarvoSans-Bold"]
        self.title = ParagraphStyle("title", fontName=bold, fontSize=17, leading=21, spaceAfter=4)
        self.subtitle = ParagraphStyle(
            "subtitle", fontName=sans, fontSize=9.5, leading=12, textColor=MUTED, spaceAfter=8
        )
        self.label = ParagraphStyle("label", fontName=bold, fontSize=9, leading=11.5)
        self.value = ParagraphStyle("value", fontName=sans, fontSize=9, leading=11.5)
        self.sender = {
            False: ParagraphStyle("incoming", fontName=bold, fontSize=10, leading=13, textColor=INCOMING),
            True: ParagraphStyle(
                "outgoing", fontName=bold, fontSize=10, leading=13, textColor=OUTGOING, leftIndent=0.6 * inch
            ),
        }
        self.body = {
            False: ParagraphStyle("body-in", fontName=sans, fontSize=10, leading=13.5, rightIndent=0.6 * inch),
            True: ParagraphStyle("body-out", fontName=sans, fontSize=10, leading=13.5, leftIndent=0.6 * inch),
        }
        self.meta = {
            outgoing: ParagraphStyle(
                f"meta-{outgoing}", parent=self.body[outgoing], fontSize=8.5, leading=11, textColor=MUTED
            )
            for outgoing in (False, True)
        }
        self.flag = {
            outgoing: ParagraphStyle(f"flag-{outgoing}", parent=self.meta[outgoing], textColor=DELETED)
            for outgoing in (False, True)
        }
        self.source = {
            outgoing: ParagraphStyle(f"source-{outgoing}", parent=self.meta[outgoing], fontSize=7.5, leading=9.5)
            for outgoing in (False, True)
        }


def _thumbnail(media: Media):
    """The media's thumbnail as a picture, or nothing when it cannot be read."""
    if not media.thumbnail_path or not os.path.isfile(media.thumbnail_path):
        return None
    try:
        width, height = ImageReader(media.thumbnail_path).getSize()
    except Exception:  # noqa: BLE001 - any unreadable picture is left out the same way
        return None
    if width <= 0 or height <= 0:
        return None
    scale = min(THUMBNAIL_SIZE / width, THUMBNAIL_SIZE / height, 1.0)
    picture = Image(media.thumbnail_path, width=width * scale, height=height * scale)
    picture.hAlign = "LEFT"
    return picture


def _message_story(exhibit: Exhibit, message: Message, styles: _Styles) -> list:
    side = message.outgoing
    sender = message.author or "Unknown"
    heading = f"{markup(sender)} <font color='#52637a'>\u2014 {markup(message.thread or 'Unthreaded')}</font>"
    time = message.time
    if message.sent_utc and message.sent_utc != message.sent:
        time += f" \u00b7 {message.sent_utc}"
    story = [Paragraph(heading, styles.sender[side]), Paragraph(markup(time), styles.meta[side])]
    if not exhibit.hides_parties_of(message):
        if message.parties:
            story.append(Paragraph(markup(f"Parties: {message.parties}"), styles.meta[side]))
        if message.from_account:
            story.append(Paragraph(markup(f"From: {message.from_account}"), styles.meta[side]))
        if message.to_account:
            story.append(Paragraph(markup(f"To: {message.to_account}"), styles.meta[side]))
    for flag in message.flags:
        story.append(Paragraph(markup(flag), styles.flag[side]))
    if message.body:
        story.append(Paragraph(markup(message.body), styles.body[side]))
    if message.share:
        story.append(Paragraph(markup(f"Shared: {message.share}"), styles.body[side]))
    if message.share_text:
        story.append(Paragraph(markup(f"Share: {message.share_text}"), styles.body[side]))
    for media in message.media:
        picture = _thumbnail(media)
        if picture is not None:
            if side:
                picture.hAlign = "RIGHT"
            story.append(picture)
        status = f" ({media.status})" if media.status else ""
        story.append(Paragraph(markup(f"Media: {media.label}{status}"), styles.meta[side]))
    if not (message.body or message.share or message.share_text or message.media):
        story.append(
            Paragraph(
                "No content retained" if message.content_missing else "Attachment / media message", styles.meta[side]
            )
        )
    if message.evidence_note:
        story.append(Paragraph("Source details", styles.meta[side]))
        story.append(Paragraph(markup(message.evidence_note), styles.source[side]))
    story.append(HRFlowable(width="100%", thickness=0.4, color=colors.HexColor("#cbd5e1"), spaceBefore=5, spaceAfter=6))
    return story


def write_pdf(exhibit: Exhibit, path: str, report) -> None:
    styles = _Styles()
    story = [Paragraph(markup(exhibit.title), styles.title)]
    if exhibit.subtitle:
        story.append(Paragraph(markup(exhibit.subtitle), styles.subtitle))
    rows = [
        [Paragraph(markup(label), styles.label), Paragraph(markup(value), styles.value)]
        for label, value in exhibit.summary()
    ]
    summary = Table(rows, colWidths=[1.3 * inch, None], hAlign="LEFT")
    summary.setStyle(
        TableStyle(
            [
                ("VALIGN", (0, 0), (-1, -1), "TOP"),
                ("LEFTPADDING", (0, 0), (-1, -1), 0),
                ("BOTTOMPADDING", (0, 0), (-1, -1), 1),
                ("TOPPADDING", (0, 0), (-1, -1), 1),
            ]
        )
    )
    story += [
        summary,
        Spacer(1, 10),
        HRFlowable(width="100%", thickness=1, color=colors.HexColor("#94a3b8"), spaceAfter=8),
    ]
    total = len(exhibit.messages)
    for index, message in enumerate(exhibit.messages, 1):
        story += _message_story(exhibit, message, styles)
        report("Laying out the PDF document", index, total)
    report("Writing the PDF document")
    document = SimpleDocTemplate(
        path,
        pagesize=letter,
        title=exhibit.title,
        subject=exhibit.subtitle,
        creator="Zarvo",
        leftMargin=0.7 * inch,
        rightMargin=0.7 * inch,
        topMargin=0.7 * inch,
        bottomMargin=0.7 * inch,
    )
    document.build(story)
