// A 16:9 slide of one tower's callout with one of its lines taken apart: each
// part bracketed and explained in a box below, and notes beside the callout
// saying what its title, date and number are. Drawn as an SVG text (every
// text escaped, every colour checked) that the picture helpers turn into a PNG.
import { escapeXml } from "../../../maps/places";
import { zoneLabel } from "../../../model/zones";
import { carrierName, isVerizonData, recordKey, verizonEnd } from "../../model/cellularRecords";
import { calloutParts, lineTexts, type CalloutActivity, type CalloutColumn, type CalloutOptions, type PartKey } from "./calloutLines";
import { dateTimeParts, safeColor } from "../../model/recordValues";

export const SLIDE_WIDTH = 1920;
export const SLIDE_FONT = "Segoe UI, system-ui, sans-serif";
export const MOST_LINES_ABOVE = 5;

/** Width of a text in pixels at a size, bold or not. */
export type Measure = (text: string, size: number, bold: boolean) => number;

export interface SlidePart {
  key: PartKey;
  text: string;
  /** What comes before it on the line: the separator, or a space before a name. */
  before: string;
}

export interface SlideRow {
  key: string;
  date: string;
  parts: SlidePart[];
  activity: CalloutActivity;
}

const NAMED = /^(.*?) (\([^()]*\))$/;

/** Every line of the callout with its date and its parts, a name in brackets split from its number. */
export function slideRows(activities: readonly CalloutActivity[], columns: readonly CalloutColumn[], options: CalloutOptions, separator: "," | ";"): SlideRow[] {
  return activities.map((activity) => {
    const parts = calloutParts(columns, activity, options);
    const texts = lineTexts(parts);
    const split: SlidePart[] = [];
    parts.forEach((part, i) => {
      const before = i === 0 ? "" : `${separator} `;
      const named = part.key === "other" || part.key === "target" ? NAMED.exec(texts[i]) : null;
      if (named) split.push({ key: part.key, text: named[1], before }, { key: "name", text: named[2], before: " " });
      else split.push({ key: part.key, text: texts[i], before });
    });
    return {
      key: `${recordKey(activity.person, activity.event)}#${activity.order}`,
      date: dateTimeParts(options.formatTime(activity.at)).date,
      parts: split,
      activity,
    };
  });
}

/** The line worth explaining: the most parts, a voice call and a duration count for it, signaling against it; the later on a tie. */
export function defaultRow(rows: readonly SlideRow[]): number {
  let best = -1;
  let bestScore = -Infinity;
  rows.forEach((row, i) => {
    const kind = row.activity.event.kind;
    const score = row.parts.length + (kind === "voice" ? 2 : 0) + (row.parts.some((p) => p.key === "duration") ? 1 : 0) - (kind === "ta" ? 3 : 0);
    if (score >= bestScore) {
      best = i;
      bestScore = score;
    }
  });
  return best;
}

/** The zone as the slide names it: its label, with " Time" unless it already says time, UTC or GMT. */
export const zoneText = (zone: string): string => {
  const label = zoneLabel(zone);
  return /\btime\b|UTC|GMT/i.test(label) ? label : `${label} Time`;
};

const COMPASS = [
  "north",
  "north-northeast",
  "northeast",
  "east-northeast",
  "east",
  "east-southeast",
  "southeast",
  "south-southeast",
  "south",
  "south-southwest",
  "southwest",
  "west-southwest",
  "west",
  "west-northwest",
  "northwest",
  "north-northwest",
];
export const compassName = (degrees: number): string => COMPASS[Math.round((((degrees % 360) + 360) % 360) / 22.5) % 16];

const count = (n: number, unit: string) => `${n} ${unit}${n === 1 ? "" : "s"}`;
function durationWordsLong(mmss: string): string {
  const [m, s] = mmss.split(":").map(Number);
  const total = m * 60 + s;
  const parts = [
    [Math.floor(total / 3600), "hour"],
    [Math.floor((total % 3600) / 60), "minute"],
    [total % 60, "second"],
  ] as const;
  const shown = parts.filter(([n]) => n > 0).map(([n, unit]) => count(n, unit));
  return shown.length > 0 ? shown.join(" ") : "0 seconds";
}

const RECORD_WORDS: Readonly<Record<string, string>> = {
  voice: "call",
  sms: "text message",
  mms: "picture message",
  data: "data session",
  ta: "signaling event",
};

function kindText(kind: string, direction: string | undefined): string {
  const way = (received: string, sent: string, plain: string) => (direction === "incoming" ? received : direction === "outgoing" ? sent : plain);
  switch (kind) {
    case "voice":
      return way("A voice call another phone placed to the target's phone.", "A voice call the target's phone placed.", "A voice call.");
    case "sms":
      return way("A text message (SMS) the target's phone received.", "A text message (SMS) the target's phone sent.", "A text message (SMS).");
    case "mms":
      return way("A picture or group message (MMS) the target's phone received.", "A picture or group message (MMS) the target's phone sent.", "A picture or group message (MMS).");
    case "data":
      return "A data session: the phone used the internet.";
    case "ta":
      return "Signaling: the network reached the phone. No call or text.";
    default:
      return "What the record is, and which way it went.";
  }
}

/** The heading and text of the box under one part of the explained line. */
export function partNote(part: SlidePart, row: SlideRow, zone: string, durationStyle: "mmss" | "seconds"): { heading: string; text: string } {
  const { event, person } = row.activity;
  const word = RECORD_WORDS[event.kind] ?? "record";
  switch (part.key) {
    case "time": {
      const named = zoneText(zone);
      const abbreviation = / ([A-Z]{2,5})$/.exec(part.text)?.[1];
      const inZone = `in ${named}${abbreviation && !named.includes(abbreviation) ? ` (${abbreviation})` : ""}.`;
      const span = isVerizonData(person, event) && verizonEnd(event) !== undefined;
      return span
        ? { heading: "Time Range", text: `The phone used this cell site and sector sometime within this range, ${inZone}` }
        : { heading: "Time", text: `When the ${word} began, ${inZone}` };
    }
    case "kind":
    case "direction":
    case "type":
      return { heading: part.key === "kind" ? "Direction & Type" : part.key === "direction" ? "Direction" : "Type", text: kindText(event.kind, event.direction) };
    case "other": {
      const toll =
        part.text.endsWith("*") && event.other_from
          ? ` ${carrierName(person.carrier)}'s record does not name it; it is taken from ${carrierName(event.other_from.carrier)}'s toll records of the same ${word}, hence the asterisk.`
          : "";
      return { heading: "Other Party", text: `The number on the other end of the ${word}.${toll}` };
    }
    case "target":
      return { heading: "Target", text: "The target number whose phone made this record." };
    case "name":
      return { heading: "Name", text: "The name the investigation has given that number." };
    case "duration":
      return {
        heading: "Duration",
        text: durationStyle === "seconds" ? "How long the call lasted, in seconds." : `How long the call lasted, minutes:seconds. ${part.text} is ${durationWordsLong(part.text)}.`,
      };
    case "azimuth": {
      const degrees = Number.parseFloat(part.text);
      const named = Number.isFinite(degrees) ? ` ${part.text} is ${compassName(degrees)}.` : "";
      return { heading: "Azimuth", text: `The compass direction the cell's antenna faces, in degrees from north.${named}` };
    }
    case "distance":
      return {
        heading: "Distance",
        text: `How far from the tower the network measured the phone (timing advance): about ${part.text.replace(/\.$/, "")}.`,
      };
    case "cell":
      return { heading: "Cell", text: "The cell the record used: eNodeB-sector for 4G, gNodeB-cell for 5G." };
    case "handover":
      return {
        heading: "Handover",
        text: /[→←]/.test(part.text)
          ? 'A cell the record was handed to as it went on: H1 the first, H2 the next. "→ T5" on the line where it began names the tower it was handed to; "← T3" on a handover\'s line names the tower where it began, so the record can be followed between callouts.'
          : "A cell the call was handed to as it went on: H1 the first, H2 the next.",
      };
    case "tower":
      return { heading: "Tower", text: "The tower this record would have mapped to, by its number on the map." };
  }
}

/** "Callout Explanation - Tower 3", with the characters no file name may hold made hyphens. */
export const explanationFileName = (tower: number | null): string => `Callout Explanation - ${tower === null ? "Not Mapped" : `Tower ${tower}`}`.replace(/[\\/:*?"<>|]/g, "-");

// ---------------------------------------------------------------- drawing

export interface SlideInput {
  /** "CID …" or "Not Mapped". */
  title: string;
  tower: number | null;
  color: string;
  rows: readonly SlideRow[];
  explained: number;
  linesAbove: number;
  zone: string;
  durationStyle: "mmss" | "seconds";
  measure: Measure;
}

export interface Slide {
  svg: string;
  width: number;
  height: number;
}

const BAR = 36;
const DATE_ROW = 28;
const LINE = 28;
const PAD = 14;
const LINE_FONT = 15;
const NOTE_HEADING = 25;
const NOTE_TEXT = 21;
const NOTE_LEAST_ROOM = 220;
const NOTE_MOST_WIDTH = 360;
const PART_GAP = 18;
const MARGIN = 28;
const INK = "#0f172a";

/** Words wrapped into lines no wider than the width. */
export function wrap(text: string, width: number, size: number, measure: Measure, bold = false): string[] {
  const lines: string[] = [];
  let line = "";
  for (const word of text.split(/\s+/).filter(Boolean)) {
    const next = line ? `${line} ${word}` : word;
    if (line && measure(next, size, bold) > width) {
      lines.push(line);
      line = word;
    } else line = next;
  }
  if (line) lines.push(line);
  return lines;
}

const textEl = (x: number, y: number, size: number, text: string, more = "") =>
  `<text x="${x.toFixed(1)}" y="${y.toFixed(1)}" font-size="${size}"${more}>${escapeXml(text)}</text>`;

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

type Point = { x: number; y: number };

/** A note box with a heading and wrapped text, and a connector from its edge to the point it explains, bent at `via` when given. */
function noteBox(at: Box, heading: string, text: string, to: Point, from: Point, measure: Measure, via?: Point): string {
  const lines = wrap(text, at.width - 40, NOTE_TEXT, measure);
  const points = [from, ...(via ? [via] : []), to].map((p) => `${p.x.toFixed(1)},${p.y.toFixed(1)}`).join(" ");
  return [
    `<polyline points="${points}" fill="none" stroke="#475569" stroke-width="2"/>`,
    `<circle cx="${to.x.toFixed(1)}" cy="${to.y.toFixed(1)}" r="5" fill="#475569"/>`,
    `<rect x="${at.x.toFixed(1)}" y="${at.y.toFixed(1)}" width="${at.width.toFixed(1)}" height="${at.height.toFixed(1)}" rx="10" fill="#f8fafc" stroke="#cbd5e1" stroke-width="1.5"/>`,
    `<rect x="${at.x.toFixed(1)}" y="${(at.y + 8).toFixed(1)}" width="6" height="${(at.height - 16).toFixed(1)}" rx="3" fill="#334155"/>`,
    textEl(at.x + 22, at.y + 16 + NOTE_HEADING, NOTE_HEADING, heading, ' font-weight="bold"'),
    ...lines.map((line, i) => textEl(at.x + 22, at.y + 22 + NOTE_HEADING + (i + 1) * (NOTE_TEXT + 6), NOTE_TEXT, line)),
  ].join("");
}

const noteHeight = (text: string, width: number, measure: Measure) => 30 + NOTE_HEADING + wrap(text, width - 40, NOTE_TEXT, measure).length * (NOTE_TEXT + 6) + 10;

export function explanationSlide(input: SlideInput): Slide {
  const { measure, rows } = input;
  const color = safeColor(input.color) ?? "#334155";
  const explained = rows[input.explained];
  const sameDay = rows.slice(0, input.explained).filter((r) => r.date === explained.date);
  const above = sameDay.slice(Math.max(0, sameDay.length - Math.max(0, Math.min(MOST_LINES_ABOVE, input.linesAbove))));
  const shown = [...above, explained];
  const lineOf = (row: SlideRow) => row.parts.map((p) => p.before + p.text).join("");

  // The callout at scale 1, then scaled to fit the slide's middle.
  const badge = BAR - 10;
  const natural = Math.max(
    240,
    measure(input.title, 17, true) + PAD * 3 + badge,
    measure(explained.date, 14, true) + PAD * 2,
    ...shown.map((row) => measure(lineOf(row), LINE_FONT, false) + PAD * 2),
  );
  const scale = Math.min(1.15, 1060 / natural);
  const width = natural * scale;
  const left = (SLIDE_WIDTH - width) / 2;
  const top = 222;
  const boxHeight = BAR + DATE_ROW + shown.length * LINE + 6;
  const bottom = top + boxHeight * scale;
  const at = (x: number, y: number) => ({ x: left + x * scale, y: top + y * scale });

  const inner: string[] = [
    `<rect x="0" y="0" width="${natural.toFixed(1)}" height="${boxHeight}" rx="8" fill="#ffffff" stroke="#cbd5e1" filter="url(#shadow)"/>`,
    `<path d="M0 8 a8 8 0 0 1 8 -8 h${(natural - 16).toFixed(1)} a8 8 0 0 1 8 8 v${BAR - 8} h-${natural.toFixed(1)} z" fill="${color}"/>`,
    textEl(PAD, BAR / 2 + 6, 17, input.title, ' font-weight="bold" fill="#ffffff"'),
    ...(input.tower === null
      ? []
      : [
          `<circle cx="${(natural - PAD - badge / 2).toFixed(1)}" cy="${BAR / 2}" r="${badge / 2}" fill="#ffffff"/>`,
          textEl(natural - PAD - badge / 2, BAR / 2 + 5, 14, String(input.tower), ` font-weight="bold" text-anchor="middle" fill="${color}"`),
        ]),
    `<rect x="0" y="${BAR}" width="${natural.toFixed(1)}" height="${DATE_ROW}" fill="#f1f5f9"/>`,
    textEl(PAD, BAR + DATE_ROW / 2 + 5, 14, explained.date, ' font-weight="bold"'),
  ];
  shown.forEach((row, i) => {
    const y = BAR + DATE_ROW + i * LINE;
    const last = i === shown.length - 1;
    if (last) inner.push(`<rect x="0" y="${y + 1}" width="${natural.toFixed(1)}" height="${LINE}" fill="#fef3c7"/>`);
    else inner.push(`<line x1="${PAD}" y1="${y + LINE}" x2="${(natural - PAD).toFixed(1)}" y2="${y + LINE}" stroke="#e2e8f0"/>`);
    const ink = safeColor(row.activity.person.color) ?? INK;
    inner.push(textEl(PAD, y + LINE / 2 + 6, LINE_FONT, lineOf(row), ` fill="${ink}"${last ? ' font-weight="bold"' : ""}`));
  });

  const out: string[] = [`<g transform="translate(${left.toFixed(1)} ${top}) scale(${scale.toFixed(4)})">${inner.join("")}</g>`];
  const bounds = { minX: left, minY: top, maxX: left + width, maxY: bottom };
  const grow = (b: Box) => {
    bounds.minX = Math.min(bounds.minX, b.x);
    bounds.minY = Math.min(bounds.minY, b.y);
    bounds.maxX = Math.max(bounds.maxX, b.x + b.width);
    bounds.maxY = Math.max(bounds.maxY, b.y + b.height);
  };

  const lineY = BAR + DATE_ROW + (shown.length - 1) * LINE;

  // Notes beside the callout, only where the slide has room for them.
  const room = (SLIDE_WIDTH - width) / 2 - 40;
  if (room >= NOTE_LEAST_ROOM) {
    const noteWidth = Math.min(NOTE_MOST_WIDTH, room - 20);
    const cells = input.title.startsWith("CIDs") ? "s" : "";
    const side = (onLeft: boolean, entries: Array<{ heading: string; text: string; to: { x: number; y: number } }>) => {
      let next = 40;
      for (const entry of entries) {
        const height = noteHeight(entry.text, noteWidth, measure);
        const y = Math.max(next, entry.to.y - height / 2);
        const x = onLeft ? left - 40 - noteWidth : left + width + 40;
        const box = { x, y, width: noteWidth, height };
        out.push(noteBox(box, entry.heading, entry.text, entry.to, { x: onLeft ? x + noteWidth : x, y: y + height / 2 }, measure));
        grow(box);
        next = y + height + 16;
      }
    };
    side(true, [
      input.tower === null
        ? { heading: "Not Mapped", text: "Records with no cell site to place on the map (texts, Wi-Fi calls), or set aside from it, listed by time.", to: at(0, BAR / 2) }
        : {
            heading: `Cell Site ID${cells}`,
            text: `The cell${cells} on this tower the lines below used: eNodeB-sector for 4G, gNodeB-cell for 5G.`,
            to: at(0, BAR / 2),
          },
      { heading: "Date", text: `The date of the lines below it, in ${zoneText(input.zone)}.`, to: at(0, BAR + DATE_ROW / 2) },
    ]);
    side(false, [
      ...(input.tower === null
        ? []
        : [{ heading: "Tower Number", text: "A reference number that correlates this callout to its tower on the map.", to: at(natural - PAD, BAR / 2) }]),
      ...(shown.length > 1 || rows.length > 1
        ? [{ heading: "The Line Explained", text: "Highlighted. Each part of it is bracketed and explained below.", to: at(natural, lineY + LINE / 2) }]
        : []),
    ]);
  }

  // Brackets under each part of the explained line, each joined to its box below.
  const parts = explained.parts;
  const n = parts.length;
  const partWidth = Math.min(330, (SLIDE_WIDTH - 160 - PART_GAP * (n - 1)) / n);
  const spread = n * partWidth + PART_GAP * (n - 1);
  const firstX = 80 + (SLIDE_WIDTH - 160 - spread) / 2;
  const partNotes = parts.map((part) => partNote(part, explained, input.zone, input.durationStyle));
  // Below the callout and below the notes beside it, so that no connector crosses a note.
  const boxTop = Math.max(bottom + 120, bounds.maxY + 60);
  let prefix = "";
  parts.forEach((part, i) => {
    prefix += part.before;
    const x1 = at(PAD + measure(prefix, LINE_FONT, true), 0).x;
    prefix += part.text;
    const x2 = at(PAD + measure(prefix, LINE_FONT, true), 0).x;
    const y = at(0, lineY + LINE).y + 6;
    const mid = (x1 + x2) / 2;
    out.push(`<path d="M${x1.toFixed(1)} ${y.toFixed(1)} v8 H${x2.toFixed(1)} v-8 M${mid.toFixed(1)} ${(y + 8).toFixed(1)} v8" fill="none" stroke="#b45309" stroke-width="2"/>`);
    const box = { x: firstX + i * (partWidth + PART_GAP), y: boxTop, width: partWidth, height: noteHeight(partNotes[i].text, partWidth, measure) };
    // Straight down from its bracket to below the notes beside the callout, then across to its box: it crosses no note.
    out.push(noteBox(box, partNotes[i].heading, partNotes[i].text, { x: mid, y: y + 16 }, { x: box.x + partWidth / 2, y: boxTop }, measure, { x: mid, y: boxTop - 30 }));
    grow(box);
  });

  const view = { x: bounds.minX - MARGIN, y: bounds.minY - MARGIN, width: bounds.maxX - bounds.minX + 2 * MARGIN, height: bounds.maxY - bounds.minY + 2 * MARGIN };
  const height = Math.round((SLIDE_WIDTH * view.height) / view.width);
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${SLIDE_WIDTH}" height="${height}" viewBox="${view.x.toFixed(1)} ${view.y.toFixed(1)} ${view.width.toFixed(1)} ${view.height.toFixed(1)}" font-family="${escapeXml(SLIDE_FONT)}" fill="${INK}">` +
    `<defs><filter id="shadow" x="-10%" y="-10%" width="120%" height="130%"><feDropShadow dx="0" dy="4" stdDeviation="6" flood-color="#0f172a" flood-opacity="0.25"/></filter></defs>` +
    `<rect x="${view.x.toFixed(1)}" y="${view.y.toFixed(1)}" width="${view.width.toFixed(1)}" height="${view.height.toFixed(1)}" fill="#ffffff"/>` +
    out.join("") +
    `</svg>`;
  return { svg, width: SLIDE_WIDTH, height };
}

/** Text widths from the web view's canvas, in the slide's font. */
export function canvasMeasure(): Measure {
  const context = document.createElement("canvas").getContext("2d");
  return (text, size, bold) => {
    if (!context) return text.length * size * 0.55;
    context.font = `${bold ? "bold " : ""}${size}px ${SLIDE_FONT}`;
    return context.measureText(text).width;
  };
}
