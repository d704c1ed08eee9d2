// A picture of the map window, saved where the user chooses: drawn to PNG on
// white (leaving out whatever is marked "screenshot-exclude"), written to a
// temporary file by the program, copied to the chosen place, and the
// temporary file removed whatever happens after it was named; and the map
// window's Screenshot button with the notice that tells how it went.
import { toPng } from "html-to-image";
import { useState, type RefObject } from "react";
import { describeFailure, invokeCommand, saveDialog } from "../shell";
import type { Notice } from "../ui/dialogs/NoticeDialog";

export const SCREENSHOT_EXCLUDE = "screenshot-exclude";
export const SCREENSHOT_LIMIT_MS = 15_000;

export interface ScreenshotResult {
  /** Where the picture went; null when the save dialog was cancelled. */
  path: string | null;
  /** Map tiles that had not drawn yet. */
  blankTiles: number;
}

let capturing = 0;

/** True while a map picture is being drawn: the map keeps still meanwhile. */
export const screenshotInProgress = () => capturing > 0;

/** Tiles of the element that show nothing yet. */
export function countBlankTiles(element: Element): number {
  let blank = 0;
  for (const img of element.querySelectorAll<HTMLImageElement>("img.leaflet-tile, .leaflet-tile img")) {
    if (!img.complete || img.naturalWidth === 0) blank++;
  }
  return blank;
}

const keep = (node: HTMLElement) => !(node instanceof Element && node.classList.contains(SCREENSHOT_EXCLUDE));

/** The element's size without the parts of it that the picture leaves out. */
function pictureSize(element: HTMLElement): { width: number; height: number } {
  const { width, height } = element.getBoundingClientRect();
  let left = height;
  for (const child of element.children) if (child.classList.contains(SCREENSHOT_EXCLUDE)) left -= child.getBoundingClientRect().height;
  return { width, height: left };
}

function drawPicture(element: HTMLElement, limitMs: number): Promise<string> {
  const { width, height } = pictureSize(element);
  return new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`The map picture was not drawn within ${Math.round(limitMs / 1000)} s.`)), limitMs);
    toPng(element, {
      backgroundColor: "#ffffff",
      pixelRatio: 1,
      width: Math.round(width),
      height: Math.round(height),
      filter: keep,
      cacheBust: false,
    }).then(
      (url) => {
        clearTimeout(timer);
        resolve(url);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error instanceof Error ? error : new Error("The map picture could not be drawn."));
      },
    );
  });
}

const safeName = (name: string) => name.replace(/[\\/:*?"<>|\u0000-\u001f]+/g, " ").trim() || "Map";

export async function saveMapScreenshot(element: HTMLElement, defaultName: string, limitMs = SCREENSHOT_LIMIT_MS): Promise<ScreenshotResult> {
  const temporary = await invokeCommand<string>("create_temp_screenshot_path");
  try {
    capturing++;
    let dataUrl: string;
    let blankTiles: number;
    try {
      blankTiles = countBlankTiles(element);
      dataUrl = await drawPicture(element, limitMs);
    } finally {
      capturing--;
    }
    await invokeCommand("write_data_url_file", { path: temporary, dataUrl });
    const path = await saveDialog({
      title: "Save Screenshot",
      defaultPath: `${safeName(defaultName)}.png`,
      filters: [{ name: "PNG Image", extensions: ["png"] }],
    });
    if (path) await invokeCommand("copy_file", { source: temporary, destination: path });
    return { path, blankTiles };
  } finally {
    await invokeCommand("remove_temp_screenshot", { path: temporary }).catch(() => {});
  }
}

/** What the window's Screenshot button does: saves the picture under the map's name, then says where it went. */
export function useMapScreenshot(
  pictureRef: RefObject<HTMLElement | null>,
  screenshot: { name?: string; timestamp?: string; savedMessage?: string } | undefined,
  title: string | undefined,
) {
  const [saving, setSaving] = useState(false);
  const [notice, setNotice] = useState<Notice | null>(null);
  const take = async () => {
    const picture = pictureRef.current;
    if (!picture || saving) return;
    setSaving(true);
    try {
      const base = screenshot?.name ?? title ?? "Map";
      const name = screenshot?.timestamp ? `${base} ${screenshot.timestamp}` : base;
      const saved = await saveMapScreenshot(picture, name);
      if (saved.path) {
        const blank = saved.blankTiles ? `\n\n${saved.blankTiles} map tile(s) had not loaded yet and show blank.` : "";
        setNotice({ title: "Screenshot Saved", message: `${screenshot?.savedMessage ?? `Saved to ${saved.path}.`}${blank}` });
      }
    } catch (error) {
      setNotice({ title: "Screenshot Failed", message: describeFailure(error) });
    } finally {
      setSaving(false);
    }
  };
  return { saving, take, notice, closeNotice: () => setNotice(null) };
}
