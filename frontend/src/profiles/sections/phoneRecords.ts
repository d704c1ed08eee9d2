// The record groups of a phone extraction: what the extraction holds, how a
// group is counted in a date range, what its status line says, and its CSV.

import { writeCsv } from "../../model/csv";
import { fileNamePart } from "../../exports/fileNames";
import { tableDisplay } from "../../model/returnTime";
import { asRecord } from "../../model/values";
import { cellText } from "../../tables/RecordTable";
import { unresolvedZoneNote } from "../../tables/recordValues";

const n = (value: number) => value.toLocaleString("en-US");
const number = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : Number(value) || 0);

/** "InstalledApplications" as "Installed Applications". */
export const splitWords = (name: string) => name.replace(/([a-z0-9])([A-Z])/g, "$1 $2").replace(/([A-Z]+)([A-Z][a-z])/g, "$1 $2");

/** "<name> <n>" for each entry above 0, joined with ", ". */
function countList(value: unknown, name: (key: string) => string = splitWords): { list: string; sum: number } {
  const entries = Object.entries(asRecord(value))
    .map(([key, count]) => [key, number(count)] as const)
    .filter(([, count]) => count > 0);
  return { list: entries.map(([key, count]) => `${name(key)} ${n(count)}`).join(", "), sum: entries.reduce((total, [, count]) => total + count, 0) };
}

/** " (<app> <n>, ..., K other app(s) <sum>)": the four apps with the most, ties by name; empty without apps. */
export function appsText(value: unknown): string {
  const apps = Object.entries(asRecord(value))
    .map(([app, count]) => [app, number(count)] as const)
    .filter(([, count]) => count > 0)
    .sort(([a, x], [b, y]) => y - x || (a < b ? -1 : a > b ? 1 : 0));
  if (apps.length === 0) return "";
  const named = apps.slice(0, 4).map(([app, count]) => `${app} ${n(count)}`);
  const rest = apps.slice(4);
  if (rest.length > 0) named.push(`${n(rest.length)} other app${rest.length === 1 ? "" : "s"} ${n(rest.reduce((sum, [, count]) => sum + count, 0))}`);
  return ` (${named.join(", ")})`;
}

const MEDIA_REASONS: Record<string, string> = {
  app_resource: "artwork that came with an app",
  program_file: "in the system's or an app's program folders",
  not_extracted: "not copied into the extraction",
};

/** The sentences of what the extraction holds and what was read from it; none when no records were decoded. */
export function coverageLines(coverage: Record<string, unknown>): string[] {
  const decoded = number(coverage.records_decoded);
  if (decoded <= 0) return [];
  const lines: string[] = [];
  const skipped = countList(coverage.not_requested);
  lines.push(
    skipped.sum > 0
      ? `The report holds ${n(decoded)} decoded records. ${n(skipped.sum)} were not read because their category was not chosen for this parse (${skipped.list}); every other record was read.`
      : `The report holds ${n(decoded)} decoded records, and every one was read.`,
  );
  const other = countList(coverage.other_record_types);
  if (other.sum > 0) lines.push(`${n(other.sum)} are of kinds Zarvo has no table for. They are under Other Records with all their fields: ${other.list}.`);
  const tagged = number(coverage.tagged_files);
  if (tagged > 0)
    lines.push(`The extraction holds ${n(tagged)} of the phone's files. Zarvo reads them when one is opened, not while parsing, which is why a large extraction parses quickly.`);
  if (coverage.media_requested === false) lines.push("Media was not chosen for this parse, so the phone's pictures, videos and recordings are not in Media.");
  else {
    const media = countList(coverage.media_collections);
    if (media.sum > 0) lines.push(`In Media: ${media.list}.`);
  }
  const leftOut = countList(coverage.media_left_out, (reason) => MEDIA_REASONS[reason] ?? splitWords(reason));
  if (leftOut.sum > 0) lines.push(`Pictures, videos and recordings not in Media: ${leftOut.list}.`);
  const files = countList(coverage.files_not_shown);
  if (files.sum > 0) lines.push(`Files of other kinds, which no section shows: ${files.list}.`);
  const notExtracted = number(coverage.attachments_not_extracted);
  if (notExtracted > 0)
    lines.push(
      `${n(notExtracted)} message attachments are named in the report, but the extraction holds no file for them${appsText(coverage.attachments_not_extracted_by_app)}. Cellebrite recorded them without copying them, so Zarvo cannot show them; a fuller extraction, or the app's provider, may have them.`,
    );
  const linkOnly = number(coverage.attachments_link_only);
  if (linkOnly > 0) {
    let line = `${n(linkOnly)} message attachment${linkOnly === 1 ? " has" : "s have"} only a link, with no file in the extraction${appsText(coverage.attachments_link_only_by_app)}.`;
    const matches = number(coverage.attachments_possible_matches);
    if (matches > 0)
      line += ` ${n(matches)} share a file name with a file on the phone and are marked as possible matches. That is by file name only, and a name may not be unique.`;
    lines.push(line);
  }
  const found = number(coverage.attachments_found_by_id_and_name);
  if (found > 0) lines.push(`${n(found)} attachments the report links to no file were matched to their file on the phone, by the same attachment id and the same name.`);
  const shared = number(coverage.attachments_shared_items);
  if (shared > 0) lines.push(`${n(shared)} attachments are shares or embeds, which never had a file of their own.`);
  const email = number(coverage.email_attachments_no_file);
  if (email > 0) lines.push(`${n(email)} email attachment${email === 1 ? " has" : "s have"} no file in the extraction: empty on the phone, or not copied.`);
  const unplaced = number(coverage.locations_without_coordinates);
  if (unplaced > 0) lines.push(`${n(unplaced)} location records have no coordinates and are not mapped.`);
  return lines;
}

/** A group's count: exact, from the store's range count, still counting, or a count that failed (the full count). */
export interface GroupCount {
  value: number | undefined;
  failed: boolean;
}

export interface GroupState {
  ranged: boolean;
  /** Held in memory, or read whole from its store without a failure. */
  whole: boolean;
  failed: boolean;
  /** Rows read from the store (0 for an inline group). */
  read: number;
  /** The group's size. */
  size: number;
  inRange: number;
  count: GroupCount;
}

/** The count shown beside a group's title and on its jump button. */
export function groupCount(ranged: boolean, whole: boolean, inRange: number, size: number, stored: { pending: boolean; failed: boolean; value: number | undefined }): GroupCount {
  if (!ranged) return { value: size, failed: false };
  if (whole) return { value: inRange, failed: false };
  if (stored.pending) return { value: undefined, failed: false };
  return { value: stored.value ?? size, failed: stored.failed };
}

/** Whether the group shows only its title, count and a waiting line. */
export const isWaiting = (state: GroupState) => state.ranged && !state.whole && state.inRange === 0 && (state.count.value === undefined || state.count.value > 0);

/** The line under a group's controls, if any. */
export function statusLine(state: GroupState, stored: boolean): string | undefined {
  const { read, size } = state;
  if (!stored || state.whole) return undefined;
  if (isWaiting(state)) {
    if (state.failed)
      return `Only ${n(read)} of ${n(size)} records could be read from the store, and none of those is in the range${state.count.value !== undefined && !state.count.failed && state.count.value > 0 ? `; the store counts ${n(state.count.value)} that are.` : "."}`;
    if (state.count.value === undefined) return `Loading ${n(size)} records... those in the range will show when they arrive.`;
    return `Loading ${n(size)} records... ${n(state.count.value)} ${state.count.value === 1 ? "is" : "are"} in the range, and will show when they arrive.`;
  }
  if (state.failed) return `Only ${n(read)} of ${n(size)} records could be read from the store. Search and filters cover those ${n(read)}.`;
  return `Loading ${n(size)} records... Search and filters cover the first ${n(read)} until they arrive.`;
}

export const EXPORT_FAILED_TITLE = "Not every record could be read from the store, so the table cannot be exported whole";
export const EXPORT_READING_TITLE = "Reading every record from the store - Export CSV will be available when they have loaded";
export const EXPORT_TITLE = "Every record the search and filters leave, not only this page, as the table shows them";

/** "<profile>-<group title>.csv", both parts fit for a file name; "Phone" for a profile part left empty. */
export function groupFileName(profileName: string, title: string): string {
  return `${fileNamePart(profileName) || "Phone"}-${fileNamePart(title)}.csv`;
}

/** A cell as the table shows it: times in the zone, with the table's note where the zone is unknown. */
export function shownCell(value: unknown, isTime: boolean, zone: string): string {
  const raw = cellText(value);
  if (!isTime || raw === "") return raw;
  const shown = tableDisplay(value, zone);
  return shown + unresolvedZoneNote(raw, shown);
}

/** The rows as the table shows them, in the spreadsheet form. */
export function groupCsv(rows: readonly Record<string, unknown>[], columns: readonly (readonly [string, string])[], timeKeys: ReadonlySet<string>, zone: string): string {
  const header = columns.map(([, label]) => label);
  return writeCsv([header, ...rows.map((row) => columns.map(([key]) => shownCell(row[key], timeKeys.has(key), zone)))], "spreadsheet");
}

export const coverageOf = (raw: Record<string, unknown>) => asRecord(asRecord(raw.mobile_device_extraction).coverage);
