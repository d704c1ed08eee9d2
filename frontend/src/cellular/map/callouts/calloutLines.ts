// What a tower's callout says: one line per use of a cell by a record, made of
// the columns the user chose, and the two summaries (calls and texts with the
// signaling summed up; what happened here from when to when). Pure functions:
// the callout component and the explanation slide both read them.
import type { SectorOverride } from "../../model/cellGeometry";
import {
  cellLabel,
  directionText,
  durationText,
  isFiniteNumber,
  isVerizonData,
  KIND_SHORT_LABELS,
  milesText,
  numberText,
  recordKey,
  taBand,
  textOrder,
  utcMillis,
  verizonEnd,
  type CellEvent,
  type CellPlace,
  type CellularPerson,
  type TowerSite,
} from "../../model/cellularRecords";
import { CALLOUT_COLUMN_IDS, DEFAULT_CALLOUT_COLUMNS, type CalloutColumn } from "../../model/cellularMapSettings";
import { otherPartyFootnote } from "../../model/tollPairing";
import { dateTimeParts } from "../../model/recordValues";

export type { CalloutColumn };
export { DEFAULT_CALLOUT_COLUMNS };

export const CALLOUT_COLUMNS: Readonly<Record<CalloutColumn, string>> = {
  time: "Time",
  handover: "Handover (H1 ← T3)",
  target: "Target Number",
  type: "Type",
  direction: "Direction",
  other: "Other Party",
  duration: "Duration",
  distance: "Distance",
  azimuth: "Azimuth",
  cell: "Cell",
};

export const isCalloutColumn = (id: unknown): id is CalloutColumn => (CALLOUT_COLUMN_IDS as readonly unknown[]).includes(id);

/** One record's use of a cell at a site; a Not Mapped row has no cell. */
export interface CalloutActivity {
  person: CellularPerson;
  event: CellEvent;
  cell?: string;
  place?: CellPlace;
  order: number;
  carrier: string;
  at: string;
}

/** Tower numbers of each record's placed cells, by record key. */
export type RecordTowers = ReadonlyMap<string, ReadonlyArray<{ order: number; tower: number }>>;

export interface CalloutOptions {
  /** The case's time formatter ("<date>, <time> <zone>"). */
  formatTime: (iso: string) => string;
  durationStyle: "mmss" | "seconds";
  overrides: Readonly<Record<string, SectorOverride>>;
  /** The names beside numbers; absent when names are not shown. */
  names?: ReadonlyMap<string, string>;
  /** Marks an other party taken from another carrier's toll record with "*". */
  tollMarks: boolean;
  towers?: RecordTowers;
}

export type PartKey = CalloutColumn | "kind" | "name" | "tower";
export interface CalloutPart {
  key: PartKey;
  text: string;
}

const ZONE_SUFFIX = / ([A-Z]{2,5})$/;

/** "Between <start> and <end>" for a session with an end, the zone said once when both show the same one. */
function spanText(start: string, end: string, formatTime: (iso: string) => string): string {
  const from = dateTimeParts(formatTime(start));
  const to = dateTimeParts(formatTime(end));
  const zone = ZONE_SUFFIX.exec(from.time)?.[1];
  const startTime = zone && ZONE_SUFFIX.exec(to.time)?.[1] === zone ? from.time.replace(ZONE_SUFFIX, "") : from.time;
  return from.date === to.date ? `Between ${startTime} and ${to.time}` : `Between ${startTime} and ${to.date} ${to.time}`;
}

const azimuthOf = (activity: CalloutActivity, overrides: CalloutOptions["overrides"]): number | undefined => {
  const own = activity.cell ? overrides[activity.cell]?.azimuth : undefined;
  if (isFiniteNumber(own)) return own;
  return isFiniteNumber(activity.place?.azimuth) ? activity.place.azimuth : undefined;
};

function handoverText(activity: CalloutActivity, towers: RecordTowers | undefined): string {
  const own = activity.order > 0 ? `H${activity.order}` : "";
  const used = towers?.get(recordKey(activity.person, activity.event)) ?? [];
  const start = used.find((t) => t.order === 0)?.tower;
  if (new Set(used.map((t) => t.tower)).size < 2) return own;
  if (activity.order === 0)
    return used
      .filter((t) => t.order > 0 && t.tower !== start)
      .map((t) => `H${t.order} → T${t.tower}`)
      .join(", ");
  return start === undefined ? own : `${own} ← T${start}`;
}

export function calloutValue(column: CalloutColumn, activity: CalloutActivity, options: CalloutOptions): string {
  const { event, person } = activity;
  const verizonEndsAt = isVerizonData(person, event) ? verizonEnd(event) : undefined;
  switch (column) {
    case "time":
      if (!event.start) return "";
      return verizonEndsAt ? spanText(event.start, verizonEndsAt, options.formatTime) : dateTimeParts(options.formatTime(event.start)).time;
    case "type":
      return KIND_SHORT_LABELS[event.kind] ?? event.kind;
    case "direction":
      return directionText(event);
    case "other": {
      if (!event.other) return "";
      const mark = options.tollMarks && event.other_from ? "*" : "";
      const text = numberText(event.other, options.names);
      // The asterisk goes on the number, so that a name stays the line's last bracket.
      const named = /^(.*?)( \([^()]*\))$/.exec(text);
      return named && mark ? `${named[1]}${mark}${named[2]}` : `${text}${mark}`;
    }
    case "target":
      return person.source ? "" : numberText(person.number, options.names);
    case "handover":
      return handoverText(activity, options.towers);
    case "duration":
      return verizonEndsAt || activity.order > 0 ? "" : durationText(event.duration, options.durationStyle);
    case "distance":
      return milesText(taBand(event)?.inner);
    case "azimuth": {
      const azimuth = azimuthOf(activity, options.overrides);
      return azimuth === undefined ? "" : `${azimuth}°`;
    }
    case "cell":
      return activity.cell ? cellLabel(activity.cell, activity.place, activity.carrier) : "";
  }
}

/** The parts of a line: empty values dropped, a direction followed by a type merged into one "kind" part. */
export function calloutParts(columns: readonly CalloutColumn[], activity: CalloutActivity, options: CalloutOptions): CalloutPart[] {
  const parts: CalloutPart[] = [];
  for (const key of columns) {
    const text = calloutValue(key, activity, options);
    if (!text) continue;
    const last = parts[parts.length - 1];
    if (key === "type" && last?.key === "direction") parts[parts.length - 1] = { key: "kind", text: `${last.text} ${text}` };
    else parts.push({ key, text });
  }
  return parts;
}

/** The parts as one line: a last distance gets its final period; "," or ";" and a space between parts. */
export function lineText(parts: readonly CalloutPart[], separator: "," | ";"): string {
  return lineTexts(parts).join(`${separator} `);
}

/** Each part's text as the line shows it. */
export const lineTexts = (parts: readonly CalloutPart[]): string[] => parts.map((part, i) => (i === parts.length - 1 && part.text.endsWith(" mi") ? `${part.text}.` : part.text));

/** Record key to the tower numbers of the record's cells, from every shown site. */
export function recordTowers(sites: readonly TowerSite[]): Map<string, Array<{ order: number; tower: number }>> {
  const out = new Map<string, Array<{ order: number; tower: number }>>();
  for (const site of sites)
    for (const a of site.activities) {
      const key = recordKey(a.person, a.event);
      const list = out.get(key) ?? [];
      if (!list.some((t) => t.order === a.order)) list.push({ order: a.order, tower: site.number });
      out.set(
        key,
        list.sort((x, y) => x.order - y.order),
      );
    }
  return out;
}

// ---------------------------------------------------------------- views

export type CalloutView = 1 | 2 | 3;

export const VIEW_TITLES: Readonly<Record<CalloutView, string>> = {
  1: "Each event",
  2: "Calls and texts, with the signaling summed up (a time span and range for each azimuth)",
  3: "A summary: what happened here, from when to when, and the signaling's range",
};

export type CalloutBlock =
  | { kind: "date"; text: string }
  | { kind: "heading"; text: string }
  | { kind: "line"; key: string; text: string; color: string; title?: string; tower?: number }
  | { kind: "summary"; key: string; lines: string[]; color: string; title: string };

const isSignaling = (a: CalloutActivity) => a.event.kind === "ta";
const plural = (n: number, one: string, many = `${one}s`) => `${n} ${n === 1 ? one : many}`;

/** Texts joined with commas and a final "and". */
export function joinAnd(items: readonly string[]): string {
  if (items.length <= 1) return items.join("");
  return `${items.slice(0, -1).join(", ")} and ${items[items.length - 1]}`;
}

const KIND_HEADINGS: ReadonlyArray<[string, string]> = [
  ["voice", "Voice"],
  ["sms", "SMS"],
  ["mms", "MMS"],
  ["data", "Data"],
  ["location", "Location"],
];

function rangeText(activities: readonly CalloutActivity[]): string {
  const inner = activities.map((a) => taBand(a.event)?.inner).filter(isFiniteNumber);
  if (inner.length === 0) return "";
  const low = milesText(Math.min(...inner));
  const high = milesText(Math.max(...inner));
  return low === high ? `${low}.` : `${low}. - ${high}.`;
}

const distinctRecords = (activities: readonly CalloutActivity[]) => [...new Map(activities.map((a) => [recordKey(a.person, a.event), a])).values()];

/** The time of an instant, with its date when the summary spans more than one date. */
function stampOf(iso: string, options: CalloutOptions, withDate: boolean): string {
  const { date, time } = dateTimeParts(options.formatTime(iso));
  return withDate ? `${date} ${time}` : time;
}

const datesOf = (activities: readonly CalloutActivity[], options: CalloutOptions) => new Set(activities.map((a) => dateTimeParts(options.formatTime(a.at)).date));

function groupBy<T>(items: readonly T[], key: (item: T) => string): Map<string, T[]> {
  const out = new Map<string, T[]>();
  for (const item of items) {
    const k = key(item);
    const list = out.get(k);
    if (list) list.push(item);
    else out.set(k, [item]);
  }
  return out;
}

function lineBlocks(
  activities: readonly CalloutActivity[],
  columns: readonly CalloutColumn[],
  options: CalloutOptions,
  separator: "," | ";",
  basis: (a: CalloutActivity) => string | undefined,
  towerOf?: (a: CalloutActivity) => number | undefined,
): CalloutBlock[] {
  const blocks: CalloutBlock[] = [];
  let date: string | undefined;
  for (const a of activities) {
    const day = dateTimeParts(options.formatTime(a.at)).date;
    if (day !== date) blocks.push({ kind: "date", text: (date = day) });
    blocks.push({
      kind: "line",
      key: `${recordKey(a.person, a.event)}#${a.order}`,
      text: lineText(calloutParts(columns, a, options), separator),
      color: a.person.color,
      title: basis(a) || undefined,
      tower: towerOf?.(a),
    });
  }
  return blocks;
}

/** One summary per person and azimuth of the signaling, in time order. */
function signalingBlocks(signaling: readonly CalloutActivity[], options: CalloutOptions): CalloutBlock[] {
  const withDate = datesOf(signaling, options).size > 1;
  const byPerson = groupBy(signaling, (a) => a.person.key);
  const groups: CalloutActivity[][] = [];
  for (const list of byPerson.values()) groups.push(...groupBy(list, (a) => String(azimuthOf(a, options.overrides) ?? "")).values());
  const several = (person: string) => groupBy(byPerson.get(person) ?? [], (a) => String(azimuthOf(a, options.overrides) ?? "")).size > 1;
  groups.sort((x, y) => textOrder(x[0].at, y[0].at));
  return groups.map((group) => {
    const first = group[0];
    const times = group.map((a) => a.at).sort(textOrder);
    const from = stampOf(times[0], options, withDate);
    const to = stampOf(times[times.length - 1], options, withDate);
    const when = from === to ? `At ${from}` : `Between ${from} and ${to}`;
    const azimuth = azimuthOf(first, options.overrides);
    const on = azimuth !== undefined && several(first.person.key) ? ` on ${azimuth}°` : "";
    const range = rangeText(group);
    return {
      kind: "summary",
      key: `${first.person.key}|${azimuth ?? ""}`,
      lines: [`${when}, ${plural(distinctRecords(group).length, "signaling event")}${on}`, ...(range ? [`Range ${range}`] : [])],
      color: first.person.color,
      title: first.person.label,
    };
  });
}

const COUNTS: ReadonlyArray<[string, string, string?]> = [
  ["voice", "voice call"],
  ["sms", "SMS", "SMS"],
  ["mms", "MMS", "MMS"],
  ["data", "data session"],
  ["ta", "signaling event"],
  ["location", "location record"],
];

/** Per person: from when to when, how many of each kind, and the signaling's range. */
function summaryBlocks(activities: readonly CalloutActivity[], options: CalloutOptions): CalloutBlock[] {
  const withDate = datesOf(activities, options).size > 1;
  return [...groupBy(activities, (a) => a.person.key).values()].map((list) => {
    const records = distinctRecords(list);
    const starts = records.map((a) => a.event.start ?? a.at).sort(textOrder);
    const ends = records.map((a) => (isVerizonData(a.person, a.event) ? verizonEnd(a.event) : undefined)).filter((e): e is string => e !== undefined);
    const last = [...starts, ...ends].sort((x, y) => (utcMillis(x) ?? 0) - (utcMillis(y) ?? 0)).pop() ?? starts[0];
    const from = stampOf(starts[0], options, withDate);
    const to = stampOf(last, options, withDate);
    const when = ends.length > 0 ? `Between ${from} and ${to}` : from === to ? `At ${from}` : `From ${from} to ${to}`;
    const counted = COUNTS.map(([kind, one, many]) => [records.filter((a) => a.event.kind === kind).length, one, many] as const)
      .filter(([n]) => n > 0)
      .map(([n, one, many]) => plural(n, one, many));
    const counts = counted.length > 0 ? joinAnd(counted) : plural(records.length, "event");
    const signaling = list.filter(isSignaling);
    const byAzimuth = groupBy(signaling, (a) => String(azimuthOf(a, options.overrides) ?? ""));
    const ranges: string[] = [];
    if (byAzimuth.size === 1) {
      const range = rangeText(signaling);
      if (range) ranges.push(`Range ${range}`);
    } else
      for (const [azimuth, group] of byAzimuth) {
        const range = rangeText(group);
        if (range) ranges.push(azimuth === "" ? `Range: ${range}` : `Range on ${azimuth}°: ${range}`);
      }
    return { kind: "summary", key: list[0].person.key, lines: [`${when}, ${counts}`, ...ranges], color: list[0].person.color, title: list[0].person.label };
  });
}

export interface BlockInput {
  activities: readonly CalloutActivity[];
  view: CalloutView;
  columns: readonly CalloutColumn[];
  options: CalloutOptions;
  separator: "," | ";";
  /** The hover text of a line: what Verizon based the place on, if it says. */
  basis: (a: CalloutActivity) => string | undefined;
  towerOf?: (a: CalloutActivity) => number | undefined;
}

export function calloutBlocks({ activities, view, columns, options, separator, basis, towerOf }: BlockInput): CalloutBlock[] {
  if (view === 3) {
    const withDate = datesOf(activities, options).size > 1;
    const day = [...datesOf(activities, options)][0];
    return [...(!withDate && day ? [{ kind: "date" as const, text: day }] : []), ...summaryBlocks(activities, options)];
  }
  if (view === 1) return lineBlocks(activities, columns, options, separator, basis, towerOf);
  const calls = activities.filter((a) => !isSignaling(a));
  const signaling = activities.filter(isSignaling);
  const kinds = KIND_HEADINGS.filter(([kind]) => calls.some((a) => a.event.kind === kind)).map(([, label]) => label);
  return [
    ...(calls.length > 0 ? [{ kind: "heading" as const, text: joinAnd(kinds) }, ...lineBlocks(calls, columns, options, separator, basis, towerOf)] : []),
    ...(signaling.length > 0 ? [{ kind: "heading" as const, text: "Signaling" }, ...signalingBlocks(signaling, options)] : []),
  ];
}

/** The toll-record footnote over the records listed, when their other party is shown and marked. */
export function calloutFootnote(activities: readonly CalloutActivity[], view: CalloutView, columns: readonly CalloutColumn[], tollMarks: boolean): string {
  if (!tollMarks || view === 3 || !columns.includes("other")) return "";
  const listed = view === 2 ? activities.filter((a) => !isSignaling(a)) : activities;
  return otherPartyFootnote(listed.flatMap((a) => (a.event.other_from ? [{ from: a.event.other_from.carrier, own: a.person.carrier }] : [])));
}

/** The site's title: its cells, each labelled with the carrier of its first activity. */
export function calloutTitle(site: Pick<TowerSite, "cells" | "activities">): string {
  const labels = site.cells.map((cell) => {
    const first = site.activities.find((a) => a.cell === cell);
    return cellLabel(cell, first?.place, first?.carrier);
  });
  return `${labels.length === 1 ? "CID" : "CIDs"} ${labels.join(", ")}`;
}
