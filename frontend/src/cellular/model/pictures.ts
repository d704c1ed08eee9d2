// Pictures the cellular dialogs make from an SVG they drew: a PNG on a canvas
// of the asked size, saved where the user chooses or put on the clipboard.
import { errorText } from "../../util/errorText";
import { invokeCommand, saveDialog, type FileFilter } from "../../shell";

export const DRAW_FAILED = "The picture could not be drawn.";
const PNG_FILTERS: FileFilter[] = [{ name: "PNG picture", extensions: ["png"] }];

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(DRAW_FAILED));
    image.src = url;
  });
}

async function drawnCanvas(svg: string, width: number, height: number): Promise<HTMLCanvasElement> {
  const image = await loadImage(`data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error(DRAW_FAILED);
  try {
    context.drawImage(image, 0, 0, width, height);
  } catch {
    throw new Error(DRAW_FAILED);
  }
  return canvas;
}

/** The SVG drawn at the size as a PNG data URL. */
export async function svgToPng(svg: string, width: number, height: number): Promise<string> {
  const canvas = await drawnCanvas(svg, width, height);
  const url = canvas.toDataURL("image/png");
  if (!url.startsWith("data:image/png")) throw new Error(DRAW_FAILED);
  return url;
}

/** A data URL written where the user chooses; the path, or null when the dialog is cancelled. */
export async function saveDataUrlFile(defaultName: string, filters: FileFilter[], make: () => Promise<string> | string): Promise<string | null> {
  const path = await saveDialog({ defaultPath: defaultName, filters });
  if (!path) return null;
  await invokeCommand("write_data_url_file", { path, dataUrl: await make() });
  return path;
}

/** The picture saved as "<name>.png"; the path, or null when cancelled. */
export const savePicture = (svg: string, width: number, height: number, name: string): Promise<string | null> =>
  saveDataUrlFile(`${name}.png`, PNG_FILTERS, () => svgToPng(svg, width, height));

/** The picture saved, said as a status line: "Saved: <path>", why it failed, or null when cancelled. */
export const savePictureStatus = (svg: string, width: number, height: number, name: string): Promise<string | null> =>
  savePicture(svg, width, height, name).then(
    (path) => (path ? `Saved: ${path}` : null),
    (error: unknown) => `It could not be saved: ${errorText(error)}`,
  );

/** The picture on the clipboard as a PNG. Some web views take no pictures there: their refusal is the error. */
export async function copyPicture(svg: string, width: number, height: number): Promise<void> {
  if (typeof ClipboardItem === "undefined" || !navigator.clipboard?.write) throw new Error("this window's clipboard takes no pictures");
  const canvas = await drawnCanvas(svg, width, height);
  const blob = await new Promise<Blob>((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error(DRAW_FAILED))), "image/png"));
  await navigator.clipboard.write([new ClipboardItem({ "image/png": blob })]);
}
