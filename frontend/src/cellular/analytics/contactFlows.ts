// Who the targets were in contact with, and what passed between chosen
// parties: counts over the loaded returns only (mapped or not; other location
// sources never count). When both parties' returns are loaded, one call shows
// up twice, once in each return: the flows join those two ends so that a call
// is counted once.
import { wallTimeInZone } from "../../model/dateText";
import { tableDisplay } from "../../model/returnTime";
import { periodUtc } from "../model/mapRecords";
import { cautionOf, recordKey } from "../model/cellularRecords";
import { carrierName, isFiniteNumber, normaliseNumber, textOrder, utcMillis, type CellEvent, type CellularPerson } from "../model/cellularBase";
import { personTitle } from "../model/cellularNames";
import { plural } from "../../util/plural";

/** A period as UTC bounds; either end may be open. */
export interface Period {
  fromUtc?: string;
  toUtc?: string;
}

/** The period of two local date-times typed in the zone. */
export const periodOf = (local: { from: string; to: string }, zone: string): Period => ({
  fromUtc: periodUtc(local.from, zone),
  toUtc: periodUtc(local.to, zone),
});

/** A start in the period: readable, and neither before its start nor after its end (as moments, not texts). */
export function inPeriod(start: string | undefined, period: Period): boolean {
  const at = utcMillis(start);
  if (at === undefined) return false;
  const from = utcMillis(period.fromUtc);
  const to = utcMillis(period.toUtc);
  return (from === undefined || at >= from) && (to === undefined || at <= to);
}

export const hasPeriod = (period: Period): boolean => Boolean(period.fromUtc || period.toUtc);

/** "<title> (<Carrier>)": a target as the analytics name it. */
export const targetTitle = (person: CellularPerson, names: Readonly<Record<string, string>>): string => `${personTitle(person, names)} (${carrierName(person.carrier)})`;

/** The calls and messages of a target that count: voice, SMS and MMS, never IMS sessions, in the period. */
const isContact = (event: CellEvent, period: Period): boolean =>
  (event.kind === "voice" || event.kind === "sms" || event.kind === "mms") && event.ims !== true && inPeriod(event.start, period);

/** The other party as the counts key it: its digits, else its trimmed text. */
const associateOf = (event: CellEvent): string => normaliseNumber(event.other) || String(event.other ?? "").trim();

const seconds = (event: CellEvent): number => (isFiniteNumber(event.duration) ? Math.max(0, event.duration) : 0);

export interface ContactRow {
  targetKey: string;
  targetNumber: string;
  associate: string;
  total: number;
  callsIn: number;
  callsOut: number;
  talkSeconds: number;
  talkIn: number;
  talkOut: number;
  smsIn: number;
  smsOut: number;
  mmsIn: number;
  mmsOut: number;
  first: string;
  last: string;
}

/** Every number each target was in contact with, most contacted first. */
export function contactFrequency(people: readonly CellularPerson[], period: Period): ContactRow[] {
  const rows = new Map<string, ContactRow>();
  for (const person of people) {
    if (person.source) continue;
    const own = normaliseNumber(person.number);
    for (const event of person.events) {
      if (!isContact(event, period)) continue;
      const associate = associateOf(event);
      if (!associate || associate === own) continue;
      const key = `${person.key}\n${associate}`;
      let row = rows.get(key);
      if (!row) {
        row = {
          targetKey: person.key,
          targetNumber: own,
          associate,
          total: 0,
          callsIn: 0,
          callsOut: 0,
          talkSeconds: 0,
          talkIn: 0,
          talkOut: 0,
          smsIn: 0,
          smsOut: 0,
          mmsIn: 0,
          mmsOut: 0,
          first: event.start!,
          last: event.start!,
        };
        rows.set(key, row);
      }
      row.total += 1;
      const incoming = event.direction === "incoming";
      const outgoing = event.direction === "outgoing";
      if (event.kind === "voice") {
        const talk = seconds(event);
        row.talkSeconds += talk;
        if (incoming) {
          row.callsIn += 1;
          row.talkIn += talk;
        } else if (outgoing) {
          row.callsOut += 1;
          row.talkOut += talk;
        }
      } else if (event.kind === "sms") {
        if (incoming) row.smsIn += 1;
        else if (outgoing) row.smsOut += 1;
      } else if (incoming) row.mmsIn += 1;
      else if (outgoing) row.mmsOut += 1;
      if (utcMillis(event.start)! < utcMillis(row.first)!) row.first = event.start!;
      if (utcMillis(event.start)! > utcMillis(row.last)!) row.last = event.start!;
    }
  }
  return [...rows.values()].sort((a, b) => b.total - a.total || textOrder(a.associate, b.associate) || textOrder(a.targetKey, b.targetKey));
}

export type FlowStatus = "talk" | "attempt" | "call" | "possible";

/** Which status wins when two ends of one call disagree. */
const STRENGTH: Record<FlowStatus, number> = { talk: 3, attempt: 2, call: 1, possible: 0 };

/** The status of a call or message as a flow counts it. */
function flowStatus(event: CellEvent): FlowStatus {
  if (event.kind !== "voice") return "call";
  if (isFiniteNumber(event.duration)) return event.duration > 0 ? "talk" : "attempt";
  // The caution test holds for any carrier here: only T-Mobile writes such records, but a flow never maps them.
  return cautionOf(event)?.kind === "abnormal" ? "possible" : "call";
}

interface FlowEntry {
  from: string;
  to: string;
  kind: string;
  time: number;
  start: string;
  seconds: number;
  status: FlowStatus;
  /** The person whose return holds the record. */
  perspective: string;
}

export interface CallFlow {
  from: string;
  to: string;
  calls: number;
  possible: number;
  attempts: number;
  talkSeconds: number;
  sms: number;
  mms: number;
}

export interface FlowSummary {
  flows: CallFlow[];
  first?: string;
  last?: string;
  /** Records counted once both ends of a call are joined. */
  counted: number;
  /** Records left out as the other end of a call already counted. */
  duplicates: number;
  possible: number;
  attempts: number;
}

/** Two ends of one call are this close in time at most. */
const SAME_CALL_MS = 120_000;
/** Two talk durations of one call may differ this much and still agree. */
const DURATION_SLACK_S = 5;

/** How badly two ends of a call disagree: the lower, the likelier they are one call. */
function disagreement(a: FlowEntry, b: FlowEntry): number {
  if (a.status === "talk" && b.status === "talk") return Math.abs(a.seconds - b.seconds) > DURATION_SLACK_S ? 1 : 0;
  if ((a.status === "attempt" && b.status === "talk") || (a.status === "talk" && b.status === "attempt")) return 2;
  return 0;
}

/** The calls and messages among the parties, each from its sender to its receiver. */
function flowEntries(people: readonly CellularPerson[], parties: ReadonlySet<string>, period: Period): FlowEntry[] {
  const entries: FlowEntry[] = [];
  for (const person of people) {
    const own = normaliseNumber(person.number);
    if (person.source || !own || !parties.has(own)) continue;
    for (const event of person.events) {
      if (!isContact(event, period)) continue;
      const other = normaliseNumber(event.other);
      if (!other || other === own || !parties.has(other)) continue;
      if (event.direction !== "outgoing" && event.direction !== "incoming") continue;
      const outgoing = event.direction === "outgoing";
      entries.push({
        from: outgoing ? own : other,
        to: outgoing ? other : own,
        kind: event.kind,
        time: utcMillis(event.start)!,
        start: event.start!,
        seconds: event.kind === "voice" ? seconds(event) : 0,
        status: flowStatus(event),
        perspective: person.key,
      });
    }
  }
  return entries;
}

/**
 * The entries of one sender, receiver and kind with both ends of each call
 * joined: candidate pairs (close in time, from two returns) are taken best
 * first, and two groups join only when no return would then hold two of the
 * group's records.
 */
function joinEnds(entries: readonly FlowEntry[]): FlowEntry[] {
  const sorted = [...entries].sort((a, b) => a.time - b.time);
  const pairs: Array<{ a: number; b: number; score: number; apart: number }> = [];
  for (let i = 0; i < sorted.length; i++)
    for (let j = i + 1; j < sorted.length && sorted[j].time - sorted[i].time <= SAME_CALL_MS; j++)
      if (sorted[i].perspective !== sorted[j].perspective) pairs.push({ a: i, b: j, score: disagreement(sorted[i], sorted[j]), apart: sorted[j].time - sorted[i].time });
  pairs.sort((x, y) => x.score - y.score || x.apart - y.apart || x.a - y.a || x.b - y.b);

  const groupOf = sorted.map((_, i) => i);
  const members = sorted.map((_, i) => [i]);
  for (const { a, b } of pairs) {
    const ga = groupOf[a];
    const gb = groupOf[b];
    if (ga === gb) continue;
    const seen = new Set(members[ga].map((i) => sorted[i].perspective));
    if (members[gb].some((i) => seen.has(sorted[i].perspective))) continue;
    for (const i of members[gb]) groupOf[i] = ga;
    members[ga] = [...members[ga], ...members[gb]];
    members[gb] = [];
  }
  return members
    .filter((group) => group.length > 0)
    .map((group) => {
      const ends = group.map((i) => sorted[i]);
      const earliest = ends.reduce((x, y) => (y.time < x.time ? y : x));
      return {
        ...earliest,
        seconds: Math.max(...ends.map((e) => e.seconds)),
        status: ends.reduce<FlowStatus>((s, e) => (STRENGTH[e.status] > STRENGTH[s] ? e.status : s), "possible"),
      };
    });
}

/** What passed between the parties (normalised numbers) in the period, each call counted once. */
export function callFlows(people: readonly CellularPerson[], parties: readonly string[], period: Period): FlowSummary {
  const order = [...new Set(parties.map(normaliseNumber).filter(Boolean))];
  const entries = flowEntries(people, new Set(order), period);
  const groups = new Map<string, FlowEntry[]>();
  for (const entry of entries) {
    const key = `${entry.from}>${entry.to}|${entry.kind}`;
    groups.set(key, [...(groups.get(key) ?? []), entry]);
  }
  const joined = [...groups.values()].flatMap(joinEnds);
  const flows = new Map<string, CallFlow>();
  let first: FlowEntry | undefined;
  let last: FlowEntry | undefined;
  for (const entry of joined) {
    const key = `${entry.from}>${entry.to}`;
    let flow = flows.get(key);
    if (!flow) {
      flow = { from: entry.from, to: entry.to, calls: 0, possible: 0, attempts: 0, talkSeconds: 0, sms: 0, mms: 0 };
      flows.set(key, flow);
    }
    if (entry.kind === "sms") flow.sms += 1;
    else if (entry.kind === "mms") flow.mms += 1;
    else if (entry.status === "attempt") flow.attempts += 1;
    else {
      flow.calls += 1;
      flow.talkSeconds += entry.seconds;
      if (entry.status === "possible") flow.possible += 1;
    }
    if (!first || entry.time < first.time) first = entry;
    if (!last || entry.time > last.time) last = entry;
  }
  const rank = (number: string) => order.indexOf(number);
  const list = [...flows.values()].sort((a, b) => rank(a.from) - rank(b.from) || rank(a.to) - rank(b.to));
  return {
    flows: list,
    first: first?.start,
    last: last?.start,
    counted: joined.length,
    duplicates: entries.length - joined.length,
    possible: list.reduce((n, f) => n + f.possible, 0),
    attempts: list.reduce((n, f) => n + f.attempts, 0),
  };
}

/** Talk time as "h:mm:ss", or "m:ss" under an hour. */
export function talkTime(total: number): string {
  const s = Math.max(0, Math.round(total));
  const two = (n: number) => String(n).padStart(2, "0");
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  return hours > 0 ? `${hours}:${two(minutes)}:${two(s % 60)}` : `${minutes}:${two(s % 60)}`;
}

/** "1 call", "2 calls": a count with its word. */

/** "3 calls* (4:05), 1 attempt, 2 SMS": what one flow carried. */
export function flowText(flow: CallFlow): string {
  const parts: string[] = [];
  if (flow.calls > 0) parts.push(`${plural(flow.calls, "call")}${flow.possible > 0 ? "*" : ""}${flow.talkSeconds > 0 ? ` (${talkTime(flow.talkSeconds)})` : ""}`);
  if (flow.attempts > 0) parts.push(plural(flow.attempts, "attempt"));
  if (flow.sms > 0) parts.push(`${flow.sms.toLocaleString()} SMS`);
  if (flow.mms > 0) parts.push(`${flow.mms.toLocaleString()} MMS`);
  return parts.join(", ");
}

/** The notes a picture of the flows carries: what "*" and an attempt mean, when they appear. */
export function flowNotes(summary: Pick<FlowSummary, "possible" | "attempts">): string[] {
  const notes: string[] = [];
  if (summary.possible > 0)
    notes.push(`* Includes ${plural(summary.possible, "possible call")}: incoming, ended abnormally, with no duration (T-Mobile). It may or may not have connected.`);
  if (summary.attempts > 0) notes.push("Attempt: a call with a duration of 0:00.");
  return notes;
}

/** The line on the records found twice, when some were. */
export const duplicatesText = (duplicates: number): string =>
  duplicates > 0 ? `${duplicates.toLocaleString()} found in two returns (both ends of the same call or message) counted once.` : "";

/** "N call(s) (talk)  ·  N SMS  ·  N MMS" of one direction of a contact row; empty when nothing passed that way. */
export function laneLabel(calls: number, talk: number, sms: number, mms: number): string {
  const parts: string[] = [];
  if (calls > 0) parts.push(`${plural(calls, "call")}${talk > 0 ? ` (${talkTime(talk)})` : ""}`);
  if (sms > 0) parts.push(`${sms.toLocaleString()} SMS`);
  if (mms > 0) parts.push(`${mms.toLocaleString()} MMS`);
  return parts.join("  ·  ");
}

/** A query of only digits and ( ) + . - and spaces is a number to match by digits. */
const NUMBER_QUERY = /^[\d()+.\-\s]+$/;

/** Whether a number (with its name and formatted form) matches the search "Any part of a number, or a name". */
export function matchesSearch(query: string, number: string, name: string, formatted: string): boolean {
  const q = query.trim();
  if (!q) return true;
  if (NUMBER_QUERY.test(q)) {
    const digits = q.replace(/\D/g, "");
    return digits === "" || number.replace(/\D/g, "").includes(digits);
  }
  const lower = q.toLowerCase();
  return name.toLowerCase().includes(lower) || formatted.toLowerCase().includes(lower);
}

/** The first and last start of the records (and estimates) with these keys, how many they are, and their targets' numbers. */
export function mappedSpan(people: readonly CellularPerson[], keys: ReadonlySet<string>): { first?: number; last?: number; count: number; numbers: string[] } {
  let first: number | undefined;
  let last: number | undefined;
  let count = 0;
  const numbers: string[] = [];
  for (const person of people) {
    let any = false;
    for (const event of person.events) {
      if (!keys.has(recordKey(person, event))) continue;
      count += 1;
      any = true;
      const ms = utcMillis(event.start);
      if (ms === undefined) continue;
      if (first === undefined || ms < first) first = ms;
      if (last === undefined || ms > last) last = ms;
    }
    const own = normaliseNumber(person.number);
    if (any && !person.source && own && !numbers.includes(own)) numbers.push(own);
  }
  return { first, last, count, numbers };
}

/** The first and last start of every record of the people, as the period inputs take them in the zone; undefined without a dated record. */
export function recordsSpan(people: readonly CellularPerson[], zone: string): { min: string; max: string } | undefined {
  let first = Infinity;
  let last = -Infinity;
  for (const person of people)
    for (const event of person.events) {
      const ms = utcMillis(event.start);
      if (ms === undefined) continue;
      first = Math.min(first, ms);
      last = Math.max(last, ms);
    }
  return first <= last ? { min: localInputOf(first, zone), max: localInputOf(last, zone, true) } : undefined;
}

/** A moment as the period inputs take it in the zone ("YYYY-MM-DDTHH:MM:SS"), to the second below or, for an end, above. */
export function localInputOf(ms: number, zone: string, end = false): string {
  const whole = end ? Math.ceil(ms / 1000) * 1000 : Math.floor(ms / 1000) * 1000;
  const wall = wallTimeInZone(whole, zone) ?? wallTimeInZone(whole, "UTC")!;
  const two = (n: number) => String(n).padStart(2, "0");
  return `${wall.year}-${two(wall.month)}-${two(wall.day)}T${two(wall.hour)}:${two(wall.minute)}:${two(wall.second)}`;
}

/** A picture's subtitle: the period with open ends named, else the span of what it shows, else "All records". */
export function periodSubtitle(period: Period, span: { first?: string; last?: string }, zone: string): string {
  const shown = (utc: string) => tableDisplay(utc, zone);
  if (hasPeriod(period)) return `${period.fromUtc ? shown(period.fromUtc) : "the start"} to ${period.toUtc ? shown(period.toUtc) : "the end"}`;
  if (span.first && span.last) return `${shown(span.first)} to ${shown(span.last)}`;
  return "All records";
}
