// Decrypted returns whose unpacked copies are gone: their media are read from
// the zips instead. Each return folder is told about once.
import { isRecord } from "../../model/values";
import type { Notice } from "../../ui/dialogs/NoticeDialog";
import { readSetting, writeSetting } from "../../storage/settings";
import { lastPart } from "./parseOutcome";

export const UNPACKED_NOTED_KEY = "zarvodesk.unpacked-copies-noted.v1";
export const UNPACKED_TITLE = "Reading Media from the Zips";

export interface UnpackedCopiesMissing {
  folder: string;
  missing: number;
  zips: number;
}

/** The program's items that are sound: a folder, and counts with 0 < missing <= zips. */
export function readUnpackedItems(reply: unknown): UnpackedCopiesMissing[] {
  if (!Array.isArray(reply)) return [];
  return reply.flatMap((item) => {
    if (!isRecord(item) || typeof item.folder !== "string" || item.folder.trim() === "") return [];
    const { missing, zips } = item;
    if (typeof missing !== "number" || typeof zips !== "number" || !(missing > 0) || missing > zips) return [];
    return [{ folder: item.folder, missing, zips }];
  });
}

function notedFolders(): string[] {
  try {
    const held: unknown = JSON.parse(readSetting(UNPACKED_NOTED_KEY) ?? "[]");
    return Array.isArray(held) ? held.filter((folder): folder is string => typeof folder === "string") : [];
  } catch {
    return [];
  }
}

/** The items not told about before, now recorded as told. */
export function takeUnnoted(items: readonly UnpackedCopiesMissing[]): UnpackedCopiesMissing[] {
  const noted = notedFolders();
  const fresh: UnpackedCopiesMissing[] = [];
  for (const item of items) {
    const key = item.folder.toLowerCase();
    if (noted.includes(key)) continue;
    noted.push(key);
    fresh.push(item);
  }
  if (fresh.length > 0) writeSetting(UNPACKED_NOTED_KEY, JSON.stringify(noted));
  return fresh;
}

const counted = ({ missing, zips }: UnpackedCopiesMissing) => (missing === zips ? (zips === 1 ? "its zip" : `all of its ${zips} zips`) : `${missing} of ${zips} zips`);

export function unpackedNotice(items: readonly UnpackedCopiesMissing[]): Notice {
  const named = items.map((item) => `${lastPart(item.folder) || item.folder} (${counted(item)})`);
  const one = items.length === 1;
  return {
    title: UNPACKED_TITLE,
    message: `The unpacked copies of some files are missing in ${one ? "this return" : "these returns"}: ${named.join(", ")}. Zarvo reads their media from the zips instead, so nothing needs to be done.`,
  };
}
