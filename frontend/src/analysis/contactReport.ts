// The phone numbers and postal addresses Smart Analysis finds in a set of
// texts: the program's report read into plain records, the list a person
// searches and sorts, the CSV of each list and the review marks kept with
// the case.
import { writeCsv } from "../model/csv";
import { parseDateText } from "../model/dateText";
import { formatInstantInZone } from "../model/zones";
import { caseStore } from "../storage/caseStore";

export type ContactKind = "phones" | "addresses";

export interface ContactExample {
  itemId: string;
  time: string;
  who: string;
  thread: string;
  snippet: string;
}

export interface ContactSender {
  who: string;
  direction: string;
  count: number;
}

export interface ContactFind {
  value: string;
  key: string;
  count: number;
  sources: string[];
  contexts: string[];
  footerCount: number;
  tollFree: boolean;
  first: string;
  last: string;
  examples: ContactExample[];
  senders: ContactSender[];
}

export interface ContactReport {
  analyzed: number;
  phones: ContactFind[];
  addresses: ContactFind[];
}

export interface ContactProgress {
  job: string;
  phase: string;
  done: number;
  total: number;
}

export const CANCELED_TEXT = "Smart Analysis was canceled.";

const record = (value: unknown): Record<string, unknown> => (value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {});
const str = (value: unknown) => (typeof value === "string" ? value : typeof value === "number" ? String(value) : "");
const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const texts = (value: unknown) => (Array.isArray(value) ? value.map(str) : []);

function readFind(value: unknown): ContactFind {
  const c = record(value);
  return {
    value: str(c.value),
    key: str(c.key) || str(c.value),
    count: num(c.count),
    sources: texts(c.sources),
    contexts: texts(c.contexts),
    footerCount: num(c.footer_count),
    tollFree: c.toll_free === true,
    first: str(c.first),
    last: str(c.last),
    examples: (Array.isArray(c.examples) ? c.examples : []).slice(0, 5).map((e) => {
      const x = record(e);
      return { itemId: str(x.item_id), time: str(x.time), who: str(x.who), thread: str(x.thread), snippet: str(x.snippet) };
    }),
    senders: (Array.isArray(c.senders) ? c.senders : []).map((s) => {
      const x = record(s);
      return { who: str(x.who), direction: str(x.direction), count: num(x.count) };
    }),
  };
}

/** The program's answer as a report; the lists keep the order they came in. */
export function readContactReport(reply: unknown): ContactReport {
  const r = record(reply);
  if (!Array.isArray(r.phones) || !Array.isArray(r.addresses)) throw new Error("The Smart Analysis answer could not be read.");
  return { analyzed: num(r.analyzed), phones: r.phones.map(readFind), addresses: r.addresses.map(readFind) };
}

/** A progress event, or undefined when it is not one. */
export function readProgress(payload: unknown): ContactProgress | undefined {
  const p = record(payload);
  if (typeof p.job !== "string" || typeof p.phase !== "string") return undefined;
  return { job: p.job, phase: p.phase, done: num(p.done), total: num(p.total) };
}

export function progressText(progress: ContactProgress | undefined): string {
  if (!progress) return "Starting Smart Analysis…";
  const phase = progress.phase === "reading" ? "Reading" : progress.phase === "scanning" ? "Scanning" : progress.phase;
  return `${phase}: ${progress.done.toLocaleString("en-US")} of ${progress.total.toLocaleString("en-US")}`;
}

/** The text around a contact split at the program's "[" and "]" marks. */
export function snippetParts(snippet: string): { before: string; marked: string; after: string } {
  const open = snippet.indexOf("[");
  const close = open < 0 ? -1 : snippet.indexOf("]", open + 1);
  if (open < 0 || close < 0) return { before: snippet, marked: "", after: "" };
  return { before: snippet.slice(0, open), marked: snippet.slice(open + 1, close), after: snippet.slice(close + 1) };
}

/** A time of the report in the case's zone; a text that is no time stays as it is. */
export function zonedTime(raw: string, zone: string): string {
  const trimmed = raw.trim();
  if (!trimmed) return "";
  const ms = parseDateText(trimmed);
  return Number.isNaN(ms) ? trimmed : formatInstantInZone(ms, zone);
}

export type ContactSort = "program" | "count" | "value" | "first" | "last";

export const CONTACT_SORTS: ReadonlyArray<{ id: ContactSort; label: string }> = [
  { id: "program", label: "Relevance" },
  { id: "count", label: "Most mentioned" },
  { id: "value", label: "Value" },
  { id: "first", label: "First seen" },
  { id: "last", label: "Last seen" },
];

const timeOf = (raw: string) => {
  const ms = parseDateText(raw.trim());
  return Number.isNaN(ms) ? undefined : ms;
};

/** The contacts whose value holds the search, in the chosen order (ties keep the program's order). */
export function shownContacts(list: readonly ContactFind[], search: string, sort: ContactSort): ContactFind[] {
  const wanted = search.trim().toLowerCase();
  const digits = wanted.replace(/\D/g, "");
  const kept = list.filter((c) => {
    if (!wanted) return true;
    const value = c.value.toLowerCase();
    return value.includes(wanted) || (digits.length >= 3 && value.replace(/\D/g, "").includes(digits));
  });
  if (sort === "program") return kept;
  const byTime = (pick: (c: ContactFind) => string, later: boolean) => (a: ContactFind, b: ContactFind) => {
    const x = timeOf(pick(a));
    const y = timeOf(pick(b));
    if (x === undefined || y === undefined) return x === y ? 0 : x === undefined ? 1 : -1;
    return later ? y - x : x - y;
  };
  const compare =
    sort === "count"
      ? (a: ContactFind, b: ContactFind) => b.count - a.count
      : sort === "value"
        ? (a: ContactFind, b: ContactFind) => a.value.localeCompare(b.value, "en-US")
        : sort === "first"
          ? byTime((c) => c.first, false)
          : byTime((c) => c.last, true);
  return kept
    .map((c, i) => ({ c, i }))
    .sort((a, b) => compare(a.c, b.c) || a.i - b.i)
    .map(({ c }) => c);
}

export const CSV_NAMES: Record<ContactKind, string> = { phones: "phone-numbers.csv", addresses: "addresses.csv" };

/** A list as CSV, with the columns the screen shows, in the "quoted" form. */
export function contactsCsv(kind: ContactKind, list: readonly ContactFind[], zone: string, reviewed: ReadonlySet<string>): string {
  const head = [
    kind === "phones" ? "Phone Number" : "Address",
    "Count",
    "Contexts",
    "Sources",
    ...(kind === "phones" ? ["Toll-Free"] : []),
    "Footer Count",
    "First Seen",
    "Last Seen",
    "Senders",
    "Reviewed",
  ];
  const rows = list.map((c) => [
    c.value,
    String(c.count),
    c.contexts.join("; "),
    c.sources.join("; "),
    ...(kind === "phones" ? [c.tollFree ? "Yes" : "No"] : []),
    String(c.footerCount),
    zonedTime(c.first, zone),
    zonedTime(c.last, zone),
    c.senders.map((s) => `${s.who}${s.direction ? ` (${s.direction})` : ""}: ${s.count}`).join("; "),
    reviewed.has(c.key) ? "Yes" : "No",
  ]);
  return writeCsv([head, ...rows], "quoted");
}

export const REVIEW_MARKS_PREFIX = "zarvodesk.filter-review-marks.v1:";

/** The case key a list's marks are kept under: its owner (profile, store or filter) and its kind. */
export function reviewKey(listOwner: string, kind: ContactKind): string {
  return `${REVIEW_MARKS_PREFIX}${JSON.stringify([listOwner, kind])}`;
}

export function readReviewMarks(key: string): Set<string> {
  try {
    const parsed: unknown = JSON.parse(caseStore.get(key) ?? "[]");
    return new Set(Array.isArray(parsed) ? parsed.filter((k): k is string => typeof k === "string") : []);
  } catch {
    return new Set();
  }
}

export function writeReviewMarks(key: string, marks: ReadonlySet<string>): void {
  if (marks.size === 0) caseStore.remove(key);
  else caseStore.set(key, JSON.stringify([...marks].sort()));
}
