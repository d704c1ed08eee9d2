// The pieces a profile report is written in: cells, tables and sections as
// escaped HTML, and the words that tell a time from other text.
import { readReturnTimestamp, hasClockTime, lenientMillis } from "../../model/returnTime";
import { formatCalendarDate, formatInstantInZone } from "../../model/zones";
import { wallTimeInZone, type WallTime } from "../../model/dateText";
import type { Profile } from "../../model/types";
import { asRecord, asRecords, isRecord } from "../../model/values";
import { escapeHtml, isWebAddress } from "../exhibit/exhibitRenderer";

export type ReportTheme = "light" | "dark";

/** Markup this file built itself; it passes into a cell unchanged. */
interface Markup {
  html: string;
}
export type Cell = Markup | string | number | boolean | null | undefined | readonly unknown[] | Record<string, unknown>;

interface Row {
  cells: Cell[];
  sortTime?: number;
  lastSeen?: number;
  title?: string;
}

interface Table {
  headers: string[];
  rows: Row[];
  limit: number;
  className?: string;
  /** Cells are plain texts: records as JSON, times by the plain-table rule. */
  plainText?: boolean;
  timeColumns?: readonly number[];
}

export interface Section {
  key: string;
  title: string;
  count?: number;
  className?: string;
  /** The body's markup; table ids are given by `tableId`. */
  body: (tableId: (n: number) => string) => string;
  actions?: (tableId: (n: number) => string) => string;
}

export const markup = (html: string): Markup => ({ html });
const isMarkup = (cell: unknown): cell is Markup => isRecord(cell) && typeof cell.html === "string" && Object.keys(cell).length === 1;

export const PROVIDER_ORDER = ["apple", "google", "geofence", "meta", "whatsapp", "textnow", "pinger", "tiktok", "snapchat", "discord", "x", "kick", "unknown"];

export const profileAnchor = (profile: Pick<Profile, "provider" | "id">) => `${profile.provider}-${profile.id}`;
export const sectionAnchor = (anchor: string, key: string) => `${anchor}--section-${key}`;

export const text = (value: unknown): string =>
  value === undefined || value === null ? "" : typeof value === "string" ? value.trim() : typeof value === "number" || typeof value === "boolean" ? String(value) : "";

/** The first field of a record that holds a text. */
export function pick(record: unknown, ...names: string[]): string {
  const row = asRecord(record);
  for (const name of names) {
    const value = text(row[name]);
    if (value) return value;
  }
  return "";
}

export const count = (n: number) => n.toLocaleString("en-US");

// ---- time values ----------------------------------------------------------

const MONTH_WORDS = "january|february|march|april|may|june|july|august|september|october|november|december|jan|feb|mar|apr|jun|jul|aug|sep|sept|oct|nov|dec";
const DAY_WORDS = "monday|tuesday|wednesday|thursday|friday|saturday|sunday|mon|tue|tues|wed|thu|thur|thurs|fri|sat|sun";
const ZONE_WORDS = "utc|gmt|z|t|am|pm|at|est|edt|cst|cdt|mst|mdt|pst|pdt|akst|akdt|hst|hdt|ast|adt|bst|cet|cest|eet|eest|wet|west|ist|jst|aest|aedt";
const HAS_DATE = new RegExp(`\\d{4}-\\d{2}-\\d{2}|\\b(?:${MONTH_WORDS})\\b|\\b\\d{1,2}/\\d{1,2}/\\d{2}(?:\\d{2})?\\b`, "i");
const DATE_WORD = new RegExp(`^(?:${MONTH_WORDS}|${DAY_WORDS}|${ZONE_WORDS})$`, "i");

export interface TimeValue {
  epoch: number;
  normalized: string;
  dateOnly: boolean;
}

/** A cell text read as a time, when it is one and holds nothing else. */
export function timeValue(raw: string): TimeValue | undefined {
  const value = raw.trim();
  if (!value || !HAS_DATE.test(value)) return undefined;
  // Digits (with an ISO "T" or "Z" glued to them) and punctuation aside, every word is a date or time word.
  const words = value
    .replace(/\d+(?:[.,]\d+)?[TZ]?/gi, " ")
    .split(/[\s,./:+()-]+/)
    .filter(Boolean);
  if (!words.every((word) => DATE_WORD.test(word))) return undefined;
  const epoch = readReturnTimestamp(value, true) ?? lenientMillis(value);
  if (!Number.isFinite(epoch)) return undefined;
  const dateOnly = !hasClockTime(value);
  const normalized = dateOnly ? `${formatCalendarDate(wallTimeInZone(epoch, "UTC") as WallTime)} UTC` : formatInstantInZone(epoch, "UTC");
  return { epoch, normalized, dateOnly };
}

function timeMarkup(raw: string, time: TimeValue): string {
  return (
    `<span class="time-value-export" data-time-value="${escapeHtml(time.normalized)}" data-time-epoch="${time.epoch}"` +
    ` data-time-raw="${escapeHtml(raw)}" data-time-normalized="${escapeHtml(time.normalized)}"` +
    `${time.dateOnly ? ' data-time-date-only="true"' : ""}>${escapeHtml(time.normalized)}</span>`
  );
}

/** A text as a cell shows it: a time as a switchable time element, anything else escaped; "-" when empty. */
export function textCell(value: unknown): string {
  const raw = text(value);
  if (!raw) return "-";
  const time = timeValue(raw);
  return time ? timeMarkup(raw, time) : escapeHtml(raw);
}

export const epochOf = (value: unknown): number | undefined => {
  const raw = text(value);
  if (!raw) return undefined;
  const ms = readReturnTimestamp(raw, true) ?? lenientMillis(raw);
  return Number.isFinite(ms) ? ms : undefined;
};

export function cellMarkup(cell: Cell): string {
  if (isMarkup(cell)) return cell.html;
  if (Array.isArray(cell)) {
    const values = cell.map((value) => (isRecord(value) ? recordLines(value) : textCell(value))).filter((line) => line !== "-");
    return values.length === 0 ? "-" : values.join("<br>");
  }
  if (isRecord(cell)) return recordLines(cell);
  return textCell(cell);
}

function recordLines(record: Record<string, unknown>): string {
  const lines = Object.entries(record)
    .filter(([, value]) => text(value) !== "" || (typeof value === "object" && value !== null))
    .map(([key, value]) => `${escapeHtml(key.replace(/_/g, " "))}: ${typeof value === "object" ? escapeHtml(JSON.stringify(value)) : textCell(value)}`);
  return lines.length === 0 ? "-" : lines.join("<br>");
}

/** A plain-text table's cell: a time column's ISO time with an offset is a time value; a clock time without one says so. */
function plainCell(value: unknown, isTimeColumn: boolean): string {
  if (value === undefined || value === null || value === "") return "-";
  if (typeof value === "object") return escapeHtml(JSON.stringify(value));
  const raw = text(value);
  if (!isTimeColumn) return escapeHtml(raw) || "-";
  if (/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:Z|[+-]\d{2}:?\d{2})$/i.test(raw)) {
    const time = timeValue(raw);
    if (time) return timeMarkup(raw, time);
  }
  if (/\d{1,2}:\d{2}/.test(raw)) return `${escapeHtml(raw)} (device local time; zone not recorded)`;
  return escapeHtml(raw);
}

/** A link to a web address from a return, behind the report's link guard; any other address is only text. */
export function linkCell(href: unknown, label?: string): Markup {
  const address = text(href);
  if (!address) return markup("-");
  if (!isWebAddress(address)) return markup(escapeHtml(address));
  return markup(`<a href="${escapeHtml(address)}" target="_blank" rel="noopener noreferrer">${escapeHtml(label || address)}</a>`);
}

// ---- layout ---------------------------------------------------------------

export function tableMarkup(table: Table, id: string): string {
  if (table.rows.length === 0) return '<p class="empty-state">No records found.</p>';
  const columns = new Set(table.timeColumns ?? []);
  const head = table.headers.map((header) => `<th scope="col">${escapeHtml(header)}</th>`).join("");
  const rows = table.rows.map((row, index) => {
    const attributes = [`data-table-row`, `data-row-index="${index}"`];
    if (row.sortTime !== undefined) attributes.push(`data-sort-time="${row.sortTime}"`);
    if (row.lastSeen !== undefined) attributes.push(`data-last-seen-ts="${row.lastSeen}"`);
    if (row.title) attributes.push(`title="${escapeHtml(row.title)}"`);
    if (index >= table.limit) attributes.push("hidden");
    const cells = row.cells.map((cell, at) => `<td>${table.plainText && !isMarkup(cell) ? plainCell(cell, columns.has(at)) : cellMarkup(cell)}</td>`);
    return `<tr ${attributes.join(" ")}>${cells.join("")}</tr>`;
  });
  const hidden = Math.max(0, table.rows.length - table.limit);
  const more = hidden > 0 ? `<button type="button" class="report-button table-more" data-more-target="${id}">More (${hidden})</button>` : "";
  const wrapClass = ["meta-record-scroll", table.className].filter(Boolean).join(" ");
  return (
    `<div class="${wrapClass}" data-table-wrap><table class="meta-record-table" id="${id}" data-row-limit="${table.limit}">` +
    `<thead><tr>${head}</tr></thead><tbody>${rows.join("")}</tbody></table></div>${more}`
  );
}

export function fieldList(fields: readonly (readonly [string, Cell])[]): string {
  const shown = fields.filter(([, value]) => {
    const html = cellMarkup(value);
    return html !== "-" && html !== "";
  });
  return `<dl class="report-fields">${shown.map(([label, value]) => `<div><dt>${escapeHtml(label)}</dt><dd>${cellMarkup(value)}</dd></div>`).join("")}</dl>`;
}

export const button = (label: string, attributes: string) => `<button type="button" class="report-button" ${attributes}>${label}</button>`;
export const sortButton = (label: string, tableId: string) => button(`${label} &darr;`, `data-sort-target="${tableId}"`);
export const csvButton = (label: string, tableId: string, name: string) => button(escapeHtml(label), `data-csv-target="${tableId}" data-csv-name="${escapeHtml(name)}"`);
export const subheading = (title: string) => `<h4 class="report-subheading">${escapeHtml(title)}</h4>`;
export const stat = (label: string, n: number) => `<span class="summary-chip">${escapeHtml(label)}: ${count(n)}</span>`;

export function sectionMarkup(section: Section, anchor: string): string {
  const id = sectionAnchor(anchor, section.key);
  const tableId = (n: number) => `${id}--table-${n}`;
  const classes = ["profile-section", "profile-section-wide", section.className ?? `section-${section.key}`].join(" ");
  const chip = section.count !== undefined ? `<span class="section-count">${count(section.count)}</span>` : "";
  return (
    `<section class="${classes}" id="${id}" data-section="${escapeHtml(section.key)}" data-section-key="${escapeHtml(section.key)}" data-section-title="${escapeHtml(section.title)}">` +
    `<div class="section-title-row"><h3>${escapeHtml(section.title)}</h3>${chip}<div class="section-actions">${section.actions?.(tableId) ?? ""}` +
    `<button type="button" class="report-button" data-collapse-toggle aria-expanded="true">Collapse</button></div></div>` +
    `<div class="profile-section-body">${section.body(tableId)}</div></section>`
  );
}

// ---- sections -------------------------------------------------------------

const EMPTY_MARKERS = new Set(["no responsive record", "no responsive records", "n/a", "na", "none", "null", "unknown", "-", "--", "(none)"]);
export const usable = (value: unknown) => {
  const t = text(value);
  return t !== "" && !EMPTY_MARKERS.has(t.toLowerCase());
};
export const usableText = (value: unknown) => (usable(value) ? text(value) : "");
export const usableList = (values: readonly unknown[] | undefined) => (values ?? []).filter(usable).map(text);
export const looksLikeEmail = (value: string) => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(value);

/** A value with its status in parentheses, one per line. */
export const withStatus = (values: unknown) =>
  asRecords(values)
    .filter((item) => usable(item.value))
    .map((item) => (text(item.status) ? `${text(item.value)} (${text(item.status)})` : text(item.value)));
