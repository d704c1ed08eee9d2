// Evidence items as exhibit rows: a stored message, a media item or an
// e-mail record, with its direction seen from the profile, its parties, its
// bounded source details and its flags.
import { tableDisplay, tableMillis } from "../../model/returnTime";
import type { EmailEvidenceRecord, Profile, RawData } from "../../model/types";
import { flattenValues, isRecord } from "../../model/values";
import { messageThreadName } from "../../model/threadNames";
import type { ExhibitFlag, ExhibitRow } from "./types";

const text = (value: unknown): string => (typeof value === "string" ? value.trim() : typeof value === "number" && Number.isFinite(value) ? String(value) : "");

/** The keys one name, number or address is known by, to tell the profile's own messages apart. */
export function identityKeys(value: unknown): string[] {
  const lower = text(value).toLowerCase();
  if (!lower) return [];
  const keys = new Set([lower]);
  const bare = lower.replace(/\s*\([^()]*\)\s*$/, "").trim();
  if (bare) keys.add(bare);
  const runs = lower.match(/\d{6,}/g) ?? [];
  for (const run of runs) keys.add(run);
  if (runs.length === 0) {
    const digits = lower.replace(/\D/g, "");
    if (digits.length >= 6) keys.add(digits);
  }
  return [...keys];
}

const RAW_IDENTITY_FIELDS = [
  "meta_ids",
  "meta_usernames",
  "discord_ids",
  "discord_usernames",
  "kick_ids",
  "kick_usernames",
  "textnow_numbers",
  "pinger_numbers",
  "target",
  "account_identifier",
];

export function profileIdentityKeys(profile: Profile): Set<string> {
  const raw = profile.raw ?? {};
  const request = isRecord(raw.request) ? raw.request : {};
  const values = [
    profile.id,
    profile.primaryIdentifier,
    profile.displayName,
    profile.contact?.name,
    ...(profile.identifiers ?? []).map((row) => row.value),
    ...(profile.contact?.usernames ?? []),
    ...(profile.contact?.emails ?? []),
    ...(profile.contact?.phoneNumbers ?? []),
    ...RAW_IDENTITY_FIELDS.flatMap((field) => flattenValues(raw[field])),
    ...flattenValues(request.target),
    ...flattenValues(request.account_identifier),
  ];
  return new Set(values.flatMap(identityKeys));
}

const truthy = (value: unknown) => value === true || value === 1 || text(value).toLowerCase() === "true";

const meets = (value: unknown, own: ReadonlySet<string>) => identityKeys(value).some((key) => own.has(key));

const NOTE_LIMIT = 100_000;

/** A list member of a payload (or the one value given alone) that is a text or a record. */
const recordsOrTexts = (value: unknown): (string | RawData)[] =>
  (Array.isArray(value) ? value : value === undefined || value === null ? [] : [value]).filter((item): item is string | RawData => typeof item === "string" || isRecord(item));

const pageNumber = (value: unknown): number | undefined => {
  const n = typeof value === "number" ? value : typeof value === "string" && /^\s*\d+\s*$/.test(value) ? Number(value) : Number.NaN;
  return Number.isInteger(n) && n > 0 ? n : undefined;
};

/** A file of the return in words: a member of an archive (the return cites it "archive!member") says so. */
function fileInWords(file: string, archive = "", member = ""): string {
  const cut = file.lastIndexOf("!");
  const inArchive = member || (cut > 0 ? file.slice(cut + 1) : "");
  const holder = archive || (cut > 0 ? file.slice(0, cut) : "");
  if (inArchive && holder) return `File ${inArchive} in the archive ${holder}`;
  return `File ${inArchive || file}`;
}

/** "section X", "sheet Y", "page 3" or "pages 3, 14", "row 12": where in its file a record stands. */
function placeInWords(place: RawData): string[] {
  const pages = [...new Set([place.page, ...(Array.isArray(place.pages) ? place.pages : [])].map(pageNumber).filter((n): n is number => n !== undefined))].sort((a, b) => a - b);
  const section = text(place.section);
  const sheet = text(place.sheet);
  const row = text(place.row);
  return [
    section ? `section "${section}"` : "",
    sheet ? `sheet "${sheet}"` : "",
    pages.length > 0 ? `${pages.length === 1 ? "page" : "pages"} ${pages.join(", ")}` : "",
    row ? `row ${row}` : "",
  ].filter(Boolean);
}

/**
 * Where a record came from, in words, one line a place: its file in the return (and the archive it is a member
 * of), the section, sheet, page and row. Nothing else of the record is shown: its fields are the program's
 * own (its kind, whether content is missing, its place in a store) or its evidence, which the row shows.
 */
export function provenanceLines(record: RawData): string[] {
  // What the row itself says of its place in the file, for the locations that do not say it.
  const ownPlace: RawData = {
    section: text(record.source_section) || text(record.section),
    sheet: text(record.source_sheet),
    page: record.source_page,
    row: text(record.source_row),
  };
  const lines: string[] = [];
  const add = (line: string) => {
    if (line && !lines.includes(line)) lines.push(line);
  };
  for (const location of recordsOrTexts(record.source_locations)) {
    const place: RawData = typeof location === "string" ? { file: location } : location;
    const file = text(place.file) || text(place.file_name) || text(place.fileName);
    if (!file) continue;
    const pagesGiven = pageNumber(place.page) !== undefined || (Array.isArray(place.pages) && place.pages.length > 0);
    const merged: RawData = {
      section: text(place.section) || ownPlace.section,
      sheet: text(place.sheet) || ownPlace.sheet,
      page: pagesGiven ? place.page : ownPlace.page,
      pages: pagesGiven ? place.pages : [],
      row: text(place.row) || ownPlace.row,
    };
    add([fileInWords(file), ...placeInWords(merged)].join(", "));
  }
  if (lines.length === 0) {
    const file = text(record.source_file) || text(record.source_path) || text(record.archive_member) || text(record.source_name);
    if (file) add([fileInWords(file, text(record.archive_source), text(record.archive_member)), ...placeInWords(ownPlace)].join(", "));
  }
  if (lines.length === 0) for (const label of recordsOrTexts(record.evidence_sources)) if (typeof label === "string") add(label.trim());
  // A list form's record names its source in one text.
  if (lines.length === 0 && text(record.source)) add(`Source: ${text(record.source)}`);
  const database = text(record.source_db);
  const table = text(record.source_table);
  if (database) add(table ? `Database ${database}, table ${table}` : `Database ${database}`);
  else if (table) add(`Table ${table}`);
  return lines;
}

/** The "Source details" of a message: its context note and where each of its source records came from. */
export function sourceDetails(message: RawData): string {
  const records = Array.isArray(message.source_records) ? message.source_records.filter(isRecord) : [];
  const blocks: string[] = [];
  if (text(message.context_note)) blocks.push(text(message.context_note));
  if (records.length > 1)
    records.forEach((record, i) => {
      const lines = provenanceLines(record);
      if (lines.length > 0) blocks.push([`Source record ${i + 1}:`, ...lines].join("\n"));
    });
  else blocks.push(...provenanceLines(records[0] ?? message));
  return blocks.filter(Boolean).join("\n").slice(0, NOTE_LIMIT);
}

function uniqueNames(values: unknown[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const value of values) {
    const name = text(value);
    if (!name || seen.has(name.toLowerCase())) continue;
    seen.add(name.toLowerCase());
    out.push(name);
  }
  return out;
}

/** The participants line: de-duplicated, with the members a cut list leaves out counted. */
export function partiesText(message: RawData, author: string, others = false): string {
  const people = uniqueNames(flattenValues(message.participants));
  const authorListed = people.some((name) => name.toLowerCase() === author.toLowerCase());
  const shown = others ? people.filter((name) => name.toLowerCase() !== author.toLowerCase()) : people.length > 0 ? people : author ? [author] : [];
  const listed = people.length + (author && !authorListed ? 1 : 0);
  const count = Number(message.participant_count);
  let line = shown.join(", ");
  if (Number.isFinite(count) && count > listed) {
    line = [...shown, `+${count - listed} more members`].join(", ") + ` (${count} members in the chat)`;
  } else if (message.participants_truncated === true && line) {
    line += " ...";
  }
  return line || (others ? "" : author);
}

const PRESERVATION = /preservation[\s_-]*(\d+)/i;
const FINAL_FILES = new Set(["records.html", "records.htm", "index.html", "index.htm"]);

/** How a source is named in a presence line: its file, with the preservation folder of a records page kept. */
export function sourceFileName(source: string): string {
  const given = /\(([^()]+)\)\s*$/.exec(source);
  if (given) return given[1].trim();
  const parts = source.split(/[\\/!]/).filter(Boolean);
  const last = parts.at(-1) ?? source;
  const folder = parts.at(-2);
  if ((last.toLowerCase() === "records.html" || last.toLowerCase() === "index.html") && folder && PRESERVATION.test(folder)) return `${folder}/${last}`;
  return last;
}

const preservationOf = (source: string) => {
  const match = PRESERVATION.exec(sourceFileName(source));
  return match ? Number(match[1]) : undefined;
};

/** A records page of a preservation is that preservation's, not the final production. */
export const isFinalProduction = (source: string) =>
  /final production file/i.test(source) || (preservationOf(source) === undefined && FINAL_FILES.has(sourceFileName(source).toLowerCase()));

/** Sources by their file names, numbered preservations as runs ("Preservation-1 through Preservation-3"). */
function namedSources(sources: string[], extraPreservations: number[] = []): string {
  const numbers = [...new Set([...sources.map(preservationOf).filter((n): n is number => n !== undefined), ...extraPreservations])].sort((a, b) => a - b);
  const others = [...new Set(sources.filter((source) => preservationOf(source) === undefined).map(sourceFileName))];
  const runs: string[] = [];
  for (let i = 0; i < numbers.length;) {
    let j = i;
    while (j + 1 < numbers.length && numbers[j + 1] === numbers[j] + 1) j += 1;
    runs.push(i === j ? `Preservation-${numbers[i]}` : `Preservation-${numbers[i]} through Preservation-${numbers[j]}`);
    i = j + 1;
  }
  return [...runs, ...others].join(", ");
}

interface PagedLocation {
  file: string;
  pages: number[];
  finalProduction: boolean;
  preservation?: number;
  generatedMs?: number;
}

/** The source locations of a message that give pages; a row read from one page of its file (`source_page`) gives that page to the locations that name none. */
function pagedLocations(message: RawData): PagedLocation[] {
  const rowPage = pageNumber(message.source_page);
  const out: PagedLocation[] = [];
  for (const location of recordsOrTexts(message.source_locations)) {
    const file = typeof location === "string" ? location.trim() : text(location.file) || text(location.file_name) || text(location.fileName);
    if (!file) continue;
    const given = typeof location === "string" ? [] : [location.page, ...(Array.isArray(location.pages) ? location.pages : [])];
    let pages = given.map(pageNumber).filter((n): n is number => n !== undefined);
    if (pages.length === 0 && rowPage !== undefined) pages = [rowPage];
    if (pages.length === 0) continue;
    const businessRecord = typeof location !== "string" && truthy(location.business_record);
    const generated = businessRecord ? tableMillis(location.generated ?? location.generated_at) : Number.NaN;
    out.push({
      file: sourceFileName(file),
      pages,
      finalProduction: isFinalProduction(file) || (businessRecord && truthy((location as RawData).final_production)),
      preservation: preservationOf(file),
      ...(businessRecord ? { generatedMs: Number.isFinite(generated) ? generated : -Infinity } : {}),
    });
  }
  return out;
}

/**
 * Where a message stands in its return's pages: "{file} page {n}" or "{file} pages {n, …}", from its locations
 * in the final production (records.html first), else the highest-numbered preservation, else the most recently
 * generated business record, else the first file that gives pages.
 */
export function pageCitation(message: RawData): string {
  const located = pagedLocations(message);
  if (located.length === 0) return "";
  let chosen = located.filter((location) => location.finalProduction);
  if (chosen.length > 0) {
    const records = chosen.filter((location) => /(^|\/)records\.html?$/i.test(location.file));
    if (records.length > 0) chosen = records;
  } else {
    const highest = Math.max(...located.map((location) => location.preservation ?? -Infinity));
    chosen = Number.isFinite(highest) ? located.filter((location) => location.preservation === highest) : [];
    if (chosen.length === 0) {
      const latest = Math.max(...located.map((location) => location.generatedMs ?? Number.NaN).filter((ms) => !Number.isNaN(ms)));
      chosen = located.filter((location) => location.generatedMs !== undefined && location.generatedMs === latest);
    }
    if (chosen.length === 0) chosen = located;
  }
  const file = chosen[0].file;
  const pages = [...new Set(chosen.filter((location) => location.file === file).flatMap((location) => location.pages))].sort((a, b) => a - b);
  return `${file} ${pages.length === 1 ? "page" : "pages"} ${pages.join(", ")}`;
}

/** The presence lines of a message: where it is found and where it is not, and the pages it is on. */
export function presenceLines(message: RawData): string[] {
  const citation = pageCitation(message);
  const cited = (lines: string[]) => (citation ? [...lines, citation] : lines);
  const note = text(message.presence_note);
  if (note && !/not found in/i.test(note)) return cited([note]);
  const presence = isRecord(message.source_presence) ? message.source_presence : {};
  const present = flattenValues(presence.present_in).filter(Boolean);
  const missing = flattenValues(presence.missing_from).filter(Boolean);
  const lowest = Math.min(...present.map(preservationOf).filter((n): n is number => n !== undefined));
  const listed = new Set([...present, ...missing].map(preservationOf));
  const earlier: number[] = [];
  for (let n = 1; Number.isFinite(lowest) && n < lowest; n += 1) if (!listed.has(n)) earlier.push(n);
  const lines: string[] = [];
  if (present.length > 0) lines.push(`PRESENT: ${namedSources(present)}.`);
  if (missing.length > 0 || earlier.length > 0) lines.push(`NOT PRESENT: ${namedSources(missing, earlier)}.`);
  return cited(lines);
}

const absentFromFinal = (message: RawData) => {
  const presence = isRecord(message.source_presence) ? message.source_presence : {};
  return flattenValues(presence.present_in).length > 0 && flattenValues(presence.missing_from).some(isFinalProduction);
};

function messageFlags(message: RawData, contentMissing: boolean): ExhibitFlag[] {
  const flags: ExhibitFlag[] = [];
  const absent = absentFromFinal(message);
  // A phone extraction states `deleted` as the record's state ("Deleted", "Intact", ...), other sources as a yes or no.
  const stated = text(message.deletion_state) || (typeof message.deleted === "string" && !/^(true|false)$/i.test(message.deleted.trim()) ? text(message.deleted) : "");
  const extractionDeleted = truthy(message.deleted) || text(message.deletion_state) !== "" || /^deleted$/i.test(stated);
  if (absent || extractionDeleted) {
    const detail = absent
      ? ["not in the final production", ...presenceLines(message)].join("; ")
      : [
          stated ? `extraction: ${stated}` : "the extraction marks it deleted",
          text(message.deleted_at) ? `deleted ${text(message.deleted_at)}` : "",
          text(message.deletion_reason) ? `reason: ${text(message.deletion_reason)}` : "",
        ]
          .filter(Boolean)
          .join("; ");
    flags.push({ label: "Deleted", tone: "deleted", detail });
  }
  for (const label of Array.isArray(message.labels) ? message.labels : []) {
    const name = isRecord(label) ? text(label.label) : text(label);
    if (name) flags.push({ label: name, tone: "neutral", ...(isRecord(label) && text(label.explanation) ? { title: text(label.explanation) } : {}) });
  }
  for (const match of recordsOrTexts(message.possible_matches)) {
    const name = typeof match === "string" ? match.trim() : text(match.name);
    flags.push({ label: "Possible match, by file name only", tone: "neutral", ...(name ? { detail: name } : {}) });
  }
  if (contentMissing)
    flags.push({
      label: "No content retained",
      tone: "neutral",
      title: "The extraction holds this message's time but none of its content - it may have been deleted or not retained.",
    });
  if (text(message.body_source))
    flags.push({
      label: `Text from ${text(message.body_source)}`,
      tone: "corroborated",
      title: `The app's record of this message held no text; these words come from ${text(message.body_source)} (${text(message.body_source_location)}).`,
    });
  const elsewhere = recordsOrTexts(message.also_found_in)
    .filter(isRecord)
    .filter((found) => text(found.source));
  if (elsewhere.length > 0)
    flags.push({
      label: `Also found in ${uniqueNames(elsewhere.map((found) => found.source)).join(", ")}`,
      tone: "corroborated",
      title: elsewhere.map(foundLine).join("\n"),
    });
  return flags;
}

/** One other source's record of a message: "{origin}: {source} ({table}) - recorded there as deleted ({state})". */
function foundLine(found: RawData): string {
  const origin = text(found.origin);
  const table = text(found.table);
  const state = text(found.state);
  let line = `${origin ? `${origin}: ` : ""}${text(found.source)}${table ? ` (${table})` : ""}`;
  if (state || truthy(found.deleted)) line += ` - recorded there as deleted${state ? ` (${state})` : ""}`;
  return line;
}

/** A flag as one line of text, the way every format but the pills' hover shows it. */
export const flagText = (flag: ExhibitFlag) => (flag.detail ? `${flag.label} (${flag.detail})` : flag.label);

export interface TimeOf {
  sent: string;
  sentRaw: string;
  sentMs: number;
}

export function timeOf(value: unknown, zone: string): TimeOf {
  const raw = text(value);
  const ms = raw ? tableMillis(raw) : Number.NaN;
  return { sent: raw ? tableDisplay(raw, zone) || raw : "Unknown time", sentRaw: raw, sentMs: ms };
}

/** A stored message as a row; its media are made by the caller. */
export function messageRow(message: RawData, own: ReadonlySet<string>, zone: string): ExhibitRow {
  const author = text(message.author) || "Unknown";
  const said = text(message.direction).toLowerCase();
  const direction =
    said === "outgoing" || said === "sent"
      ? "outgoing"
      : said === "incoming" || said === "received" || said === "unrecorded"
        ? "incoming"
        : meets(message.author, own)
          ? "outgoing"
          : "incoming";
  // Named for its people as the reader names it; the id stays in the row's provenance.
  const thread = messageThreadName(message) ?? (text(message.thread_name) || "Messages");
  const threadId = text(message.thread_id);
  const contentMissing = truthy(message.content_missing);
  const row: ExhibitRow = {
    direction,
    author,
    thread,
    ...timeOf(message.sent, zone),
    parties: partiesText(message, author),
    toAccount: partiesText(message, author, true) || undefined,
    body: text(message.body),
    share: text(message.share) || text(message.share_link),
    shareText: text(message.share_text),
    evidenceNote: [sourceDetails(message), threadId && threadId !== thread ? `Thread id: ${threadId}` : ""].filter(Boolean).join("\n"),
    flags: messageFlags(message, contentMissing),
    contentMissing,
    media: [],
  };
  if (said === "unrecorded") {
    row.fromAccount = text(message.from) || "Not recorded";
    row.toAccount = text(message.to) || undefined;
  }
  return row;
}

/** An e-mail record as a row. */
export function emailRow(record: EmailEvidenceRecord, own: ReadonlySet<string>, zone: string): ExhibitRow {
  const from = text(record.from);
  const to = text(record.to);
  const lines = [`Entry type: ${record.entryType}`, `Source: ${text(record.sourceName)}`];
  if (text(record.sourceFile) && record.sourceFile !== record.sourceName) lines.push(`File: ${text(record.sourceFile)}`);
  lines.push(`IP addresses: ${record.allIps.join(", ")}`);
  return {
    direction: meets(record.from, own) ? "outgoing" : "incoming",
    author: from || "Unknown sender",
    thread: text(record.subject) || "(no subject)",
    ...timeOf(record.dateUtc || record.dateRaw, zone),
    parties: `${from} → ${to}`,
    body: text(record.subject),
    share: "",
    shareText: "",
    evidenceNote: lines.join("\n"),
    flags: [],
    contentMissing: false,
    media: [],
  };
}
