// The hash values of a case's pictures and videos, as the provider produced
// the files: the program hashes each profile's media store (reusing values it
// worked out before), and the rows leave as a CSV that lists every item with
// its status, or as a Project VIC (VICS) 2.0 document.
import type { ExportReporter } from "../ui/dialogs/ExportStatus";
import { errorText } from "../util/errorText";
import { storeDescriptorPath } from "../model/recordStores";
import { tableDisplay, utcTableDisplay } from "../model/returnTime";
import type { CaseDetails, CaseFile } from "../model/types";
import { asRecord } from "../model/values";
import { isUtcZone, zoneLabel } from "../model/zones";
import { claimHashing, hashWhereKept, releaseHashing } from "./mediaHashing";
import { appVersion, invokeJson } from "../shell";
import { writeCsv } from "../model/csv";
import { profileName } from "./exportChoices";
import { CSV_FILTERS, TextFileSaver } from "./textFileSaver";

export type MediaKind = "all" | "image" | "video";
export type HashFileFormat = "csv" | "vics";

/** One media item of a store with its stored hashes, as `read_media_hashes` answers it. */
export interface MediaHashRow {
  media_id: string;
  kind: string;
  source_name: string;
  mime_type: string;
  local_path: string;
  archive_source: string;
  archive_member: string;
  url: string;
  date_taken: string;
  date_modified: string;
  status: string;
  md5: string;
  sha1: string;
  sha256: string;
  size_bytes: number | null;
  hashed_from: string;
  hashed_at: string;
  detail: string;
}

export interface HashOwner {
  providerLabel: string;
  profileLabel: string;
  profileIdLabel: string;
  profileId: string;
}

export type OwnedHashRow = MediaHashRow & { owner: HashOwner };

export const HASH_CANCELED = "Export canceled. The hashes finished before it stopped were kept and will not be worked out again.";

/** The metadata address of the Project VIC VICS 2.0 data model for US cases. */
export const VICS_CONTEXT = "http://github.com/VICSDATAMODEL/ProjectVic/DataModels/2.0.xml/US/$metadata#Cases";

const VICS_FILTERS = [{ name: "Project VIC (VICS) JSON", extensions: ["json"] }];

const text = (value: unknown) => (typeof value === "string" ? value : "");
const lastPart = (path: string) => path.split(/[/\\!]/).pop() ?? "";
const isHashed = (row: MediaHashRow) => row.status === "hashed";

export function hashFileName(row: MediaHashRow): string {
  if (row.source_name) return row.source_name;
  const place = [row.archive_member, row.local_path, row.url].find((value) => value);
  return (place && lastPart(place)) || row.media_id;
}

export function hashedFrom(row: MediaHashRow): string {
  if (row.hashed_from) return row.hashed_from;
  if (row.archive_source && row.archive_member) return `${row.archive_source}!${row.archive_member}`;
  return row.local_path || row.url;
}

export function hashStatusText(status: string): string {
  switch (status) {
    case "hashed":
      return "Hashed";
    case "not_in_return":
      return "Not in return (link only)";
    case "unreadable":
      return "Could not be read";
    default:
      return "Not hashed";
  }
}

export const hashedBy = (version: string) => (version ? `Zarvo ${version}` : "Zarvo");

/** The case's part of a file name: its number, else its name, else "case". */
export function caseFilePart(details: CaseDetails): string {
  const named = (details.caseNumber.trim() || details.caseName.trim()).replace(/[\\/:*?<>|"]+/g, "-").trim();
  return named || "case";
}

// With UTC the one column keeps a text that cannot be read as it is written,
// like the zone column of any other zone: the value stays in the file.
function timeHeaders(name: string, zone: string): string[] {
  return isUtcZone(zone) ? [`${name} (UTC)`] : [`${name} (${zoneLabel(zone)})`, `${name} (UTC)`];
}

function timeCells(value: string, zone: string): string[] {
  if (isUtcZone(zone)) return [tableDisplay(value, "UTC")];
  return [tableDisplay(value, zone), utcTableDisplay(value)];
}

/** The CSV rows (header first) of the hash values in the export zone. */
export function hashCsvRows(rows: readonly OwnedHashRow[], zone: string, version: string): string[][] {
  const header = [
    "Provider",
    "Account",
    "Account ID",
    "Media ID",
    "Type",
    "File Name",
    "Status",
    "Size (bytes)",
    "MD5",
    "SHA-1",
    "SHA-256",
    "Hashed From",
    ...timeHeaders("Hashed At", zone),
    "Hashed By",
    ...timeHeaders("Date Taken", zone),
    ...timeHeaders("Date Modified", zone),
    "Link",
    "Note",
  ];
  const body = rows.map((row) => {
    const hashed = isHashed(row);
    return [
      row.owner.providerLabel,
      row.owner.profileLabel,
      row.owner.profileId,
      row.media_id,
      row.kind,
      hashFileName(row),
      hashStatusText(row.status),
      hashed && row.size_bytes !== null ? String(row.size_bytes) : "",
      row.md5,
      row.sha1,
      row.sha256,
      hashed ? hashedFrom(row) : "",
      ...timeCells(row.hashed_at, zone),
      hashed ? hashedBy(version) : "",
      ...timeCells(row.date_taken, zone),
      ...timeCells(row.date_modified, zone),
      row.url,
      row.detail,
    ];
  });
  return [header, ...body];
}

interface VicsFile {
  FileName: string;
  FilePath: string;
  Modified?: string;
}

interface VicsMedia {
  MediaID: number;
  MD5?: string;
  SHA1?: string;
  SHA256?: string;
  MediaSize?: number;
  MimeType?: string;
  IsPrecategorized: false;
  Comments: string;
  MediaFiles: VicsFile[];
}

const ownerText = (owner: HashOwner) => `${owner.providerLabel} ${owner.profileIdLabel} ${owner.profileId}`.trim();

/**
 * The VICS media list: one entry per distinct file (by MD5, else SHA-1, else
 * SHA-256), each naming every place the file was found and every owner.
 */
export function vicsMedia(rows: readonly OwnedHashRow[]): VicsMedia[] {
  const byKey = new Map<string, VicsMedia>();
  for (const row of rows) {
    const key = (row.md5 || row.sha1 || row.sha256).toUpperCase();
    if (!isHashed(row) || !key) continue;
    let entry = byKey.get(key);
    if (!entry) {
      entry = { MediaID: byKey.size + 1 } as VicsMedia;
      if (row.md5) entry.MD5 = row.md5.toUpperCase();
      if (row.sha1) entry.SHA1 = row.sha1.toUpperCase();
      if (row.sha256) entry.SHA256 = row.sha256.toUpperCase();
      if (row.size_bytes !== null && Number.isFinite(row.size_bytes)) entry.MediaSize = row.size_bytes;
      if (row.mime_type) entry.MimeType = row.mime_type;
      entry.IsPrecategorized = false;
      entry.Comments = "";
      entry.MediaFiles = [];
      byKey.set(key, entry);
    }
    const file: VicsFile = { FileName: hashFileName(row), FilePath: hashedFrom(row) };
    if (row.date_modified) file.Modified = row.date_modified;
    entry.MediaFiles.push(file);
    const owner = ownerText(row.owner);
    const parts = entry.Comments ? entry.Comments.split("; ") : [];
    if (owner && !parts.includes(owner)) entry.Comments = [...parts, owner].join("; ");
  }
  return [...byKey.values()];
}

export function vicsDocument(rows: readonly OwnedHashRow[], details: CaseDetails, version: string) {
  return {
    "@odata.context": VICS_CONTEXT,
    value: [
      {
        CaseID: "",
        CaseNumber: details.caseNumber.trim() || details.caseName.trim(),
        SourceApplicationName: "Zarvo",
        SourceApplicationVersion: version,
        Media: vicsMedia(rows),
      },
    ],
  };
}

export function hashExportMessage(rows: readonly MediaHashRow[], format: HashFileFormat): string {
  const hashed = rows.filter(isHashed).length;
  const others = rows.length - hashed;
  let message = `${hashed} media hash ${hashed === 1 ? "value" : "values"} exported.`;
  if (others > 0) {
    message +=
      ` ${others} ${others === 1 ? "item was" : "items were"} not hashed because the file was not in the return or could not be read` +
      (format === "csv" ? "; they are listed with the reason" : ` and ${others === 1 ? "is" : "are"} left out of the VICS file`) +
      ".";
  }
  return message;
}

const KIND_WORDS: Record<MediaKind, string> = { all: "all media", image: "images", video: "videos" };

export function readMediaHashRow(value: unknown): MediaHashRow {
  const row = (value ?? {}) as Record<string, unknown>;
  const size = row.size_bytes;
  return {
    media_id: text(row.media_id),
    kind: text(row.kind),
    source_name: text(row.source_name),
    mime_type: text(row.mime_type),
    local_path: text(row.local_path),
    archive_source: text(row.archive_source),
    archive_member: text(row.archive_member),
    url: text(row.url),
    date_taken: text(row.date_taken),
    date_modified: text(row.date_modified),
    status: text(row.status),
    md5: text(row.md5),
    sha1: text(row.sha1),
    sha256: text(row.sha256),
    size_bytes: typeof size === "number" && Number.isFinite(size) ? size : null,
    hashed_from: text(row.hashed_from),
    hashed_at: text(row.hashed_at),
    detail: text(row.detail),
  };
}

/**
 * Hashes the media of the chosen profiles, then saves the values where the
 * user chooses. Reports through the runner; never throws.
 */
export async function exportMediaHashes(caseFile: CaseFile, chosen: CaseFile, kind: MediaKind, format: HashFileFormat, runner: ExportReporter, zone: string): Promise<void> {
  const stores = chosen.providers.flatMap((group) =>
    group.profiles.flatMap((profile) => {
      const path = storeDescriptorPath(profile.raw, "media_store");
      return path ? [{ profile, group: group.displayName, path }] : [];
    }),
  );
  if (stores.length === 0) {
    runner.failure("None of the chosen profiles holds images or videos.");
    return;
  }
  const refused = claimHashing("export");
  if (refused) {
    runner.failure(refused);
    return;
  }
  try {
    const rows: OwnedHashRow[] = [];
    for (const [i, { profile, group, path }] of stores.entries()) {
      const of = stores.length > 1 ? ` (${i + 1} of ${stores.length})` : "";
      runner.start("Exporting Media Hash Values", `Hashing ${KIND_WORDS[kind]} for ${profileName(profile)}${of}...`, {
        canCancel: true,
      });
      const hashed = await hashWhereKept(path, (store) =>
        invokeJson<unknown>("hash_media_store", {
          path: store,
          kind,
          algorithms: ["md5", "sha1", "sha256"],
          progressEvent: "export-progress",
          rehash: false,
        }),
      );
      if (asRecord(hashed.reply).cancelled === true) {
        runner.finish();
        runner.failure(HASH_CANCELED);
        return;
      }
      const read = await invokeJson<unknown>("read_media_hashes", { path: hashed.path, kind });
      const owner: HashOwner = {
        providerLabel: profile.providerLabel || group,
        profileLabel: profileName(profile),
        profileIdLabel: profile.profileIdLabel,
        profileId: profile.id,
      };
      if (!Array.isArray(read)) throw new Error(`The media hash values of ${profileName(profile)} could not be read.`);
      for (const row of read) rows.push({ ...readMediaHashRow(row), owner });
    }
    const version = await appVersion().catch(() => "");
    runner.finish();
    const part = caseFilePart(caseFile.caseDetails);
    const saved =
      format === "vics"
        ? await TextFileSaver.save(JSON.stringify(vicsDocument(rows, caseFile.caseDetails, version), null, 2), `${part}-media-hashes-vics.json`, VICS_FILTERS)
        : await TextFileSaver.save(writeCsv(hashCsvRows(rows, zone, version), "quoted"), `${part}-media-hashes.csv`, CSV_FILTERS);
    if (saved) runner.success(hashExportMessage(rows, format), saved);
  } catch (error) {
    runner.finish();
    runner.failure(errorText(error));
  } finally {
    releaseHashing("export");
  }
}
