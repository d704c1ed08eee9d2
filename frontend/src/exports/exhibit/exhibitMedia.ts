// The media of an exhibit: a local file found for a media record, its
// original embedded once per path, previews for pictures and videos a
// browser cannot show, and what a link-only medium becomes.
import { LINKED_ONLY_LABEL, mediaFetchAllowed, remoteContentSettingAllowed } from "../../ui/remoteContent";
import { asRecord } from "../../model/values";
import type { RawData } from "../../model/types";
import { invokeCommand } from "../../shell";
import { errorText } from "../../util/errorText";
import { ASSET_ID_PREFIX, type ExhibitAsset, type ExhibitMedia } from "./types";

export const text = (value: unknown): string => (typeof value === "string" ? value.trim() : typeof value === "number" && Number.isFinite(value) ? String(value) : "");

/** The embedded originals of one exhibit, and how many could not be. */
export class ExhibitAssets {
  readonly assets = new Map<string, ExhibitAsset>();
  missing = 0;
  private byPath = new Map<string, string>();

  /** Forgets which paths were embedded: each media section reading embeds a path once. */
  newSection(): void {
    this.byPath.clear();
  }

  embedded(path: string): string | undefined {
    return this.byPath.get(path);
  }

  add(path: string, data: string, name: string): string {
    const id = `${ASSET_ID_PREFIX}${this.assets.size + 1}`;
    this.assets.set(id, { data, name });
    if (path) this.byPath.set(path, id);
    return id;
  }
}

async function textReply(command: string, args: RawData): Promise<string> {
  const reply = await invokeCommand(command, args);
  if (typeof reply === "string") return reply;
  const path = asRecord(reply).path;
  if (typeof path === "string") return path;
  throw new Error(`${command} gave no path`);
}

/** A real local file of a media record, recovered from its return archive when needed; null when there is none. */
export async function localFileOf(record: RawData): Promise<string | null> {
  const localPath = text(record.local_path) || text(record.localPath);
  const archiveSource = text(record.archive_source);
  const archiveMember = text(record.archive_member);
  if (!localPath && !(archiveSource && archiveMember)) return null;
  try {
    const path = await textReply("ensure_local_media_path", {
      localPath: localPath || null,
      archiveSource: archiveSource || null,
      archiveMember: archiveMember || null,
    });
    return path.trim() ? path : null;
  } catch {
    return null;
  }
}

const BASE64_DATA_URL = /^data:[^,;]*(;[^,;=]+=[^,;]*)*;base64,/i;

/** The file as a base64 data URL; fails with the reason when it cannot be embedded. */
export async function dataUrlOf(path: string, extension: string, name: string): Promise<string> {
  let reply: unknown;
  try {
    reply = await invokeCommand("read_media_data_url", { path, extension });
  } catch (error) {
    throw new Error(`Unable to embed ${name}: ${errorText(error)}`);
  }
  if (typeof reply !== "string" || !BASE64_DATA_URL.test(reply)) throw new Error(`Unable to embed ${name}`);
  return reply;
}

export const baseName = (path: string) => path.split(/[\\/]/).pop() ?? "";

export function extensionOf(...candidates: unknown[]): string {
  for (const candidate of candidates) {
    const value = text(candidate);
    if (!value) continue;
    const last = value.includes(".") ? value.slice(value.lastIndexOf(".") + 1) : value;
    const clean = last.replace(/[^A-Za-z0-9]/g, "").toLowerCase();
    if (clean) return clean;
  }
  return "bin";
}

const VIDEO_EXTENSIONS = new Set(["mp4", "mov", "webm", "m4v", "avi", "3gp", "mkv"]);
const AUDIO_EXTENSIONS = new Set(["mp3", "m4a", "aac", "wav", "ogg", "oga", "opus", "amr", "caf", "flac"]);
const IMAGE_EXTENSIONS = new Set(["jpg", "jpeg", "png", "gif", "webp", "bmp", "avif", "heic", "heif", "tif", "tiff"]);
const BROWSER_IMAGES = new Set(["jpg", "jpeg", "png", "gif", "webp", "bmp", "avif"]);
const BROWSER_VIDEOS = new Set(["mp4", "webm"]);

function kindOf(record: RawData, extension: string): ExhibitMedia["kind"] {
  const type = `${text(record.kind)} ${text(record.mime_type)} ${text(record.type)}`.toLowerCase();
  if (type.includes("video") || VIDEO_EXTENSIONS.has(extension)) return "video";
  if (type.includes("audio") || AUDIO_EXTENSIONS.has(extension)) return "audio";
  if (type.includes("image") || IMAGE_EXTENSIONS.has(extension)) return "image";
  return "unknown";
}

const labelOf = (record: RawData) => text(record.source_name) || text(record.archive_member) || text(record.local_path) || text(record.media_id) || text(record.url) || "Media";

const STATUS = { local: "Local Match", external: "External URL", missing: "Missing Reference" } as const;

/** A medium of a message: its file as a data URL, or what its link allows. */
export async function messageMedia(record: RawData): Promise<ExhibitMedia> {
  const label = labelOf(record);
  const extension = extensionOf(record.extension, record.source_name, record.local_path, record.archive_member, record.url);
  let kind = kindOf(record, extension);
  const base = { label, originalSrc: "", remoteUrl: "" };
  const local = await localFileOf(record);
  if (local) {
    // Audio and video a browser cannot play are shown through a playable copy.
    let shown = local;
    const needsCopy = (kind === "audio" && (extension === "amr" || extension === "caf")) || (kind === "video" && !BROWSER_VIDEOS.has(extension));
    if (needsCopy) {
      try {
        shown = await textReply("transcode_media_for_playback", { path: local });
      } catch {
        shown = local;
      }
    }
    let src = "";
    try {
      src = await dataUrlOf(shown, shown === local ? extension : "mp4", label);
    } catch {
      src = "";
    }
    return { ...base, kind, statusClass: "local", statusLabel: STATUS.local, src };
  }
  const link = text(record.url);
  // The exhibit is opened later, away from this program: a web address, one on
  // this computer included, is fetched there only when linked media is allowed.
  const web = /^https?:/i.test(link);
  if (web && !remoteContentSettingAllowed()) return { ...base, kind: "unknown", statusClass: "external", statusLabel: LINKED_ONLY_LABEL, src: "", remoteUrl: link };
  if (link && (web ? kind !== "unknown" : mediaFetchAllowed(link))) {
    if (kind === "unknown") kind = "link";
    return { ...base, kind, statusClass: "external", statusLabel: STATUS.external, src: link };
  }
  return { ...base, kind, statusClass: "missing", statusLabel: STATUS.missing, src: "" };
}

export interface MediaItemMedia {
  media: ExhibitMedia;
  /** Why the original is not in the exhibit; empty when it is. */
  unavailable: string;
}

/** A media item shown as a message: its original embedded (once per path), and a preview where a browser needs one. */
export async function mediaItemMedia(record: RawData, index: number, assets: ExhibitAssets): Promise<MediaItemMedia> {
  const label = labelOf(record);
  const extension = extensionOf(record.extension, label);
  const video = `${text(record.kind)} ${text(record.mime_type)}`.toLowerCase().includes("video") || VIDEO_EXTENSIONS.has(extension);
  const kind = video ? "video" : "image";
  const missing = (reason: string): MediaItemMedia => {
    assets.missing += 1;
    return {
      media: { label, kind, statusClass: "missing", statusLabel: "Original unavailable; not included", src: "", originalSrc: "", remoteUrl: "" },
      unavailable: reason,
    };
  };
  const local = await localFileOf(record);
  if (!local) return missing("No local file of this item was found.");
  let original = assets.embedded(local);
  if (!original) {
    try {
      const name = baseName(local) || `${index}-original.${extension}`;
      original = assets.add(local, await dataUrlOf(local, extension, label), name);
    } catch (error) {
      // Too large for a page, or unreadable: the item stays, without its original.
      return missing(errorText(error));
    }
  }
  let src = original;
  const preview =
    kind === "image" && !BROWSER_IMAGES.has(extension)
      ? { command: "create_image_for_review", name: `${index}-preview.png`, extension: "png" }
      : kind === "video" && !BROWSER_VIDEOS.has(extension)
        ? { command: "transcode_media_for_playback", name: `${index}-playback.mp4`, extension: "mp4" }
        : null;
  if (preview) {
    try {
      const path = await textReply(preview.command, { path: local });
      src = assets.add("", await dataUrlOf(path, preview.extension, preview.name), preview.name);
    } catch {
      src = "";
    }
  }
  return { media: { label, kind, statusClass: "local", statusLabel: STATUS.local, src, originalSrc: original, remoteUrl: "" }, unavailable: "" };
}

/** A thumbnail for the PDF and Word payload; undefined when it cannot be made. */
export async function thumbnailOf(record: RawData): Promise<string | undefined> {
  const local = await localFileOf(record);
  if (!local) return undefined;
  const extension = extensionOf(record.extension, record.source_name, local);
  const kind = kindOf(record, extension);
  if (kind !== "image" && kind !== "video") return undefined;
  try {
    return await textReply(kind === "video" ? "create_video_thumbnail_for_preview" : "create_image_thumbnail_for_preview", { path: local });
  } catch {
    return undefined;
  }
}
