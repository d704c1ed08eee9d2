// A media item as the screens read it from a media store's row, a profile's
// own media list or a message's attachments: its kind, its name in the
// return and where its file is.
import { asRecord, firstValue } from "../model/values";

export type MediaKind = "all" | "image" | "video" | "audio";

export interface MediaItem {
  id: string;
  kind: string;
  name: string;
  localPath: string;
  archiveSource: string;
  archiveMember: string;
  url: string;
  extension: string;
  date: string;
  associations: number;
}

const PICTURES = new Set(["jpg", "jpeg", "png", "gif", "webp", "bmp", "heic", "heif"]);
const VIDEOS = new Set(["mp4", "mov", "webm", "m4v", "avi", "3gp"]);
const AUDIO = new Set(["mp3", "m4a", "aac", "wav", "ogg", "opus", "amr"]);

/** "image", "video", "audio" or "", from the stored kind, the MIME type or the file's extension. */
function kindOf(text: (key: string) => string): string {
  const stated = (text("type") || text("kind") || text("mime") || text("mime_type") || text("content_type")).toLowerCase();
  for (const kind of ["image", "video", "audio"]) if (stated.startsWith(kind)) return kind;
  for (const key of ["extension", "file_name", "source_name", "archive_member", "local_path", "path", "url"]) {
    const value = text(key);
    const extension = (value.includes(".") ? value.slice(value.lastIndexOf(".") + 1) : key === "extension" ? value : "").toLowerCase();
    if (PICTURES.has(extension)) return "image";
    if (VIDEOS.has(extension)) return "video";
    if (AUDIO.has(extension)) return "audio";
  }
  return stated;
}

export function toMediaItem(row: Record<string, unknown>, index = 0): MediaItem {
  const text = (key: string) => firstValue(row[key]) ?? "";
  const counts = Object.values(asRecord(row.association_counts)).reduce<number>((sum, n) => sum + (typeof n === "number" ? n : 0), 0);
  const name = text("source_name") || text("file_name") || text("archive_member").split("/").pop() || text("local_path").split("/").pop() || text("url") || text("media_id");
  return {
    id: text("media_id") || text("id") || `item-${index}`,
    kind: kindOf(text),
    name,
    localPath: text("local_path") || text("path"),
    archiveSource: text("archive_source"),
    archiveMember: text("archive_member"),
    url: text("url"),
    extension: text("extension"),
    date: text("date_taken") || text("sent") || text("activity_date") || text("date_modified"),
    associations: counts,
  };
}
