// The address a picture of the return is shown from: its file (taken out of
// the archive when the return keeps it there) as an image data URL, else
// served on loopback by the streaming server. Never a file URL: the page has
// no way to open one.

import { dataUrlOf, localFileOf } from "../exports/exhibit/exhibitMedia";
import type { RawData } from "../model/types";
import { invokeCommand } from "../shell";

/** `record` names the file by `local_path`, or `archive_source` and `archive_member`; `extension` has no dot. */
export async function pictureAddress(record: RawData, extension: string, name: string): Promise<string> {
  const file = await localFileOf(record);
  if (!file) throw new Error(`${name} is not in this return`);
  try {
    const url = await dataUrlOf(file, extension || "jpg", name);
    if (/^data:image\//i.test(url)) return url;
  } catch {
    // Too large or unreadable as a data URL: streamed instead.
  }
  return invokeCommand<string>("register_streaming_media_url", { path: file });
}
