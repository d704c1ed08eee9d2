// The peer review page: the records of the chosen saved maps laid out so that
// another examiner can find each one in the carrier's files as received, with
// the cell-site list (and the file and row of it) that placed each cell. The
// database finds those files and rows in a job before the page is built.
import { coordText, escapeXml, type Place } from "../../maps/places";
import { errorText } from "../../util/errorText";
import { cellKeyOf, monthLabel, nodeIdOf, placeProvenance, type ChosenPlace, type ListEntry } from "../model/cellPlacement";
import { runCellSiteJob, type StageProgress } from "../cellSiteDb/cellSiteDatabase";
import type { SavedCellularMap } from "../model/cellularMapSettings";
import { personTitle } from "../model/cellularNames";
import { viewStateOf } from "../map/cellularViews";
import {
  carrierName,
  cellLabel,
  cellNetwork,
  compareUtc,
  directionText,
  durationText,
  hasEstimate,
  isFiniteNumber,
  KIND_LABELS,
  milesText,
  normaliseNumber,
  numberText,
  placedCells,
  recordKey,
  roamingNetworks,
  utcMillis,
  type CellEvent,
  type CellularPerson,
  type Handovers,
} from "../model/cellularRecords";
import { recordCarrier } from "../model/cellularBase";
import { dateTimeParts, distanceMetres } from "../model/recordValues";
import { namesOtherText, otherFromNote, TOLL_PAIRING_RULE } from "../model/tollPairing";
import { plural } from "../../util/plural";

// ---------------------------------------------------------------- the saved maps

const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : []);

/** The map's name as the review shows it; `index` counts from 0. */
export const mapName = (view: SavedCellularMap, index: number) => view.name.trim() || `Map ${index + 1}`;

/** Records mapped in a saved map and the estimates ticked in it, each once. */
export const mapRecordCount = (view: SavedCellularMap) => new Set([...texts(view.mapped), ...texts(view.fixes)]).size;

// A map saved before it kept its handovers drew them as the window does at first: every tower.
const mapHandovers = (view: SavedCellularMap): Handovers => viewStateOf(view).handovers ?? "all";

/** How the chosen maps draw a record: every tower when any of them does; the picks of the first map with picks for it. */
interface Drawing {
  handovers: Handovers;
  picks: (key: string) => number[] | undefined;
}

function drawingOf(views: readonly SavedCellularMap[]): Drawing {
  const states = views.map(viewStateOf);
  return {
    handovers: states.some((state) => (state.handovers ?? "all") === "all") ? "all" : "start",
    picks: (key) => states.map((state) => state.cellPicks?.[key]).find((p) => p !== undefined),
  };
}

// ---------------------------------------------------------------- cells to locate

export interface CellsOfList {
  id: string;
  cells: string[];
}

/** What a placed cell is known by in its list: its normalised key, a tower-only place by its node. */
export function locateKey(cell: string, place: ChosenPlace, network: string): string {
  if (place.tower) return nodeIdOf(cell, network) || cellKeyOf(cell);
  return cellKeyOf(cell);
}

const hasRowCounts = (list: ListEntry | undefined) => (list?.files ?? []).some((file) => isFiniteNumber(file.rows) && file.rows > 0);

/** The cells a record is drawn on in the chosen maps, each with its place and network. */
function drawnCells(person: CellularPerson, event: CellEvent, drawing: Drawing) {
  const key = recordKey(person, event);
  return placedCells(event, person.places, drawing.handovers, person.lookup, drawing.picks(key)).map((placed) => ({
    ...placed,
    place: placed.place as ChosenPlace,
    network: cellNetwork(placed.ref, person),
  }));
}

function recordsIn(views: readonly SavedCellularMap[], people: readonly CellularPerson[], member: "mapped" | "fixes") {
  const keys = new Set(views.flatMap((v) => texts(v[member])));
  return people.flatMap((person) => person.events.filter((e) => keys.has(recordKey(person, e))).map((event) => ({ person, event })));
}

/**
 * Per list, the distinct cells of the chosen maps' records that it placed,
 * sorted; lists whose files carry no row counts cannot be searched and are left out.
 */
export function cellsToLocate(views: readonly SavedCellularMap[], people: readonly CellularPerson[], lists: readonly ListEntry[]): CellsOfList[] {
  const drawing = drawingOf(views);
  const byList = new Map<string, Set<string>>();
  for (const { person, event } of recordsIn(views, people, "mapped"))
    for (const { ref, place, network } of drawnCells(person, event, drawing)) {
      if (place.placed_from !== "list" || !place.list_id) continue;
      const key = locateKey(ref.cell, place, network);
      if (!key) continue;
      let cells = byList.get(place.list_id);
      if (!cells) byList.set(place.list_id, (cells = new Set()));
      cells.add(key);
    }
  return [...byList].filter(([id]) => hasRowCounts(lists.find((l) => l.id === id))).map(([id, cells]) => ({ id, cells: [...cells].sort() }));
}

// ---------------------------------------------------------------- locating

export interface LocatedCell {
  cell: string;
  path: string;
  member: string;
  sha256: string;
  sheet: string;
  row: number;
}

export interface LocatedSources {
  /** "<list id>|<cell key>" to where the cell was read from. */
  cells: Map<string, LocatedCell>;
  problems: Map<string, string[]>;
  missing: Map<string, string[]>;
  /** Why no list's files were looked in. */
  failed: string;
}

export const emptyLocated = (failed = ""): LocatedSources => ({ cells: new Map(), problems: new Map(), missing: new Map(), failed });

export const NO_FOLDER = "no cell site database folder is set";

const str = (value: unknown) => (typeof value === "string" ? value : "");

/** "<list>: <file>[, N rows read]" of a report of the job. */
export function stageText(progress: StageProgress): string {
  const what = [progress.list, progress.file].filter(Boolean).join(": ") || progress.stage;
  return progress.rows > 0 ? `${what}, ${progress.rows.toLocaleString("en-US")} rows read` : what;
}

export interface LocateWatch {
  onJob?: (job: number) => void;
  onStage?: (text: string) => void;
  /** Whether the user stopped the job: a stopped preparation ends without a page. */
  stopped?: () => boolean;
}

/**
 * Finds the file and row each cell came from. Null when the job was stopped
 * or cancelled; a failure is kept as the reason the files are not known.
 */
export async function locateCells(folder: string, lists: readonly CellsOfList[], watch: LocateWatch = {}): Promise<LocatedSources | null> {
  if (lists.length === 0) return emptyLocated();
  if (!folder) return emptyLocated(NO_FOLDER);
  let results: unknown;
  try {
    results = await runCellSiteJob<unknown>(
      "locate_job",
      { folder, lists },
      {
        onJob: watch.onJob,
        onProgress: (progress) => watch.onStage?.(stageText(progress)),
      },
    );
  } catch (failure) {
    return watch.stopped?.() ? null : emptyLocated(errorText(failure));
  }
  if (watch.stopped?.()) return null;
  const located = emptyLocated();
  for (const result of Array.isArray(results) ? results : []) {
    if (!result || typeof result !== "object") continue;
    const r = result as Record<string, unknown>;
    if (r.cancelled === true) return null;
    const id = String(r.list_id ?? "");
    for (const found of Array.isArray(r.found) ? r.found : []) {
      const f = (found ?? {}) as Record<string, unknown>;
      const cell = str(f.cell);
      if (!cell) continue;
      located.cells.set(`${id}|${cell}`, { cell, path: str(f.path), member: str(f.member), sha256: str(f.sha256), sheet: str(f.sheet), row: Number(f.row) || 0 });
    }
    located.problems.set(id, texts(r.problems));
    located.missing.set(id, texts(r.missing));
  }
  return located;
}

// ---------------------------------------------------------------- texts of a record

const baseName = (path: string) => path.split(/[/\\]/).pop() ?? path;
const fileText = (path: string, member: string) => `${baseName(path)}${member ? ` > ${member}` : ""}`;

/** "<file name>[ > <member>], sheet <sheet>, row <n>", or ", line <n>" for a file without sheets. */
export const fileLocation = (found: LocatedCell) => `${fileText(found.path, found.member)}${found.sheet ? `, sheet ${found.sheet}, row ${found.row}` : `, line ${found.row}`}`;

/** "YYYY-MM-DD hh:mm:ss UTC". */
export function utcText(iso: string | undefined): string {
  const ms = utcMillis(iso);
  return ms === undefined ? "" : `${new Date(ms).toISOString().slice(0, 19).replace("T", " ")} UTC`;
}

const ATT_REPORT_TAGS: Readonly<Record<string, string>> = { voice: "Voice", sms: "SMS", mms: "SMS", data: "Data" };

function attReportFile(event: CellEvent): string {
  const file = event.id.split(":")[0];
  if (event.id.includes(":nelos:")) return `ReportNelos_${file}.txt`;
  if (event.kind === "ta") return `ReportTA_${file}.txt`;
  if (event.kind === "location") return `ReportLoc_${file}.txt`;
  const tag = event.kind === "sms" && event.email ? "SMS-Email" : ATT_REPORT_TAGS[event.kind];
  return `ReportAU_${file}.txt${tag ? ` (${tag})` : ""}`;
}

/** Where a record is in the carrier's files: the file, and the item or row numbers within it. */
export interface RecordSource {
  file: string;
  place: string;
}

export function recordSource(person: Pick<CellularPerson, "carrier">, event: CellEvent): RecordSource {
  const att = person.carrier === "att";
  const items = (event.items ?? (event.item !== undefined ? [event.item] : [])).map(String).filter(Boolean);
  const word = att ? "Item" : "Row";
  const also = (event.also ?? []).map((copy) => `also ${copy.file} ${att ? "Item" : "row"} ${copy.item}`);
  const place = [items.length ? `${word}${items.length === 1 ? "" : "s"} ${items.join(", ")}` : "", ...also].filter(Boolean).join("; ");
  const file = att ? attReportFile(event) : str(event.file);
  if (!file && !place) return { file: event.id, place: "" };
  return { file, place };
}

export const sourceText = (source: RecordSource) => [source.file, source.place].filter(Boolean).join(", ");

/** The file a record is counted under: its source file without a trailing bracketed part. */
const countedFile = (file: string) => file.replace(/\s*\([^()]*\)\s*$/, "");

// ---------------------------------------------------------------- the page's input

export interface PeerReviewInput {
  title: string;
  /** When the page was made, through the case's time formatter. */
  prepared: string;
  zoneLabel: string;
  /** The chosen saved maps, in the order of the list. */
  maps: readonly SavedCellularMap[];
  /** Every person loaded on the map; toll records are found among them too. */
  people: readonly CellularPerson[];
  /** The case's places shown on this map. */
  places: readonly Place[];
  names: Readonly<Record<string, string>>;
  formatTime: (iso: string) => string;
  lists: readonly ListEntry[];
  located: LocatedSources;
}

interface ReviewRecord {
  person: CellularPerson;
  event: CellEvent;
  key: string;
  /** Indexes of the chosen maps it is mapped in as a record, and of those with its estimate. */
  asRecord: number[];
  asEstimate: number[];
}

const GROUPS: ReadonlyArray<{ name: string; kinds: readonly string[] }> = [
  { name: "Calls", kinds: ["voice"] },
  { name: "Texts", kinds: ["sms", "mms"] },
  { name: "Data Sessions", kinds: ["data"] },
  { name: "Timing Advance", kinds: ["ta"] },
  { name: "Precision Locations", kinds: ["location"] },
];
const REVIEWED_KINDS = new Set(GROUPS.flatMap((g) => g.kinds));

/** The target's records in any chosen map, as a record or by its estimate. */
function reviewRecords(maps: readonly SavedCellularMap[], people: readonly CellularPerson[]): ReviewRecord[] {
  const mapped = maps.map((m) => new Set(texts(m.mapped)));
  const fixes = maps.map((m) => new Set(texts(m.fixes)));
  const out: ReviewRecord[] = [];
  for (const person of people) {
    if (person.source) continue;
    for (const event of person.events) {
      if (!REVIEWED_KINDS.has(event.kind)) continue;
      const key = recordKey(person, event);
      const asRecord = mapped.flatMap((set, i) => (set.has(key) ? [i] : []));
      const asEstimate = fixes.flatMap((set, i) => (set.has(key) && hasEstimate(event) ? [i] : []));
      if (asRecord.length || asEstimate.length) out.push({ person, event, key, asRecord, asEstimate });
    }
  }
  return out.sort((a, b) => compareUtc(a.event.start, b.event.start) || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
}

const mapsOf = (record: ReviewRecord) => [...new Set([...record.asRecord, ...record.asEstimate])].sort((a, b) => a - b);

// ---------------------------------------------------------------- markup

const esc = escapeXml;
const tag = (name: string, inner: string, cls = "") => `<${name}${cls ? ` class="${esc(cls)}"` : ""}>${inner}</${name}>`;
const muted = (text: string) => (text ? `<div class="muted">${esc(text)}</div>` : "");
const table = (header: readonly string[], rows: readonly string[][]) =>
  `<table><thead><tr>${header.map((h) => `<th>${esc(h)}</th>`).join("")}</tr></thead><tbody>${rows
    .map((cells) => `<tr>${cells.map((c) => `<td>${c}</td>`).join("")}</tr>`)
    .join("")}</tbody></table>`;
const note = (text: string) => `<p class="note">${esc(text)}</p>`;
const heading = (level: 2 | 3 | 4, text: string, count?: number) =>
  `<h${level}>${esc(text)}${count === undefined ? "" : ` <span class="count">${esc(count.toLocaleString("en-US"))}</span>`}</h${level}>`;

const STYLE = `
@page { size: letter; margin: 0.5in; }
body { font: 13px/1.4 Arial, Helvetica, sans-serif; color: #111; background: #fff; max-width: 1400px; margin: 0 auto; padding: 16px; }
h1 { font-size: 22px; }
h2 { font-size: 17px; border-bottom: 2px solid #1d4ed8; padding-bottom: 2px; }
.map-section h2 { border-bottom-color: #0f766e; }
h3 { font-size: 14px; }
h4 { font-size: 13px; }
table { width: 100%; border-collapse: collapse; margin: 4px 0 12px; }
th, td { border: 1px solid #cbd5e1; padding: 4px 6px; text-align: left; vertical-align: top; }
th { background: #e2e8f0; }
tr { break-inside: avoid; page-break-inside: avoid; }
.muted, .count { color: #64748b; }
.note { color: #334155; }
.mode-bar { position: sticky; top: 0; background: #eff6ff; border: 1px solid #bfdbfe; padding: 6px 10px; display: flex; gap: 16px; z-index: 1; }
body.by-map .by-target, body.by-target .by-map { display: none; }
@media print {
  body { font-size: 11px; padding: 0; max-width: none; }
  .mode-bar { display: none; }
  .map-section ~ .map-section { break-before: page; page-break-before: always; }
}
`;

// The reading mode is a class on the body, so that the hidden half stays hidden when printed.
const MODE_SCRIPT = 'document.querySelectorAll("input[name=mode]").forEach(function (r) { r.addEventListener("change", function () { document.body.className = r.value; }); });';

// ---------------------------------------------------------------- the page

/** The review page: self-contained HTML, every text escaped. */
export function peerReviewHtml(input: PeerReviewInput): string {
  const { maps, people, formatTime, located } = input;
  const names = new Map(Object.entries(input.names));
  const drawing = drawingOf(maps);
  const records = reviewRecords(maps, people);
  const mapNames = maps.map(mapName);
  const listOf = (id: string) => input.lists.find((l) => l.id === id);

  // Cells as drawn, with the located file of each; gathered for the lists and the cell-site table too.
  const usedByList = new Map<string, Set<string>>();
  const siteRows = new Map<string, { sort: string; cells: string[] }>();
  const cellsOf = (record: ReviewRecord) =>
    record.asRecord.length === 0
      ? []
      : drawnCells(record.person, record.event, drawing).map(({ ref, place, network }) => {
          const listId = place.placed_from === "list" ? (place.list_id ?? "") : "";
          const key = locateKey(ref.cell, place, network);
          const found = listId ? located.cells.get(`${listId}|${key}`) : undefined;
          if (listId) {
            let used = usedByList.get(listId);
            if (!used) usedByList.set(listId, (used = new Set()));
            used.add(key);
          }
          return { ref, place, network, found, label: cellLabel(ref.cell, place, network), provenance: placeProvenance(place, network) };
        });
  const drawn = new Map(records.map((r) => [r.key, cellsOf(r)]));
  for (const record of records)
    for (const cell of drawn.get(record.key) ?? []) {
      const rowKey = `${cell.network}|${cellKeyOf(cell.ref.cell)}|${cell.provenance}`;
      if (siteRows.has(rowKey)) continue;
      const { place } = cell;
      const label = cell.label === cell.ref.cell ? cell.label : `${cell.label} (${cell.ref.cell})`;
      siteRows.set(rowKey, {
        sort: cell.ref.cell,
        cells: [
          esc(label),
          esc(carrierName(cell.network)),
          esc(`${coordText(place.latitude!)}, ${coordText(place.longitude!)}`),
          esc(isFiniteNumber(place.azimuth) ? `${place.azimuth}°` : ""),
          `${esc(place.site_name ?? "")}${muted(place.address ?? "")}`,
          `${esc(cell.provenance)}${cell.found ? muted(fileLocation(cell.found)) : ""}`,
        ],
      });
    }

  // Toll records are looked for among every loaded person.
  const findRecord = (carrier: string, id: string, near?: CellularPerson) => {
    const owners = people.filter((p) => p.carrier === carrier && p.events.some((e) => e.id === id));
    const person = owners.find((p) => near && normaliseNumber(p.number) === normaliseNumber(near.number)) ?? owners[0];
    const event = person?.events.find((e) => e.id === id);
    return person && event ? { person, event } : undefined;
  };
  const combinedNote = ". See How records were combined.";

  const recordRow = (record: ReviewRecord, first: string) => {
    const { person, event } = record;
    const start = event.start ?? "";
    const when = `${esc(start ? formatTime(start) : "")}${muted(utcText(start))}`;
    const type = `${esc(KIND_LABELS[event.kind] ?? event.kind)}${muted(directionText(event))}`;
    const partyNotes: string[] = [];
    if (event.other_from) {
      const toll = findRecord(event.other_from.carrier, event.other_from.id, person);
      partyNotes.push(`${otherFromNote(event)}${toll ? `: ${sourceText(recordSource(toll.person, toll.event))}` : ""}${combinedNote}`);
    }
    const namesFor = namesOtherText(event);
    if (namesFor) {
      const entry = event.names_other_for?.[0];
      const named = entry && findRecord(entry.carrier, entry.id, person);
      partyNotes.push(`${namesFor}${named ? `: ${sourceText(recordSource(named.person, named.event))}` : ""}${combinedNote}`);
    }
    const other = `${esc(event.other ? numberText(event.other, names) : "")}${partyNotes.map(muted).join("")}`;
    const detail: string[] = [];
    if (event.kind === "voice" && isFiniteNumber(event.duration)) detail.push(durationText(event.duration, "mmss"));
    if (isFiniteNumber(event.seizure)) detail.push(`Seizure ${durationText(event.seizure, "mmss")} (before it connected)`);
    const roaming = roamingNetworks(person, event);
    if (roaming) detail.push(`On ${roaming.split("/").map(carrierName).join("/")}'s network (the MCC and MNC in ${carrierName(recordCarrier(person, event))}'s record)`);
    const metres = distanceMetres(event);
    if (isFiniteNumber(event.ta) || metres !== undefined)
      detail.push(["TA", isFiniteNumber(event.ta) ? String(event.ta) : "", metres === undefined ? "" : milesText(metres)].filter(Boolean).join(" "));
    const fix = event.fix;
    if (fix && isFiniteNumber(fix.latitude) && isFiniteNumber(fix.longitude)) {
      const at = `${coordText(fix.latitude)}, ${coordText(fix.longitude)}`;
      const radius = isFiniteNumber(fix.accuracy) ? ` ±${Math.round(fix.accuracy)} m` : fix.confidence ? ` (${fix.confidence} confidence, no radius given)` : "";
      detail.push(`${record.asEstimate.length ? "Estimate mapped" : "Fix"} ${at}${radius}`);
    }
    if (event.apn) detail.push(`APN ${event.apn}`);
    if (event.voicemail) detail.push("To voicemail");
    const cells = drawn.get(record.key) ?? [];
    const cellText =
      cells.length > 0
        ? cells.map((c) => `<div>${esc(`${c.label} (${c.provenance})`)}${c.found ? muted(fileLocation(c.found)) : ""}</div>`).join("")
        : esc(record.asRecord.length ? "Not placed" : "Location estimate only");
    const source = recordSource(person, event);
    return [first, when, type, other, esc(detail.join("; ")), cellText, `${esc(source.file)}${source.place ? `<div><b>${esc(source.place)}</b></div>` : ""}`];
  };

  const recordTables = (list: readonly ReviewRecord[], firstHeader: string, first: (r: ReviewRecord) => string) =>
    GROUPS.map((group) => {
      const rows = list.filter((r) => group.kinds.includes(r.event.kind));
      if (rows.length === 0) return "";
      return (
        heading(4, group.name, rows.length) +
        table(
          [firstHeader, "Date and time", "Type", "Other party", "Detail", "Cells (tower list)", "Source"],
          rows.map((r) => recordRow(r, first(r))),
        )
      );
    }).join("");

  const targets = [...new Set(records.map((r) => r.person))];
  const personHeading = (person: CellularPerson) => heading(3, `${personTitle(person, input.names)} ${carrierName(person.carrier)}`);
  const mapList = (indexes: readonly number[]) => esc(indexes.map((i) => mapNames[i]).join(", "));

  const byMap = maps
    .map((view, i) => {
      const inMap = records.filter((r) => mapsOf(r).includes(i));
      const how = mapHandovers(view) === "all" ? "every tower of a record drawn" : "each record's start tower drawn";
      const body =
        inMap.length === 0
          ? note("None of its records are of the numbers in this review.")
          : targets
              .filter((p) => inMap.some((r) => r.person === p))
              .map(
                (p) =>
                  personHeading(p) +
                  recordTables(
                    inMap.filter((r) => r.person === p),
                    "Also in",
                    (r) => mapList(mapsOf(r).filter((m) => m !== i)),
                  ),
              )
              .join("");
      const saved = dateTimeParts(formatTime(view.savedAt)).date;
      return `<section class="map-section">${heading(2, `Map: ${mapNames[i]}`)}${note(`Saved ${saved}. ${plural(inMap.length, "record")} of the numbers in this review; ${how}.`)}${body}</section>`;
    })
    .join("");

  const byTarget = targets
    .map(
      (p) =>
        personHeading(p) +
        recordTables(
          records.filter((r) => r.person === p),
          "Map",
          (r) => mapList(mapsOf(r)),
        ),
    )
    .join("");

  // ---- how records were combined
  interface Pair {
    taken: boolean;
    record: { person: CellularPerson; event: CellEvent };
    toll?: { person: CellularPerson; event: CellEvent };
    offset: number;
  }
  const pairs = new Map<string, Pair>();
  const addPair = (pair: Pair, tollKey: string) => {
    const key = `${recordKey(pair.record.person, pair.record.event)}>${tollKey}`;
    if (!pairs.has(key)) pairs.set(key, pair);
  };
  const tollKeyOf = (carrier: string, id: string) => `${carrier}|${id}`;
  for (const { person, event } of records) {
    const record = { person, event };
    if (event.other_from)
      addPair(
        { taken: true, record, toll: findRecord(event.other_from.carrier, event.other_from.id, person), offset: event.other_from.offset ?? 0 },
        tollKeyOf(event.other_from.carrier, event.other_from.id),
      );
    for (const p of event.possible_others ?? []) addPair({ taken: false, record, toll: findRecord(p.carrier, p.id, person), offset: p.offset }, tollKeyOf(p.carrier, p.id));
    const own = tollKeyOf(person.carrier, event.id);
    for (const entry of event.names_other_for ?? []) {
      const found = findRecord(entry.carrier, entry.id, person);
      if (found) addPair({ taken: true, record: found, toll: record, offset: -(entry.offset ?? 0) }, own);
    }
    for (const entry of event.possibly_for ?? []) {
      const found = findRecord(entry.carrier, entry.id, person);
      if (found) addPair({ taken: false, record: found, toll: record, offset: -entry.offset }, own);
    }
  }
  const combined = [...pairs.values()].sort((a, b) => Number(b.taken) - Number(a.taken) || compareUtc(a.record.event.start, b.record.event.start));
  const seconds = (d: number | undefined) => (isFiniteNumber(d) ? `${d} s` : "");
  const pairRows = combined.map(({ taken, record, toll, offset }) => {
    const { person, event } = record;
    const networks = [...new Set((event.cells ?? []).map((ref) => carrierName(cellNetwork(ref, person))))].join("/") || "none";
    const duration = isFiniteNumber(event.duration) ? seconds(event.duration) : event.kind === "voice" ? "no end recorded" : "";
    const recordText = [formatTime(event.start ?? ""), duration, directionText(event), `cell on ${networks}`].filter(Boolean).join("; ");
    const tollCell = toll
      ? `${esc(`${carrierName(toll.person.carrier)}: ${sourceText(recordSource(toll.person, toll.event))}`)}${muted(
          [
            formatTime(toll.event.start ?? ""),
            seconds(toll.event.duration),
            isFiniteNumber(toll.event.seizure) ? `seizure ${seconds(toll.event.seizure)}` : "",
            directionText(toll.event),
          ]
            .filter(Boolean)
            .join("; "),
        )}`
      : esc("Not found in the returns on the map");
    return [
      esc(taken ? "Same call: other party taken" : "Possible match: not taken"),
      `${esc(`${carrierName(person.carrier)}: ${sourceText(recordSource(person, event))}`)}${muted(recordText)}`,
      tollCell,
      esc(offset === 0 ? "Same second" : `${Math.abs(offset)} s ${offset < 0 ? "earlier" : "later"} in the toll record`),
      esc(toll?.event.other ? numberText(toll.event.other, names) : ""),
    ];
  });
  const combinedSection =
    pairRows.length === 0
      ? ""
      : heading(2, "How records were combined") + note(TOLL_PAIRING_RULE) + table(["Finding", "The record", "The toll record", "Start", "Other party it names"], pairRows);

  // ---- locations
  const placesPart =
    input.places.length === 0
      ? note("No places were added to the maps.")
      : heading(3, "Places added") +
        table(
          ["Name", "Label", "Address", "Latitude, longitude"],
          input.places.map((p) => [esc(p.name ?? ""), esc(p.label), esc(p.address ?? ""), esc(`${p.latitude.toFixed(6)}, ${p.longitude.toFixed(6)}`)]),
        );
  const collator = new Intl.Collator("en", { numeric: true });
  const sites = [...siteRows.values()].sort((a, b) => collator.compare(a.sort, b.sort));
  const sitesPart =
    heading(3, "Cell sites", sites.length) +
    (sites.length
      ? table(
          ["Cell", "Carrier", "Latitude, longitude", "Azimuth", "Site", "Tower list"],
          sites.map((s) => s.cells),
        )
      : "");

  // ---- carrier record files
  const fileCounts = new Map<CellularPerson, Map<string, Map<string, number>>>();
  const count = (person: CellularPerson, file: string, kind: string) => {
    if (!file) return;
    let files = fileCounts.get(person);
    if (!files) fileCounts.set(person, (files = new Map()));
    let kinds = files.get(file);
    if (!kinds) files.set(file, (kinds = new Map()));
    kinds.set(kind, (kinds.get(kind) ?? 0) + 1);
  };
  for (const { person, event } of records) {
    count(person, countedFile(recordSource(person, event).file), GROUPS.find((g) => g.kinds.includes(event.kind))!.name);
    for (const copy of event.also ?? []) count(person, copy.file, "Folded in (the same call)");
    if (event.other_from) {
      const toll = findRecord(event.other_from.carrier, event.other_from.id, person);
      if (toll) count(toll.person, countedFile(recordSource(toll.person, toll.event).file), "Toll records: other party taken");
    }
  }
  const KIND_ORDER = [...GROUPS.map((g) => g.name), "Folded in (the same call)", "Toll records: other party taken"];
  const filePeople = [...fileCounts.keys()].sort((a, b) => collator.compare(a.label, b.label) || collator.compare(a.carrier, b.carrier));
  const fileTotal = [...fileCounts.values()].reduce((n, files) => n + files.size, 0);
  const filesPart =
    heading(2, "Carrier record files used", fileTotal) +
    note(
      "The carriers' files the mapped records come from, by target number, with how many of each file's records the maps use and of what kinds, to find them in the returns as received.",
    ) +
    filePeople
      .map((person) => {
        const rows = [...fileCounts.get(person)!].map(([file, kinds]) => {
          const total = [...kinds.values()].reduce((a, b) => a + b, 0);
          const kindText = KIND_ORDER.filter((k) => kinds.has(k))
            .map((k) => `${k} ${kinds.get(k)}`)
            .join(", ");
          return [esc(file), esc(total.toLocaleString("en-US")), esc(kindText)];
        });
        return personHeading(person) + table(["File", "Records used", "Kinds"], rows);
      })
      .join("");

  // ---- cell-site lists
  const listIds = [...usedByList.keys()].sort((a, b) => {
    const la = listOf(a);
    const lb = listOf(b);
    return collator.compare(la?.carrier ?? "", lb?.carrier ?? "") || collator.compare(la?.as_of ?? "", lb?.as_of ?? "") || collator.compare(a, b);
  });
  const listRows = listIds.map((id) => {
    const list = listOf(id);
    const used = usedByList.get(id)!;
    const files = (list?.files ?? []).map((f) => ({ path: str(f.path), member: str(f.member), sha256: str(f.sha256) }));
    const found = [...used].map((cell) => located.cells.get(`${id}|${cell}`)).filter((f): f is LocatedCell => f !== undefined);
    const problems = located.problems.get(id) ?? [];
    const missing = (located.missing.get(id) ?? []).filter((c) => used.has(c));
    let filesCell: string;
    if (found.length === 0) {
      const listed = files.map((f) => `<div>${esc(fileText(f.path, f.member))}${muted(f.sha256 ? `SHA-256 ${f.sha256}` : "Not given")}</div>`).join("");
      const why =
        located.failed ||
        problems.join("; ") ||
        (missing.length ? `${plural(missing.length, "cell")} not found in its files: ${missing.join(", ")}` : "the files were not looked in");
      filesCell = `${listed}${note(`Which of these files the cells came from is not known: ${why}.`)}`;
    } else {
      const holding = new Map<string, { path: string; member: string; sha256: string; cells: number }>();
      for (const f of found) {
        const key = `${f.path}\n${f.member}`;
        const entry = holding.get(key) ?? { path: f.path, member: f.member, sha256: f.sha256, cells: 0 };
        entry.cells++;
        holding.set(key, entry);
      }
      const held = [...holding.values()].sort((a, b) => collator.compare(fileText(a.path, a.member), fileText(b.path, b.member)));
      const lines = held.map(
        (h) => `<div>${esc(fileText(h.path, h.member))}${muted(`${plural(h.cells, "cell")} used · SHA-256${h.member ? ` of ${baseName(h.path)}` : ""} ${h.sha256}`)}</div>`,
      );
      const holds = (f: { path: string; member: string }) => held.some((h) => baseName(h.path) === baseName(f.path) && h.member === f.member);
      const others = files.filter((f) => !holds(f)).length;
      if (others > 0) lines.push(note(`The list's other ${plural(others, "file")} placed none of these cells.`));
      const notLooked = [...used].filter((c) => !located.cells.has(`${id}|${c}`) && !missing.includes(c));
      const tail = [
        ...problems,
        ...(missing.length ? [`${plural(missing.length, "cell")} not found in its files: ${missing.join(", ")}`] : []),
        ...(notLooked.length ? [`${plural(notLooked.length, "cell")} not looked for`] : []),
      ];
      if (tail.length) lines.push(note(`${tail.join("; ")}.`));
      filesCell = lines.join("");
    }
    return [esc(carrierName(list?.carrier ?? "")), esc(list?.as_of ? monthLabel(list.as_of) : ""), `${esc(list?.label ?? id)}${muted(list?.source ?? "")}`, filesCell];
  });
  const listsPart =
    heading(2, "Cell site lists used", listRows.length) +
    note(
      "Each list a cell above was placed from, by its carrier and the date it describes, with the files of it those cells came from and their SHA-256, to find each cell in the list as received.",
    ) +
    (listRows.length ? table(["Carrier", "Date", "List", "Files"], listRows) : "");

  const savedMaps = table(
    ["Map", "Saved", "Records", "Cells mapped"],
    maps.map((view, i) => [
      esc(mapNames[i]),
      esc(formatTime(view.savedAt)),
      esc(mapRecordCount(view).toLocaleString("en-US")),
      esc(mapHandovers(view) === "all" ? "All towers" : "Start tower"),
    ]),
  );

  const intro =
    `Prepared ${input.prepared}. Times are shown in ${input.zoneLabel}, with UTC beneath. ${plural(records.length, "record")} mapped in ` +
    `${plural(maps.length, "saved map")}. Source gives the carrier's file and the Item (AT&T) or row (T-Mobile, Boost Mobile: the ` +
    "worksheet's row, the header being row 1) each record is on, to find it in the raw data. Cells are listed with the carrier's " +
    "cell site list that placed them, by date, and the file and row of that list the cell's place was read from (the return's own " +
    "locations are as of its production); the lists' files are listed at the end.";

  return (
    "<!DOCTYPE html>\n" +
    `<html lang="en"><head><meta charset="utf-8"><title>${esc(input.title)}</title><style>${STYLE}</style></head>` +
    `<body class="by-map">` +
    tag("h1", esc(input.title)) +
    note(intro) +
    `<form class="mode-bar"><label><input type="radio" name="mode" value="by-map" checked="checked"> Review by map</label>` +
    `<label><input type="radio" name="mode" value="by-target"> Review by target / source</label></form>` +
    heading(2, "Saved maps") +
    savedMaps +
    `<div class="by-map">${heading(2, "Review by map")}${byMap}</div>` +
    `<div class="by-target">${heading(2, "Review by target / source")}${byTarget}</div>` +
    combinedSection +
    heading(2, "Locations used in the maps") +
    placesPart +
    sitesPart +
    filesPart +
    listsPart +
    `<script>${MODE_SCRIPT}</script></body></html>`
  );
}

/** "Peer Review: <labels joined ', '>" of the numbers with records in the chosen maps, else of every number. */
export function reviewTitle(maps: readonly SavedCellularMap[], people: readonly CellularPerson[]): string {
  const inReview = [...new Set(reviewRecords(maps, people).map((r) => r.person))];
  const shown = inReview.length ? inReview : people.filter((p) => !p.source);
  return `Peer Review: ${shown.map((p) => p.label).join(", ")}`;
}

/** "Peer Review <YYYY-MM-DD>.html" of today's UTC date. */
export const peerReviewFileName = (now = new Date()) => `Peer Review ${now.toISOString().slice(0, 10)}.html`;

export const WEB_PAGE_FILTERS = [{ name: "Web page", extensions: ["html"] }];
