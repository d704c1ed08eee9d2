// How a number's records pair with the cell-site lists: per cell and month,
// which list placed it and what is wrong with that (another month's list, a
// list of the month lacking the cell, no list at all, a far list, the user's
// own choice). The review dialog, the map's warnings, the messages shown as
// records are mapped, the list dialog's usage and the notice of newly added
// lists that place records elsewhere are all built from it.
import { carrierName, cellNetwork, hasCoordinates, utcMillis, type CellEvent, type CellRef, type CellularPerson } from "../model/cellularBase";
import { placeableRef, recordKey } from "../model/cellularRecords";
import { personTitle } from "../model/cellularNames";
import type { CellularMapSettings } from "../model/cellularMapSettings";
import type { ListUsage } from "../cellSiteDb/cellSiteOpener";
import { cellKeyOf, chooseCellPlace, monthLabel, pinKey, type ListCells, type ListEntry, type PlaceChoice } from "../model/cellPlacement";
import { isRecord } from "../../model/values";

export type ReviewIssue = "chosen" | "far" | "not-in-month" | "other-month" | "no-list" | "";

export interface ListHolder {
  id: string;
  asOf: string;
  /** "YYYY-MM" of the list's date. */
  month: string;
  label: string;
}

/** One cell of one person in one month. */
export interface ReviewCell {
  network: string;
  cell: string;
  pin: string;
  month: string;
  /** Record cells counted. */
  records: number;
  first: string;
  last: string;
  placed?: PlaceChoice;
  holders: ListHolder[];
  /** The return's own places hold the cell. */
  hasOwn: boolean;
  issue: ReviewIssue;
}

export interface ReviewMonth {
  network: string;
  month: string;
  /** Distinct records with a cell in this network and month. */
  records: number;
  /** The carrier has a list of this month. */
  available: boolean;
  /** Dates of the lists used from other months, in order. */
  otherLists: string[];
  otherMonth: number;
  notInMonth: number;
  noList: number;
  chosen: number;
  far: number;
}

export interface ReviewCounts {
  /** Months with cells placed from another month's list. */
  otherMonth: number;
  notInMonth: number;
  noList: number;
  chosen: number;
  far: number;
  /** Far cells the return itself places. */
  farWithRecords: number;
}

export interface PersonReview {
  person: CellularPerson;
  /** "<number of records>|<earliest start>|<latest start>": records added to the case change it. */
  signature: string;
  cells: ReviewCell[];
  months: ReviewMonth[];
  counts: ReviewCounts;
}

/** Pins as the map keeps them: "<network>|<cell key>" to a list id or "records". */
export type Pins = ReadonlyMap<string, string>;

const monthOf = (asOf: string) => asOf.slice(0, 7);

// ---------------------------------------------------------------- the map's list settings

const textEntries = (value: unknown) => (isRecord(value) ? Object.entries(value).filter((e): e is [string, string] => typeof e[1] === "string") : []);

/** The map's pins, acknowledgements and seen lists, whatever an older or damaged case stored. */
export function listSettingsOf(settings: CellularMapSettings) {
  return {
    pins: new Map(textEntries(settings.listPins)) as Pins,
    farUseRecords: settings.farUseRecords === true,
    acks: Object.fromEntries(textEntries(settings.listAcks)) as Readonly<Record<string, string>>,
    /** Undefined until the case has first seen the database's lists. */
    seen: Array.isArray(settings.listsSeen) ? settings.listsSeen.map(String) : undefined,
  };
}

/** Pins with one cell's pin set, or removed with none. */
export function withPin(pins: Pins, pin: string, choice: string | undefined): Record<string, string> {
  const next = Object.fromEntries(pins);
  if (choice === undefined) delete next[pin];
  else next[pin] = choice;
  return next;
}

// ---------------------------------------------------------------- choices per cell and date

interface CellUse {
  event: CellEvent;
  ref: CellRef;
  network: string;
  pin: string;
  time: string;
  month: string;
  date: string;
}

/** The placeable cells, with their times, of each record other than points and IMS sessions. */
function* cellUses(person: CellularPerson): Generator<CellUse> {
  for (const event of person.events) {
    if (event.kind === "point" || event.ims === true) continue;
    for (const ref of event.cells ?? []) {
      if (!placeableRef(ref)) continue;
      const time = ref.at ?? event.start ?? "";
      const ms = utcMillis(time);
      if (ms === undefined) continue;
      const day = new Date(ms).toISOString();
      const network = cellNetwork(ref, person);
      yield { event, ref, network, pin: pinKey(network, ref.cell), time, month: day.slice(0, 7), date: day.slice(0, 10) };
    }
  }
}

/**
 * The choice for a cell use from the person's own places (nothing borrowed
 * from other returns), decided once for each pin and day, at the time of
 * that date's first record: a day's records share their lists.
 */
function chooser(person: CellularPerson, byNetwork: ReadonlyMap<string, readonly ListCells[]>, pins: Pins, farUseRecords: boolean) {
  const cache = new Map<string, PlaceChoice | undefined>();
  return (use: CellUse) => {
    const key = `${use.pin}|${use.date}`;
    if (!cache.has(key))
      cache.set(
        key,
        chooseCellPlace(use.ref.cell, use.time, person.places, byNetwork.get(use.network) ?? [], pins.get(use.pin), {
          productionDate: person.productionDate,
          farUseRecords,
        }),
      );
    return cache.get(key);
  };
}

const targets = (people: readonly CellularPerson[]) => people.filter((p) => !p.source);

// ---------------------------------------------------------------- the review

function issueOf(cell: Pick<ReviewCell, "placed" | "holders" | "month">, available: boolean): ReviewIssue {
  const { placed } = cell;
  if (placed?.pinned) return "chosen";
  if (placed?.far) return "far";
  if (placed?.from === "records" && cell.holders.length > 0) return available ? "not-in-month" : "other-month";
  if (!placed || placed.from === "records") return "no-list";
  if (monthOf(placed.asOf ?? "") !== cell.month) return available ? "not-in-month" : "other-month";
  return "";
}

function signatureOf(person: CellularPerson): string {
  let earliest: string | undefined;
  let latest: string | undefined;
  for (const { start } of person.events) {
    const ms = utcMillis(start);
    if (ms === undefined) continue;
    if (earliest === undefined || ms < utcMillis(earliest)!) earliest = start;
    if (latest === undefined || ms > utcMillis(latest)!) latest = start;
  }
  return `${person.events.length}|${earliest ?? ""}|${latest ?? ""}`;
}

/** How the person's records pair with the lists: its cells per month, the months, and the counts of each issue. */
export function reviewPerson(
  person: CellularPerson,
  listCells: ReadonlyMap<string, readonly ListCells[]>,
  lists: readonly ListEntry[],
  pins: Pins,
  farUseRecords: boolean,
): PersonReview {
  const monthsOfCarrier = new Map<string, Set<string>>();
  for (const list of lists) {
    const months = monthsOfCarrier.get(list.carrier) ?? new Set<string>();
    months.add(monthOf(list.as_of));
    monthsOfCarrier.set(list.carrier, months);
  }
  const available = (network: string, month: string) => monthsOfCarrier.get(network)?.has(month) === true;
  const choose = chooser(person, listCells, pins, farUseRecords);
  const cells = new Map<string, ReviewCell>();
  const recordsOfMonth = new Map<string, Set<string>>();
  for (const use of cellUses(person)) {
    const key = `${use.pin}|${use.month}`;
    let cell = cells.get(key);
    if (!cell) {
      const cellKey = cellKeyOf(use.ref.cell);
      const holders = (listCells.get(use.network) ?? [])
        .filter((list) => hasCoordinates(list.cells.get(cellKey)))
        .map(({ entry }) => ({ id: entry.id, asOf: entry.as_of, month: monthOf(entry.as_of), label: monthLabel(entry.as_of) }))
        .sort((a, b) => (a.asOf < b.asOf ? -1 : a.asOf > b.asOf ? 1 : 0));
      cell = {
        network: use.network,
        cell: use.ref.cell,
        pin: use.pin,
        month: use.month,
        records: 0,
        first: use.time,
        last: use.time,
        placed: choose(use),
        holders,
        hasOwn: hasCoordinates(person.places.get(use.ref.cell)),
        issue: "",
      };
      cells.set(key, cell);
    }
    cell.records += 1;
    const ms = utcMillis(use.time)!;
    if (ms < utcMillis(cell.first)!) cell.first = use.time;
    if (ms > utcMillis(cell.last)!) cell.last = use.time;
    const monthKey = `${use.network}|${use.month}`;
    const records = recordsOfMonth.get(monthKey) ?? new Set<string>();
    records.add(use.event.id);
    recordsOfMonth.set(monthKey, records);
  }
  const months = new Map<string, ReviewMonth>();
  for (const cell of cells.values()) {
    const monthKey = `${cell.network}|${cell.month}`;
    let month = months.get(monthKey);
    if (!month) {
      month = {
        network: cell.network,
        month: cell.month,
        records: recordsOfMonth.get(monthKey)!.size,
        available: available(cell.network, cell.month),
        otherLists: [],
        otherMonth: 0,
        notInMonth: 0,
        noList: 0,
        chosen: 0,
        far: 0,
      };
      months.set(monthKey, month);
    }
    cell.issue = issueOf(cell, month.available);
    const { placed } = cell;
    if (placed?.from === "list" && !placed.pinned && monthOf(placed.asOf ?? "") !== cell.month && !month.otherLists.includes(placed.asOf!)) month.otherLists.push(placed.asOf!);
    if (cell.issue === "other-month") month.otherMonth += 1;
    else if (cell.issue === "not-in-month") month.notInMonth += 1;
    else if (cell.issue === "no-list") month.noList += 1;
    else if (cell.issue === "chosen") month.chosen += 1;
    else if (cell.issue === "far") month.far += 1;
  }
  for (const month of months.values()) month.otherLists.sort();
  const sortedCells = [...cells.values()].sort(
    (a, b) => (a.month < b.month ? -1 : a.month > b.month ? 1 : 0) || b.records - a.records || (a.cell < b.cell ? -1 : a.cell > b.cell ? 1 : 0),
  );
  const sortedMonths = [...months.values()].sort((a, b) => (a.month < b.month ? -1 : a.month > b.month ? 1 : 0) || (a.network < b.network ? -1 : a.network > b.network ? 1 : 0));
  const sum = (issue: ReviewIssue) => sortedCells.filter((c) => c.issue === issue).length;
  return {
    person,
    signature: signatureOf(person),
    cells: sortedCells,
    months: sortedMonths,
    counts: {
      otherMonth: sortedMonths.filter((m) => m.otherMonth > 0).length,
      notInMonth: sum("not-in-month"),
      noList: sum("no-list"),
      chosen: sum("chosen"),
      far: sum("far"),
      farWithRecords: sortedCells.filter((c) => c.issue === "far" && c.hasOwn).length,
    },
  };
}

/** The reviews of the map's numbers (other location sources have no cells). */
export function reviewPeople(
  people: readonly CellularPerson[],
  listCells: ReadonlyMap<string, readonly ListCells[]>,
  lists: readonly ListEntry[],
  pins: Pins,
  farUseRecords: boolean,
): PersonReview[] {
  return targets(people).map((person) => reviewPerson(person, listCells, lists, pins, farUseRecords));
}

// ---------------------------------------------------------------- warnings

export const hasIssues = (review: PersonReview): boolean => review.counts.otherMonth + review.counts.notInMonth + review.counts.noList > 0;
const monthWarned = (month: ReviewMonth) => month.otherMonth + month.notInMonth + month.noList > 0;
export const hasWarnings = (review: PersonReview, acks: Readonly<Record<string, string>>): boolean => hasIssues(review) && acks[review.person.key] !== review.signature;

/** The months the "Warnings" button counts, over every person still warned. */
export function warnedMonthCount(reviews: readonly PersonReview[], acks: Readonly<Record<string, string>>): number {
  return reviews.filter((r) => hasWarnings(r, acks)).reduce((n, r) => n + r.months.filter(monthWarned).length, 0);
}

// ---------------------------------------------------------------- month texts

const cellCount = (n: number) => `${n} cell${n === 1 ? "" : "s"}`;

/** What placed a month's cells: its own list, the other months' lists, the return, the user's choices. */
export function placedFromText(review: PersonReview, month: ReviewMonth): string {
  const cells = review.cells.filter((c) => c.network === month.network && c.month === month.month);
  const ownUsed = cells.some((c) => c.placed?.from === "list" && !c.placed.pinned && monthOf(c.placed.asOf ?? "") === month.month);
  const parts: string[] = [];
  if ((month.available && month.otherLists.length === 0) || ownUsed) parts.push(`${monthLabel(month.month)} list`);
  for (const asOf of month.otherLists) parts.push(`${monthLabel(asOf)} list`);
  if (month.noList > 0) parts.push("the return's own locations");
  if (month.chosen > 0) parts.push("as you chose");
  return parts.join(", ");
}

export interface MonthCheck {
  /** The month has no list of its own: the row offers to import one. */
  missing?: string;
  text: string;
}

export function monthCheck(month: ReviewMonth): MonthCheck {
  const label = monthLabel(month.month);
  const parts: string[] = [];
  if (month.notInMonth > 0) parts.push(`${cellCount(month.notInMonth)} not in the ${label} list: see below. `);
  if (month.noList > 0) parts.push(`${cellCount(month.noList)} in no list. `);
  if (month.chosen > 0) parts.push(`${cellCount(month.chosen)} placed as you chose: see below. `);
  if (month.far > 0) parts.push(`${cellCount(month.far)} in no list near ${month.far === 1 ? "its" : "their"} records: see below. `);
  const missing = month.available ? undefined : `No ${label} ${carrierName(month.network)} list in the database. Import one if you have it.`;
  const text = parts.join("").trim();
  return { missing, text: missing || text ? text : "Its own month's list" };
}

export const monthHasIssue = (month: ReviewMonth): boolean => !month.available || month.otherMonth + month.notInMonth + month.noList + month.chosen + month.far > 0;

// ---------------------------------------------------------------- messages as records are mapped

/** Which (person, list, month) messages this window told already, and whether the rollover one was shown. */
export interface Told {
  lists: Set<string>;
  rollover: boolean;
}

export const newTold = (): Told => ({ lists: new Set(), rollover: false });

/**
 * The messages for records just ticked: per person not acknowledged, the
 * cells placed from another month's list, once per list and month a session;
 * and once a session the note on AT&T's rollover sessions. `told` is updated.
 */
export function mappedMessages(
  reviews: readonly PersonReview[],
  keys: ReadonlySet<string>,
  acks: Readonly<Record<string, string>>,
  names: Readonly<Record<string, string>>,
  told: Told,
): { messages: string[]; review: boolean } {
  const messages: string[] = [];
  let rollovers = 0;
  for (const review of reviews) {
    const { person } = review;
    const ticked = (event: CellEvent) => keys.has(recordKey(person, event));
    rollovers += person.carrier === "att" ? person.events.filter((e) => e.rollover === true && ticked(e)).length : 0;
    if (acks[person.key] === review.signature) continue;
    const byCell = new Map(review.cells.map((c) => [`${c.pin}|${c.month}`, c]));
    // List label to its months, each with the cells placed from it.
    const byList = new Map<string, Map<string, Set<string>>>();
    for (const use of cellUses(person)) {
      if (!ticked(use.event)) continue;
      const cell = byCell.get(`${use.pin}|${use.month}`);
      if (!cell || (cell.issue !== "other-month" && cell.issue !== "not-in-month") || cell.placed?.from !== "list") continue;
      const months = byList.get(cell.placed.label) ?? new Map<string, Set<string>>();
      const cells = months.get(cell.month) ?? new Set<string>();
      cells.add(cell.pin);
      months.set(cell.month, cells);
      byList.set(cell.placed.label, months);
    }
    for (const [label, months] of byList) {
      const untold = [...months.keys()].sort().filter((month) => !told.lists.has(`${person.key}|${label}|${month}`));
      if (untold.length === 0) continue;
      for (const month of untold) told.lists.add(`${person.key}|${label}|${month}`);
      const n = untold.reduce((sum, month) => sum + months.get(month)!.size, 0);
      messages.push(`${cellCount(n)} of ${personTitle(person, names)}'s ${untold.map(monthLabel).join(", ")} records ${n === 1 ? "was" : "were"} matched to the ${label} list.`);
    }
  }
  const review = messages.length > 0;
  if (rollovers > 0 && !told.rollover) {
    told.rollover = true;
    messages.push(
      rollovers === 1
        ? "A rollover session was mapped: its first cell (in red in the table) is not mapped. It is carried over from the session before it, which reached AT&T's time cap."
        : `${rollovers} rollover sessions were mapped: the first cell of each (in red in the table) is not mapped. It is carried over from the session before, which reached AT&T's time cap.`,
    );
  }
  return { messages, review };
}

// ---------------------------------------------------------------- usage of each list

/** Per list id, the distinct records it places and the distinct cells (pins) it places them on. */
export function listUsage(people: readonly CellularPerson[], listCells: ReadonlyMap<string, readonly ListCells[]>, pins: Pins, farUseRecords: boolean): Record<string, ListUsage> {
  const used = new Map<string, { records: Set<string>; cells: Set<string> }>();
  for (const person of targets(people)) {
    const choose = chooser(person, listCells, pins, farUseRecords);
    for (const use of cellUses(person)) {
      const choice = choose(use);
      if (choice?.from !== "list" || !choice.listId) continue;
      const entry = used.get(choice.listId) ?? { records: new Set<string>(), cells: new Set<string>() };
      entry.records.add(recordKey(person, use.event));
      entry.cells.add(use.pin);
      used.set(choice.listId, entry);
    }
  }
  return Object.fromEntries([...used].map(([id, { records, cells }]) => [id, { records: records.size, cells: cells.size }]));
}

// ---------------------------------------------------------------- lists that changed placement

export interface ListChange {
  entry: ListEntry;
  records: number;
  moved: number;
  /** Moved records that are ticked on the map. */
  onMap: number;
}

/** Two places this close are the same spot. */
const SAME_SPOT_DEGREES = 0.00001;

function movedBetween(before: PlaceChoice | undefined, now: PlaceChoice): boolean {
  if (!before || !hasCoordinates(before.place) || !hasCoordinates(now.place)) return true;
  return Math.abs(before.place.latitude - now.place.latitude) >= SAME_SPOT_DEGREES || Math.abs(before.place.longitude - now.place.longitude) >= SAME_SPOT_DEGREES;
}

const sameChoice = (a: PlaceChoice | undefined, b: PlaceChoice) => a !== undefined && a.from === b.from && a.listId === b.listId;

/**
 * The lists not seen yet that now place records differently than the known
 * lists alone did: per list the records it took, how many of them moved and
 * how many of those are on the map.
 */
export function listChanges(
  people: readonly CellularPerson[],
  seenIds: readonly string[],
  listCells: ReadonlyMap<string, readonly ListCells[]>,
  pins: Pins,
  ticked: ReadonlySet<string>,
  farUseRecords: boolean,
): ListChange[] {
  const seen = new Set(seenIds);
  if (![...listCells.values()].some((lists) => lists.some((l) => !seen.has(l.entry.id)))) return [];
  const known = new Map([...listCells].map(([network, lists]) => [network, lists.filter((l) => seen.has(l.entry.id))]));
  const changes = new Map<string, { entry: ListEntry; records: Set<string>; moved: Set<string> }>();
  for (const person of targets(people)) {
    const before = chooser(person, known, pins, farUseRecords);
    const now = chooser(person, listCells, pins, farUseRecords);
    for (const use of cellUses(person)) {
      const choice = now(use);
      if (choice?.from !== "list" || !choice.listId || seen.has(choice.listId)) continue;
      const was = before(use);
      if (sameChoice(was, choice)) continue;
      const entry = (listCells.get(use.network) ?? []).find((l) => l.entry.id === choice.listId)!.entry;
      const change = changes.get(choice.listId) ?? { entry, records: new Set<string>(), moved: new Set<string>() };
      const key = recordKey(person, use.event);
      change.records.add(key);
      if (movedBetween(was, choice)) change.moved.add(key);
      changes.set(choice.listId, change);
    }
  }
  return [...changes.values()]
    .map(({ entry, records, moved }) => ({ entry, records: records.size, moved: moved.size, onMap: [...moved].filter((k) => ticked.has(k)).length }))
    .sort((a, b) => b.moved - a.moved || b.records - a.records);
}

/** What the notice of changed lists says: the first three lists in full, then how many more. */
export function listChangesText(changes: readonly ListChange[]): string {
  const sentences = changes.slice(0, 3).map(({ entry, records, moved, onMap }) => {
    const uses = `${records} record${records === 1 ? " now uses" : "s now use"} ${carrierName(entry.carrier)}'s ${monthLabel(entry.as_of)} list.`;
    if (moved === 0) return `${uses} ${records === 1 ? "It did not move." : "None of them moved."}`;
    const who = records === 1 ? "It" : moved === records ? "All of them" : `${moved} of them`;
    return `${uses} ${who} moved to a different place${onMap > 0 ? ` (${onMap} on the map now)` : ""}.`;
  });
  const more = changes.length - 3;
  if (more > 0) sentences.push(`${more} more list${more === 1 ? "" : "s"} also changed records.`);
  return sentences.join(" ");
}
