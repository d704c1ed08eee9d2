// Cellular records leaving the program: the workbook columns and their
// settings, rows copied as a table (tab-separated text and an HTML table),
// records copied as lines of text under each target's number, and CSV.
// Every text placed in HTML is escaped and every colour is checked, because a
// pasted table renders in a word processor: a name or a note must never
// become markup there.
import { headingWithZone, isUtcZone } from "../../model/zones";
import { tableDisplay, utcTableDisplay } from "../../model/returnTime";
import { wallTimeInZone } from "../../model/dateText";
import { escapeXml } from "../../maps/places";
import { readSetting, writeSetting } from "../../storage/settings";
import { writeCsv } from "../../model/csv";
import { machineKeys } from "../model/cellularMapSettings";
import {
  carrierText,
  compareUtc,
  directionText,
  durationShort,
  durationText,
  formatNumber,
  ipText,
  isFiniteNumber,
  isVerizonData,
  KIND_LABELS,
  KIND_LINE_LABELS,
  normaliseNumber,
  utcMillis,
  placedCells,
  recordNotes,
  recordTechText,
  verizonStatus,
  type CellEvent,
  type CellularPerson,
} from "../model/cellularRecords";
import { towerListValue } from "../model/cellPlacement";
import { cellLabels, dateTimeParts, precisionText, safeColor, taText, towerText, type TowerNumbers } from "../model/recordValues";
import type { StyledCell, WorkbookCell } from "./workbook";

export interface ExportRow {
  key: string;
  person: CellularPerson;
  event: CellEvent;
}

export interface RecordExportOptions {
  /** The zone the table shows; the Date/Time column and record lines use it. */
  zone: string;
  /** The case's formatter, whose date and time parts the Date and Time columns take. */
  formatTime: (iso: string) => string;
  durationStyle: "mmss" | "seconds";
  /** Names of numbers, keyed by the normalised number. */
  names: Readonly<Record<string, string>>;
  /** Colours of numbers, keyed by the normalised number: the names' colours and the targets' map colours. */
  nameColors: Readonly<Record<string, string>>;
  towers: TowerNumbers;
}

/** Which number a column colours by, when colour coding is on. */
type Party = "target" | "calling" | "called" | "other";

interface ExportColumn {
  id: string;
  label: string;
  party?: Party;
  value: (row: ExportRow, options: RecordExportOptions) => string | number | undefined | StyledCell;
}

/** A record's start as the text shown in the zone, and in the workbook a date cell of its wall time there. */
function dateCell(start: unknown, zone: string, text: string): string | StyledCell {
  const ms = text ? utcMillis(start) : undefined;
  const wall = ms === undefined ? undefined : wallTimeInZone(ms, zone);
  if (!wall) return text;
  return { value: text, date: Date.UTC(wall.year, wall.month - 1, wall.day, wall.hour, wall.minute, wall.second) };
}

const callingNumber = ({ person, event }: ExportRow): string =>
  event.direction === "incoming" ? (event.other ?? "") : event.direction === "outgoing" || event.direction === "self" ? person.number : "";
const calledNumber = ({ person, event }: ExportRow): string =>
  event.direction === "outgoing" ? (event.other ?? "") : event.direction === "incoming" || event.direction === "self" ? person.number : "";
const partyNumber = (party: Party, row: ExportRow): string =>
  party === "target" ? row.person.number : party === "calling" ? callingNumber(row) : party === "called" ? calledNumber(row) : (row.event.other ?? "");
const nameOf = (number: string, options: RecordExportOptions): string => (number ? (options.names[normaliseNumber(number)] ?? "") : "");
const firstPlace = ({ person, event }: ExportRow) => placedCells(event, person.places, "all", person.lookup)[0]?.place;
const asNumber = (value: unknown): number | undefined => (isFiniteNumber(value) ? value : undefined);

export const RECORD_EXPORT_COLUMNS: readonly ExportColumn[] = [
  { id: "datetime", label: "Date/Time", value: ({ event }, o) => dateCell(event.start, o.zone, tableDisplay(event.start, o.zone)) },
  { id: "utc", label: "Date/Time (UTC)", value: ({ event }) => dateCell(event.start, "UTC", utcTableDisplay(event.start)) },
  { id: "date", label: "Date", value: ({ event }, o) => (event.start ? dateTimeParts(o.formatTime(event.start)).date : "") },
  { id: "time", label: "Time", value: ({ event }, o) => (event.start ? dateTimeParts(o.formatTime(event.start)).time : "") },
  { id: "target", label: "Target #", party: "target", value: ({ person }) => (person.number ? formatNumber(person.number) : person.label) },
  { id: "targetName", label: "Target Name", party: "target", value: ({ person }, o) => nameOf(person.number, o) },
  { id: "type", label: "Type", value: ({ event }) => KIND_LABELS[event.kind] ?? event.kind },
  { id: "direction", label: "Direction", value: ({ event }) => directionText(event) },
  { id: "calling", label: "Calling Number", party: "calling", value: (row) => formatNumber(callingNumber(row)) },
  { id: "callingName", label: "Calling Name", party: "calling", value: (row, o) => nameOf(callingNumber(row), o) },
  { id: "called", label: "Called Number", party: "called", value: (row) => formatNumber(calledNumber(row)) },
  { id: "calledName", label: "Called Name", party: "called", value: (row, o) => nameOf(calledNumber(row), o) },
  { id: "other", label: "Other Party", party: "other", value: ({ event }) => formatNumber(event.other ?? "") },
  { id: "otherName", label: "Other Party Name", party: "other", value: ({ event }, o) => nameOf(event.other ?? "", o) },
  { id: "duration", label: "Duration", value: ({ event }, o) => durationText(event.duration, o.durationStyle) },
  { id: "seconds", label: "Duration (seconds)", value: ({ event }) => asNumber(event.duration) },
  { id: "seizure", label: "Seizure", value: ({ event }, o) => durationText(event.seizure, o.durationStyle) },
  { id: "tower", label: "Tower", value: ({ key }, o) => towerText(o.towers.get(key)) },
  { id: "cell", label: "Cells", value: ({ person, event }) => cellLabels(person, event).join(" → ") },
  { id: "cellId", label: "Cell ID", value: ({ event }) => (event.cells ?? []).map((c) => c.cell).join(", ") },
  { id: "latitude", label: "Cell Latitude", value: (row) => asNumber(firstPlace(row)?.latitude) },
  { id: "longitude", label: "Cell Longitude", value: (row) => asNumber(firstPlace(row)?.longitude) },
  { id: "azimuth", label: "Azimuth", value: (row) => asNumber(firstPlace(row)?.azimuth) },
  { id: "siteName", label: "Site Name", value: (row) => firstPlace(row)?.site_name ?? "" },
  { id: "tech", label: "Tech", value: ({ person, event }) => recordTechText(person, event) },
  { id: "ta", label: "TA / Distance", value: ({ event }) => taText(event) },
  { id: "precision", label: "Precision", value: ({ event }) => precisionText(event) },
  {
    id: "list",
    label: "Tower List",
    value: ({ person, event }) => {
      const list = towerListValue(person, event);
      return list.after ? `${list.value} (after)` : list.value;
    },
  },
  { id: "notes", label: "Notes", value: ({ person, event }, o) => recordNotes(person, event, o.formatTime) },
  { id: "carrier", label: "Carrier", value: ({ person, event }) => carrierText(person, event) },
  { id: "ip", label: "IP", value: ({ event }) => ipText(event) },
  { id: "status", label: "Status", value: ({ person, event }) => (isVerizonData(person, event) ? verizonStatus(person, event) : "") },
  { id: "charging", label: "Charging ID", value: ({ event }) => String(event.charging_id ?? "").trim() },
  { id: "imsi", label: "IMSI", value: ({ person, event }) => event.imsi || person.imsi || "" },
];

const COLUMN_IDS = new Set(RECORD_EXPORT_COLUMNS.map((c) => c.id));

export type ColorMode = "font" | "fill";

export interface RecordExportConfig {
  columns: string[];
  colorCode: boolean;
  colorMode: ColorMode;
}

export const DEFAULT_RECORD_EXPORT: Readonly<RecordExportConfig> = Object.freeze({
  columns: [
    "datetime",
    "utc",
    "target",
    "targetName",
    "type",
    "direction",
    "calling",
    "callingName",
    "called",
    "calledName",
    "duration",
    "tower",
    "cell",
    "latitude",
    "longitude",
    "azimuth",
    "tech",
    "ta",
    "list",
    "notes",
  ],
  colorCode: false,
  colorMode: "font" as ColorMode,
});

/** The stored choice; unknown columns are dropped and an empty list is the default one. */
export function readRecordExportConfig(): RecordExportConfig {
  let stored: Record<string, unknown> = {};
  try {
    const value: unknown = JSON.parse(readSetting(machineKeys.recordExport) ?? "null");
    if (value && typeof value === "object" && !Array.isArray(value)) stored = value as Record<string, unknown>;
  } catch {
    // An unreadable setting is the default.
  }
  const listed = Array.isArray(stored.columns) ? stored.columns.filter((id): id is string => typeof id === "string" && COLUMN_IDS.has(id)) : [];
  const columns = [...new Set(listed)];
  return {
    columns: columns.length > 0 ? columns : [...DEFAULT_RECORD_EXPORT.columns],
    colorCode: stored.colorCode === true,
    colorMode: stored.colorMode === "fill" ? "fill" : "font",
  };
}

export const saveRecordExportConfig = (config: RecordExportConfig): void => writeSetting(machineKeys.recordExport, JSON.stringify(config));

const linear = (channel: number) => {
  const c = channel / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
};

/** Black on a light fill, white on a dark one. */
export function fontOnFill(color: string): "#000000" | "#ffffff" {
  const hex = safeColor(color) ?? "#ffffff";
  const [r, g, b] = [1, 3, 5].map((i) => linear(parseInt(hex.slice(i, i + 2), 16)));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b > 0.4 ? "#000000" : "#ffffff";
}

export interface RecordTable {
  header: string[];
  cells: WorkbookCell[][];
}

/** The chosen columns of the rows, a party's columns coloured by its number's colour when colour coding is on. */
export function recordExportTable(rows: readonly ExportRow[], config: RecordExportConfig, options: RecordExportOptions): RecordTable {
  const chosen = config.columns.map((id) => RECORD_EXPORT_COLUMNS.find((c) => c.id === id)).filter((c): c is ExportColumn => c !== undefined);
  // Shown in UTC, the Date/Time column is the UTC one: it is not given twice.
  const twice = isUtcZone(options.zone) && chosen.some((c) => c.id === "datetime");
  const columns = twice ? chosen.filter((c) => c.id !== "utc") : chosen;
  const header = columns.map((c) => (c.id === "datetime" ? headingWithZone(c.label, options.zone) : c.label));
  const cells = rows.map((row) =>
    columns.map((column): WorkbookCell => {
      const value = column.value(row, options) ?? "";
      const color = config.colorCode && column.party ? safeColor(options.nameColors[normaliseNumber(partyNumber(column.party, row))]) : undefined;
      if (!color || value === "") return value;
      const cell = typeof value === "object" ? value : { value };
      return config.colorMode === "fill" ? { ...cell, fill: color, color: fontOnFill(color) } : { ...cell, color };
    }),
  );
  return { header, cells };
}

const cellValue = (cell: WorkbookCell): string => {
  const value = typeof cell === "object" && cell !== null ? cell.value : cell;
  return value === undefined || value === null ? "" : String(value);
};

/** A coloured cell's inline style, from checked colours only. */
function cellStyle(cell: WorkbookCell): string {
  if (typeof cell !== "object" || cell === null) return "";
  const parts = [safeColor(cell.color) && `color:${safeColor(cell.color)}`, safeColor(cell.fill) && `background:${safeColor(cell.fill)}`].filter(Boolean);
  return parts.length > 0 ? ` style="${parts.join(";")}"` : "";
}

/** The table as tab-separated text (rows joined by CR LF) and as an HTML table. */
export function recordClipboard(table: RecordTable): { text: string; html: string } {
  const flat = (text: string) => text.replace(/[\t\r\n]+/g, " ");
  const text = [table.header.map(flat).join("\t"), ...table.cells.map((row) => row.map((c) => flat(cellValue(c))).join("\t"))].join("\r\n");
  const head = `<tr>${table.header.map((h) => `<th>${escapeXml(h)}</th>`).join("")}</tr>`;
  const body = table.cells.map((row) => `<tr>${row.map((c) => `<td${cellStyle(c)}>${escapeXml(cellValue(c))}</td>`).join("")}</tr>`).join("");
  return { text, html: `<table><thead>${head}</thead><tbody>${body}</tbody></table>` };
}

/** Text and HTML on the clipboard together; where the web view cannot write both, the text alone. */
export async function writeClipboard(text: string, html?: string): Promise<void> {
  if (html !== undefined && typeof ClipboardItem !== "undefined" && navigator.clipboard?.write) {
    try {
      await navigator.clipboard.write([new ClipboardItem({ "text/plain": new Blob([text], { type: "text/plain" }), "text/html": new Blob([html], { type: "text/html" }) })]);
      return;
    } catch {
      // Some web views refuse a rich item: the text still goes.
    }
  }
  await navigator.clipboard.writeText(text);
}

export const copyRecordRows = (table: RecordTable): Promise<void> => {
  const { text, html } = recordClipboard(table);
  return writeClipboard(text, html);
};

/** What a record did, in words: "Outgoing Voice Call to (555) 123-4567 (Bob)". */
function recordPhrase(event: CellEvent, text: (value: string) => string, party: (number: string) => string): string {
  const kind = text(KIND_LINE_LABELS[event.kind] ?? event.kind);
  const other = (event.other ?? "").trim();
  if (event.direction === "self") return `${kind} to self`;
  if (!other) return kind;
  if (event.direction === "outgoing") return `Outgoing ${kind} to ${party(other)}`;
  if (event.direction === "incoming") return `Incoming ${kind} from ${party(other)}`;
  return `${kind} with ${party(other)}`;
}

/**
 * The records as lines under each target's number, groups in the order their
 * first record comes and each in time order. In HTML every text is escaped
 * and a number with a colour is wrapped in a span of it.
 */
export function recordLines(rows: readonly ExportRow[], options: RecordExportOptions, html: boolean): string {
  const groups = new Map<string, ExportRow[]>();
  for (const row of rows) {
    const key = normaliseNumber(row.person.number) || row.person.key;
    groups.set(key, [...(groups.get(key) ?? []), row]);
  }
  const text = (value: string) => (html ? escapeXml(value) : value);
  const numberWithName = (number: string) => {
    const name = nameOf(number, options);
    const shown = text(name ? `${formatNumber(number)} (${name})` : formatNumber(number));
    const color = html ? safeColor(options.nameColors[normaliseNumber(number)]) : undefined;
    return color ? `<span style="color:${color}">${shown}</span>` : shown;
  };
  const blocks = [...groups.values()].map((group) => {
    const { person } = group[0];
    const lines = [person.number ? numberWithName(person.number) : text(person.label)];
    const ordered = [...group].sort((a, b) => compareUtc(a.event.start, b.event.start));
    for (const { event } of ordered) {
      const start = text(tableDisplay(event.start, options.zone));
      const phrase = recordPhrase(event, text, numberWithName);
      const lasted = isFiniteNumber(event.duration) && event.duration > 0 ? `, ${durationShort(event.duration)}` : "";
      lines.push(`${start}, ${phrase}${lasted}`);
    }
    return lines.join(html ? "<br>" : "\r\n");
  });
  if (!html) return blocks.join("\r\n\r\n");
  return `<div style="font-family:Calibri,Arial,sans-serif">${blocks.join("<br><br>")}</div>`;
}

/** The records' lines on the clipboard; with colour, their HTML form beside the text. */
export const copyRecordLines = (rows: readonly ExportRow[], options: RecordExportOptions, colour: boolean): Promise<void> =>
  writeClipboard(recordLines(rows, options, false), colour ? recordLines(rows, options, true) : undefined);

/** CSV of a header and rows: quotes only where needed, rows ended by CR LF, no byte-order mark. */
export const csvText = (header: readonly string[], rows: ReadonlyArray<ReadonlyArray<string>>): string => writeCsv([header, ...rows], "crlf");
