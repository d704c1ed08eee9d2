// Plate-reader returns: matching a plate given in part, the CSV for the
// outside mapping tool, the playback's step time, and the pictures of reads,
// fetched once per picture and a few at a time.
import { writeCsv } from "../../model/csv";
import { extensionOf } from "../../exports/exhibit/exhibitMedia";
import { pictureAddress } from "../../media/pictureAddress";

export type PlateRead = Record<string, unknown>;

const text = (value: unknown) => (typeof value === "string" ? value.trim() : typeof value === "number" ? String(value) : "");

/** A plate reduced to upper-case letters and digits. */
export const plateForm = (value: unknown) =>
  text(value)
    .toUpperCase()
    .replace(/[^A-Z0-9]/g, "");

const isDigit = (code: number) => code >= 48 && code <= 57;
const ANY = -1;

/** Whether chars[i..] follow from `at` on, each after nothing but digits; ANY stands for one letter or digit. */
function follows(plate: string, chars: readonly number[], i: number, at: number): boolean {
  if (i === chars.length) return true;
  const want = chars[i];
  for (let p = at; p < plate.length; p++) {
    const code = plate.charCodeAt(p);
    if ((want === ANY || code === want) && follows(plate, chars, i + 1, p + 1)) return true;
    if (!isDigit(code)) return false;
  }
  return false;
}

/** Whether the characters appear in the plate in order, with only digits between them. */
function inOrder(plate: string, chars: readonly number[]): boolean {
  for (let start = 0; start < plate.length; start++) {
    if ((chars[0] === ANY || plate.charCodeAt(start) === chars[0]) && follows(plate, chars, 1, start + 1)) return true;
  }
  return false;
}

export interface PlateMatch {
  rank: 1 | 2 | 3;
  label: string;
}

/** A compiled partial plate: the rank and label of a plate's match, or null. */
export function partialPlateMatcher(query: string): (plate: string) => PlateMatch | null {
  const q = plateForm(query);
  if (!q) return () => null;
  const chars = [...q].map((c) => c.charCodeAt(0));
  const n = chars.length;
  const third: PlateMatch = { rank: 3, label: `${n - 1} of ${n}` };
  const dropped = n >= 3 ? chars.map((_, k) => chars.filter((_, i) => i !== k)) : [];
  const replaced = n >= 3 ? chars.map((_, k) => chars.map((c, i) => (i === k ? ANY : c))) : [];
  return (raw) => {
    const plate = plateForm(raw);
    if (plate.includes(q)) return { rank: 1, label: "Contains" };
    if (inOrder(plate, chars)) return { rank: 2, label: "Numbers between" };
    for (const list of dropped) if (inOrder(plate, list)) return third;
    for (const list of replaced) if (inOrder(plate, list)) return third;
    return null;
  };
}

/** Plate search: the plate, reduced, holds the text reduced the same way. */
export const plateContains = (plate: unknown, query: string) => plateForm(plate).includes(plateForm(query));

// ---- the CSV for the outside mapping tool

/** Our short name for the outside tool, in the default file name. */
/** The fill of a read picked out on a map. */
export const READ_MAGENTA = "#f542e3";
export const MAPPING_TOOL_SHORT_NAME = "mapview";

export function plateFileName(reads: readonly PlateRead[]): string {
  const plate = text(reads[0]?.plate)
    .replace(/[^A-Za-z0-9_-]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return `${plate || "flock"}-${MAPPING_TOOL_SHORT_NAME}.csv`;
}

export const mappedRead = (read: PlateRead) => readNumber(read.latitude) !== undefined && readNumber(read.longitude) !== undefined;

export function readNumber(value: unknown): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  const t = text(value);
  if (!t) return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : undefined;
}

const vehicle = (read: PlateRead) => [read.color, read.make, read.body].map(text).filter(Boolean).join(" ");

/** The mapped reads as the tool takes them: quoted where needed, CR LF after every line. */
export function plateCsv(reads: readonly PlateRead[]): string {
  const header = [
    "Date/Time UTC",
    "Latitude",
    "Longitude",
    "Callout",
    "Plate",
    "State",
    "Camera",
    "Network",
    "Vehicle",
    "Image Path",
    "Image File Name",
    "Source File",
    "Source Row",
  ];
  const rows = reads
    .filter(mappedRead)
    .map((r) => [
      text(r.capture_datetime_utc),
      text(r.latitude),
      text(r.longitude),
      [r.capture_datetime_utc, r.plate, r.capture_camera].map(text).filter(Boolean).join(" | "),
      text(r.plate),
      text(r.state),
      text(r.capture_camera),
      text(r.capture_network),
      vehicle(r),
      text(r.local_path) || text(r.archive_member),
      text(r.image_file_name),
      text(r.source_file),
      text(r.source_row),
    ]);
  return writeCsv([header, ...rows], "crlf");
}

// ---- playback

export const PLAYBACK_SPEEDS = [0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4];
export const playbackStepMs = (speed: number) => Math.max(350, Math.round(1800 / speed));

// ---- pictures of reads

export const pictureKey = (read: PlateRead) => [read.id, read.local_path, read.archive_source, read.archive_member, read.image_file_name].map(text).join("|");

/** The read names a picture that its return does not hold. */
export const pictureMissing = (read: PlateRead) => text(read.image_file_name) !== "" && !text(read.local_path) && !(text(read.archive_source) && text(read.archive_member));

/** Said in place of a read's picture when its return lacks it. */
export const missingNote = (read: PlateRead) => ({
  text: "No photo in this return",
  title: `The return names ${text(read.image_file_name)}, but its image download does not include it.`,
});

/** The read has a picture to fetch. */
export const hasPicture = (read: PlateRead) => Boolean(text(read.local_path) || (text(read.archive_source) && text(read.archive_member)));

const pictures = new Map<string, Promise<string | null>>();

/**
 * A read's picture: its file as a data URL, else a loopback streaming address
 * of the file; null when neither can be had. One fetch per picture key for the
 * page's life, shared by every caller.
 */
export function readPicture(read: PlateRead, fresh = false): Promise<string | null> {
  const key = pictureKey(read);
  const held = pictures.get(key);
  if (held && !fresh) return held;
  const fetching = pictureAddress(read, extensionOf(read.image_file_name, read.archive_member, read.local_path, "jpg"), text(read.image_file_name) || "picture").then(
    (url) => url || null,
    () => null,
  );
  pictures.set(key, fetching);
  return fetching;
}

/** Forgets every fetched picture (for tests). */
export function clearReadPictures(): void {
  pictures.clear();
}
