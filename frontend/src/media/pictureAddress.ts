// The address a picture of the return is shown from: its file taken out of
// the archive when the return keeps it there, read as an image data URL, else
// served on loopback by the streaming server. Never a file URL: the page has
// no way to open one.

import { invokeCommand } from "../shell";

export interface PictureFile {
  localPath?: string;
  archiveSource?: string;
  archiveMember?: string;
  /** Without a dot; "jpg" when not known. */
  extension?: string;
}

const IMAGE_DATA_URL = /^data:image\/[^,;]+(;[^,;=]+=[^,;]*)*;base64,/i;

export async function pictureAddress(file: PictureFile): Promise<string> {
  const path =
    file.localPath && !file.archiveMember
      ? file.localPath
      : await invokeCommand<string>("ensure_local_media_path", {
          localPath: file.localPath || null,
          archiveSource: file.archiveSource || null,
          archiveMember: file.archiveMember || null,
        });
  if (typeof path !== "string" || !path.trim()) throw new Error("The picture is not in this return");
  try {
    const reply = await invokeCommand<unknown>("read_media_data_url", { path, extension: file.extension || "jpg" });
    if (typeof reply === "string" && IMAGE_DATA_URL.test(reply)) return reply;
  } catch {
    // Too large or unreadable as a data URL: streamed instead.
  }
  return invokeCommand<string>("register_streaming_media_url", { path });
}
