// The pictures of who was in contact: the lane graphic (each target on the
// left, its associates on the right, an arrow each way) and the flow diagram
// (the chosen parties as boxes, an arrow for each direction anything passed).
// Both are SVG texts drawn through an image into a PNG, so every text placed
// in them is XML-escaped: a "<" or "&" in a name must not break the picture.
import { escapeXml } from "../../maps/places";
import { SLIDE_FONT, type Measure } from "../map/callouts/calloutExplanation";
import { formatNumber } from "../model/cellularBase";

export type PictureShape = "16:9" | "4:3";

export const PICTURE_SHAPES: Readonly<Record<PictureShape, { width: number; height: number; file: string }>> = {
  "16:9": { width: 1920, height: 1080, file: "16x9" },
  "4:3": { width: 1600, height: 1200, file: "4x3" },
};

const INK = "#0f172a";
const MUTED = "#475569";
/** The colour of a party that is not a target, and of what it sent. */
export const OTHER_PARTY = "#64748b";

/** Widths guessed from the type size where no canvas measures them. */
export const roughMeasure: Measure = (text, size, bold) => text.length * size * (bold ? 0.6 : 0.55);

const n1 = (value: number) => value.toFixed(1);
/** A colour as an attribute's text: the map's colours come from settings, which are text like any other. */
const paint = (color: string) => escapeXml(color);

function text(x: number, y: number, size: number, content: string, more = ""): string {
  return `<text x="${n1(x)}" y="${n1(y)}" font-size="${size}"${more}>${escapeXml(content)}</text>`;
}

/** The text cut with "…" so that it fits the width. */
export function fitted(content: string, width: number, size: number, bold: boolean, measure: Measure): string {
  if (measure(content, size, bold) <= width) return content;
  let cut = content;
  while (cut.length > 1 && measure(`${cut}…`, size, bold) > width) cut = cut.slice(0, -1);
  return `${cut.trimEnd()}…`;
}

function frame(width: number, height: number, title: string, subtitle: string, body: string): string {
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" font-family="${escapeXml(SLIDE_FONT)}">` +
    `<rect width="${width}" height="${height}" fill="#ffffff"/>` +
    text(width / 2, 64, 46, title, ` font-weight="bold" text-anchor="middle" fill="${INK}"`) +
    (subtitle ? text(width / 2, 110, 26, subtitle, ` text-anchor="middle" fill="${MUTED}"`) : "") +
    body +
    "</svg>"
  );
}

interface Point {
  x: number;
  y: number;
}

/** A line from one point to another ending in an arrowhead. */
function arrow(from: Point, to: Point, color: string, width: number): string {
  const length = Math.hypot(to.x - from.x, to.y - from.y);
  if (length < 1) return "";
  const ux = (to.x - from.x) / length;
  const uy = (to.y - from.y) / length;
  const head = Math.min(width * 4.5, length / 2);
  const base = { x: to.x - ux * head, y: to.y - uy * head };
  const side = head * 0.55;
  const left = { x: base.x - uy * side, y: base.y + ux * side };
  const right = { x: base.x + uy * side, y: base.y - ux * side };
  return (
    `<line x1="${n1(from.x)}" y1="${n1(from.y)}" x2="${n1(base.x)}" y2="${n1(base.y)}" stroke="${paint(color)}" stroke-width="${width}" stroke-linecap="round"/>` +
    `<polygon points="${[to, left, right].map((p) => `${n1(p.x)},${n1(p.y)}`).join(" ")}" fill="${paint(color)}"/>`
  );
}

export interface PictureParty {
  number: string;
  name: string;
  color: string;
}

/** A party's name over its number, or its number alone, centred in a box. */
function partyText(party: PictureParty, cx: number, cy: number, width: number, nameSize: number, numberSize: number, measure: Measure): string {
  const number = formatNumber(party.number);
  if (!party.name) return text(cx, cy + nameSize * 0.35, nameSize, fitted(number, width, nameSize, true, measure), ` font-weight="bold" text-anchor="middle" fill="${INK}"`);
  return (
    text(cx, cy - nameSize * 0.15, nameSize, fitted(party.name, width, nameSize, true, measure), ` font-weight="bold" text-anchor="middle" fill="${INK}"`) +
    text(cx, cy + numberSize * 1.05, numberSize, fitted(number, width, numberSize, false, measure), ` text-anchor="middle" fill="${MUTED}"`)
  );
}

export interface Lane {
  /** Lanes of one target come together; its box spans them. */
  targetKey: string;
  target: PictureParty;
  associate: PictureParty;
  /** What passed from the target to the associate, and back: empty for nothing. */
  out: string;
  back: string;
}

export interface LaneInput {
  title: string;
  subtitle: string;
  lanes: readonly Lane[];
  width: number;
  height: number;
  measure?: Measure;
}

const LANE_TOP = 160;
const LANE_MOST = 170;

/** Each target on the left, one lane per associate on the right, an arrow each way labelled with what passed. */
export function laneGraphic(input: LaneInput): string {
  const { width, height, lanes } = input;
  const measure = input.measure ?? roughMeasure;
  const lane = lanes.length === 0 ? LANE_MOST : Math.min(LANE_MOST, (height - 70 - LANE_TOP) / lanes.length);
  const boxWidth = width * 0.24;
  const leftX = 70;
  const rightX = width - 70 - boxWidth;
  const nameSize = Math.max(14, Math.min(28, lane * 0.2));
  const numberSize = Math.round(nameSize * 0.82);
  const labelSize = Math.max(12, Math.min(22, lane * 0.14));
  const top = (i: number) => LANE_TOP + i * lane;
  const parts: string[] = [];
  for (let i = 0; i < lanes.length;) {
    let j = i;
    while (j + 1 < lanes.length && lanes[j + 1].targetKey === lanes[i].targetKey) j++;
    const y = top(i) + 8;
    const h = top(j) + lane - 8 - y;
    const { target } = lanes[i];
    parts.push(`<rect x="${leftX}" y="${n1(y)}" width="${n1(boxWidth)}" height="${n1(h)}" rx="12" fill="#f8fafc" stroke="${paint(target.color)}" stroke-width="5"/>`);
    parts.push(partyText(target, leftX + boxWidth / 2, y + h / 2, boxWidth - 30, nameSize, numberSize, measure));
    i = j + 1;
  }
  const arrowFrom = leftX + boxWidth + 24;
  const arrowTo = rightX - 24;
  lanes.forEach((entry, i) => {
    const y = top(i) + 8;
    const h = lane - 16;
    const mid = y + h / 2;
    parts.push(`<rect x="${n1(rightX)}" y="${n1(y)}" width="${n1(boxWidth)}" height="${n1(h)}" rx="12" fill="#ffffff" stroke="#94a3b8" stroke-width="2"/>`);
    parts.push(partyText(entry.associate, rightX + boxWidth / 2, mid, boxWidth - 30, nameSize, numberSize, measure));
    const gap = Math.max(8, lane * 0.12);
    const span = arrowTo - arrowFrom - 20;
    if (entry.out) {
      parts.push(arrow({ x: arrowFrom, y: mid - gap }, { x: arrowTo, y: mid - gap }, entry.target.color, 4));
      parts.push(text((arrowFrom + arrowTo) / 2, mid - gap - 10, labelSize, fitted(entry.out, span, labelSize, false, measure), ` text-anchor="middle" fill="${INK}"`));
    }
    if (entry.back) {
      parts.push(arrow({ x: arrowTo, y: mid + gap }, { x: arrowFrom, y: mid + gap }, OTHER_PARTY, 4));
      parts.push(text((arrowFrom + arrowTo) / 2, mid + gap + labelSize + 6, labelSize, fitted(entry.back, span, labelSize, false, measure), ` text-anchor="middle" fill="${INK}"`));
    }
  });
  parts.push(
    text(width / 2, height - 30, 20, "Arrow right: from the target to the associate.  Arrow left: from the associate to the target.", ` text-anchor="middle" fill="${MUTED}"`),
  );
  return frame(width, height, input.title, input.subtitle, parts.join(""));
}

export interface DiagramParty extends PictureParty {
  target: boolean;
}

export interface DiagramFlow {
  from: string;
  to: string;
  text: string;
}

/** A box or a label of the diagram, by its centre: what can be dragged. */
export interface DiagramItem {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface DiagramInput {
  title: string;
  subtitle: string;
  parties: readonly DiagramParty[];
  flows: readonly DiagramFlow[];
  notes: readonly string[];
  width: number;
  height: number;
  /** Centres of the boxes and labels the user moved, by item id. */
  moved?: ReadonlyMap<string, Point>;
  measure?: Measure;
}

export const BOX_WIDTH = 380;
export const BOX_HEIGHT = 96;
const SHIFT = 18;
const LABEL_SIZE = 22;
const LABEL_HEIGHT = 40;
const LABEL_FRACTIONS = [0.5, 0.38, 0.62, 0.28, 0.72, 0.2, 0.8];
const LABEL_OFFSETS = [1.8 * SHIFT, 3.6 * SHIFT];
const NOTE_LINE = 30;

export const boxId = (number: string) => `box:${number}`;
export const labelId = (flow: Pick<DiagramFlow, "from" | "to">) => `label:${flow.from}>${flow.to}`;

/** Where a dragged item may go: within 20 px of the sides and below the title. */
export function keptInside(item: DiagramItem, to: Point, width: number, height: number): Point {
  const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));
  return {
    x: clamp(to.x, 20 + item.width / 2, width - 20 - item.width / 2),
    y: clamp(to.y, 140 + item.height / 2, height - 20 - item.height / 2),
  };
}

function overlap(a: DiagramItem, b: DiagramItem): number {
  const w = Math.min(a.x + a.width / 2, b.x + b.width / 2) - Math.max(a.x - a.width / 2, b.x - b.width / 2);
  const h = Math.min(a.y + a.height / 2, b.y + b.height / 2) - Math.max(a.y - a.height / 2, b.y - b.height / 2);
  return w > 0 && h > 0 ? w * h : 0;
}

/** The point where a ray from inside a box leaves it. */
function leaving(from: Point, ux: number, uy: number, box: DiagramItem): Point {
  const along = (u: number, p: number, c: number, half: number) => (u > 1e-9 ? (c + half - p) / u : u < -1e-9 ? (c - half - p) / u : Infinity);
  const t = Math.max(0, Math.min(along(ux, from.x, box.x, box.width / 2), along(uy, from.y, box.y, box.height / 2)));
  return { x: from.x + ux * t, y: from.y + uy * t };
}

/** The party boxes' centres: two side by side, more on an ellipse from the top, clockwise. */
function boxCentres(count: number, width: number, height: number, notes: number): Point[] {
  const free = height - 150 - (notes > 0 ? notes * NOTE_LINE + 20 : 0);
  const cx = width / 2;
  const cy = 150 + free / 2;
  const rx = width / 2 - 240;
  if (count === 2)
    return [
      { x: cx - rx, y: cy },
      { x: cx + rx, y: cy },
    ];
  const ry = Math.max(0, free / 2 - 90);
  return Array.from({ length: count }, (_, i) => {
    const angle = -Math.PI / 2 + (2 * Math.PI * i) / count;
    return { x: cx + rx * Math.cos(angle), y: cy + ry * Math.sin(angle) };
  });
}

/** The diagram as SVG, with its boxes and labels where they were drawn (for dragging them). */
export function flowDiagram(input: DiagramInput): { svg: string; items: DiagramItem[] } {
  const { width, height, parties, flows, notes } = input;
  const measure = input.measure ?? roughMeasure;
  const moved = input.moved ?? new Map<string, Point>();
  const centres = boxCentres(parties.length, width, height, notes.length);
  const boxes = new Map<string, DiagramItem>();
  parties.forEach((party, i) => {
    const id = boxId(party.number);
    const at = moved.get(id) ?? centres[i];
    boxes.set(party.number, { id, x: at.x, y: at.y, width: BOX_WIDTH, height: BOX_HEIGHT });
  });
  const colorOf = (number: string) => {
    const party = parties.find((p) => p.number === number);
    return party?.target ? party.color : OTHER_PARTY;
  };

  const arrows: string[] = [];
  const labels: Array<{ item: DiagramItem; text: string; color: string }> = [];
  const placed: DiagramItem[] = [...boxes.values()];
  for (const flow of flows) {
    const a = boxes.get(flow.from);
    const b = boxes.get(flow.to);
    if (!a || !b) continue;
    const length = Math.hypot(b.x - a.x, b.y - a.y);
    if (length < 1) continue;
    const ux = (b.x - a.x) / length;
    const uy = (b.y - a.y) / length;
    // Shifted to the arrow's right, so that the two directions between a pair run side by side.
    const px = -uy;
    const py = ux;
    const start = leaving({ x: a.x + px * SHIFT, y: a.y + py * SHIFT }, ux, uy, a);
    const end = leaving({ x: b.x + px * SHIFT, y: b.y + py * SHIFT }, -ux, -uy, b);
    const color = colorOf(flow.from);
    arrows.push(arrow(start, end, color, 5));

    const id = labelId(flow);
    const label = { id, x: 0, y: 0, width: measure(flow.text, LABEL_SIZE, false) + 28, height: LABEL_HEIGHT };
    const chosen = moved.get(id) ?? bestLabelPlace(label, start, end, px, py, placed, width, height);
    const item = { ...label, ...chosen };
    placed.push(item);
    labels.push({ item, text: flow.text, color });
  }

  const parts: string[] = [...arrows];
  for (const party of parties) {
    const box = boxes.get(party.number)!;
    const stroke = party.target ? party.color : OTHER_PARTY;
    parts.push(
      `<rect x="${n1(box.x - BOX_WIDTH / 2)}" y="${n1(box.y - BOX_HEIGHT / 2)}" width="${BOX_WIDTH}" height="${BOX_HEIGHT}" rx="12" fill="#f8fafc" stroke="${paint(stroke)}" stroke-width="${party.target ? 4 : 2}"/>`,
    );
    parts.push(partyText(party, box.x, box.y, BOX_WIDTH - 30, 29, 23, measure));
  }
  for (const { item, text: content, color } of labels) {
    parts.push(
      `<rect x="${n1(item.x - item.width / 2)}" y="${n1(item.y - item.height / 2)}" width="${n1(item.width)}" height="${item.height}" rx="10" fill="#ffffff" stroke="${paint(color)}" stroke-width="2"/>`,
    );
    parts.push(text(item.x, item.y + LABEL_SIZE * 0.35, LABEL_SIZE, content, ` text-anchor="middle" fill="${INK}"`));
  }
  if (flows.length === 0 && parties.length >= 2) {
    const cy = 150 + (height - 150 - (notes.length > 0 ? notes.length * NOTE_LINE + 20 : 0)) / 2;
    parts.push(text(width / 2, cy, 28, "No calls or messages between these parties in this period.", ` text-anchor="middle" fill="${OTHER_PARTY}"`));
  }
  notes.forEach((note, i) => parts.push(text(40, height - 24 - (notes.length - 1 - i) * NOTE_LINE, 20, note, ` fill="${MUTED}"`)));
  const items = [...boxes.values(), ...labels.map((l) => l.item)];
  return { svg: frame(width, height, input.title, input.subtitle, parts.join("")), items };
}

/** The first place along the arrow where the label overlaps nothing and stays in the picture, else where it overlaps least. */
function bestLabelPlace(label: DiagramItem, start: Point, end: Point, px: number, py: number, placed: readonly DiagramItem[], width: number, height: number): Point {
  let best: { at: Point; cost: number } | undefined;
  for (const offset of LABEL_OFFSETS)
    for (const fraction of LABEL_FRACTIONS) {
      const at = { x: start.x + (end.x - start.x) * fraction + px * offset, y: start.y + (end.y - start.y) * fraction + py * offset };
      const item = { ...label, ...at };
      const inside = item.x - item.width / 2 >= 0 && item.x + item.width / 2 <= width && item.y - item.height / 2 >= 130 && item.y + item.height / 2 <= height;
      const covered = placed.reduce((sum, other) => sum + overlap(item, other), 0);
      if (inside && covered === 0) return at;
      // Leaving the picture costs more than any overlap.
      const cost = covered + (inside ? 0 : width * height);
      if (!best || cost < best.cost) best = { at, cost };
    }
  return best!.at;
}
