// Where a profile's photo is in the return, and how the page gets a picture
// of it: the file taken out of its archive, embedded as a data URL, or served
// on loopback by the streaming server when it is too large to embed. Never a
// file address, which the web view does not load.

import { invokeCommand } from "../shell";
import type { Profile, RawData } from "../model/types";
import { asRecord, asRecords, firstValue, flattenValues } from "../model/values";

/** The largest picture embedded as a data URL; a larger one is streamed. */
export const PHOTO_DATA_URL_MAX_BYTES = 8 * 1024 * 1024;

export interface PhotoFile {
  localPath: string;
  archiveSource: string;
  archiveMember: string;
  sourceName: string;
  type: string;
  extension: string;
}

const text = (record: RawData, key: string) => firstValue(record[key]) ?? "";
const baseName = (value: string) =>
  value
    .split(/[\\/!]/)
    .filter(Boolean)
    .pop() ?? value;
const nameKeys = ["media_id", "source_name", "archive_member", "url"];

/** Every name a media record is known by, with their base names, in lower case. */
function namesOf(record: RawData): Set<string> {
  const names = new Set<string>();
  for (const key of nameKeys) {
    const value = text(record, key).toLowerCase();
    if (!value) continue;
    names.add(value);
    names.add(baseName(value));
  }
  return names;
}

const extensionOf = (value: string) => {
  const name = baseName(value.split(/[?#]/)[0]);
  return name.includes(".") ? name.slice(name.lastIndexOf(".") + 1).toLowerCase() : "";
};

/** The return file the profile's sources name first: a ZIP, else any file that is not a page. */
function returnArchive(profile: Profile): string {
  const files = asRecords(profile.raw.sources).flatMap((source) => flattenValues(source.file ?? source.file_name));
  const outer = files.map((file) => file.split("!")[0]);
  return outer.find((file) => /\.zip$/i.test(file)) ?? outer.find((file) => !/\.html?$/i.test(file)) ?? "";
}

/** The photo's file, from the media-index entry that shares a name with the picture record, else the record itself. */
export function photoFile(profile: Profile, picture: unknown): PhotoFile | undefined {
  const record = asRecord(picture);
  if (Object.keys(record).length === 0) return undefined;
  const wanted = namesOf(record);
  const entry = asRecords(profile.raw.meta_media_index).find((item) => [...namesOf(item)].some((name) => wanted.has(name))) ?? {};
  const pick = (key: string) => text(entry, key) || text(record, key);
  const archiveMember = pick("archive_member");
  const localPath = pick("local_path") || pick("path");
  const archiveSource = pick("archive_source") || (archiveMember ? returnArchive(profile) : "");
  if (!localPath && !archiveMember) return undefined;
  const sourceName = pick("source_name") || baseName(archiveMember || localPath);
  const extension = (text(record, "extension") || extensionOf(sourceName) || extensionOf(localPath || archiveMember) || extensionOf(text(record, "url")) || "jpg").toLowerCase();
  return { localPath, archiveSource, archiveMember, sourceName, type: pick("type") || "image/jpeg", extension };
}

const IMAGE_DATA_URL = /^data:image\/[^;,]+;base64,/i;

/** A picture address for the photo: a data URL, or a loopback address for one too large to embed. */
export async function photoAddress(file: PhotoFile): Promise<string> {
  const reply = await invokeCommand("ensure_local_media_path", {
    localPath: file.localPath || null,
    archiveSource: file.archiveSource || null,
    archiveMember: file.archiveMember || null,
  });
  const path = typeof reply === "string" ? reply : (firstValue(asRecord(reply).path) ?? "");
  if (!path.trim()) throw new Error("The photo could not be read out of the return.");
  try {
    const url = await invokeCommand("read_media_data_url_if_under", { path, extension: file.extension, maxBytes: PHOTO_DATA_URL_MAX_BYTES });
    if (typeof url === "string" && IMAGE_DATA_URL.test(url)) return url;
  } catch {
    // Too large to embed, or not read as a picture: served on loopback instead.
  }
  const streamed = await invokeCommand("register_streaming_media_url", { path });
  if (typeof streamed !== "string" || !/^https?:\/\/(?:127\.0\.0\.1|localhost|\[::1\])[:/]/i.test(streamed)) throw new Error("The photo could not be served.");
  return streamed;
}
