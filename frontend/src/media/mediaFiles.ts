// Where the screens get a media item's file and pictures: the file on this
// computer (taken out of its archive when the return keeps it there), served
// on loopback by the streaming server, and the thumbnails shown for it.
import { reportSourceMissing } from "../ui/sourceFiles";
import { firstValue } from "../model/values";
import { invokeCommand } from "../shell";
import { toMediaItem, type MediaItem } from "./mediaItem";

export const isVideo = (item: MediaItem) => item.kind.startsWith("video");

/** The item's file on this computer, taken out of its archive when the return keeps it there. */
export async function localFile(item: MediaItem): Promise<string> {
  if (item.localPath && !item.archiveMember) return item.localPath;
  try {
    return await invokeCommand<string>("ensure_local_media_path", { localPath: item.localPath, archiveSource: item.archiveSource, archiveMember: item.archiveMember });
  } catch (failure) {
    reportSourceMissing();
    throw failure;
  }
}

/** A loopback address the streaming server serves the file at. */
export const streamed = (path: string) => invokeCommand<string>("register_streaming_media_url", { path });

/** The picture's or video's thumbnail, made by the program and served on loopback. */
export async function thumbnailUrl(item: MediaItem): Promise<string> {
  const command = isVideo(item) ? "create_video_thumbnail_for_preview" : "create_image_thumbnail_for_preview";
  return streamed(await invokeCommand<string>(command, { path: await localFile(item) }));
}

/**
 * The picture of a located photo or video on a map, from its media item as
 * stored: the thumbnail the parse kept with it, unless a fresh picture is
 * asked for, else one made from its file. A kept thumbnail that is gone or
 * cannot be served gives way to the file.
 */
export async function photoPicture(item: Record<string, unknown>, fresh = false): Promise<string> {
  const kept = firstValue(item.thumbnail_path);
  if (kept?.trim() && !fresh) {
    try {
      return await streamed(kept);
    } catch {
      // Made from the file instead.
    }
  }
  return thumbnailUrl(toMediaItem(item));
}
