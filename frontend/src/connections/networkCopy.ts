// Copies of the connection network for the clipboard: the diagram as a PNG
// (at twice the screen's pixels, on the dialog's background, optionally
// centred on a slide's shape) and the written summary as plain text and HTML.
import { toPng } from "html-to-image";
import { summaryHtml, summaryText } from "./connectionNetwork";
import type { ListedConnection } from "./sharedIps";

/** Marks what the picture leaves out (the hint under the drawing). */
export const PICTURE_EXCLUDE = "network-picture-exclude";

export type CopyChoice = "Connections 16:9" | "Connections 4:3" | "Connections, Exact Size" | "Summary";

const RATIOS: Partial<Record<CopyChoice, number>> = { "Connections 16:9": 16 / 9, "Connections 4:3": 4 / 3 };

const PADDING = 16;
const PIXEL_RATIO = 2;
const FALLBACK_BACKGROUND = "#0b1220";

// Styles the stylesheet gives the drawing, written onto its elements so that the copy draws them.
const PRESENTATION = [
  "fill",
  "fill-opacity",
  "stroke",
  "stroke-width",
  "stroke-dasharray",
  "stroke-linecap",
  "stroke-linejoin",
  "stroke-opacity",
  "opacity",
  "filter",
  "font-family",
  "font-size",
  "font-weight",
  "letter-spacing",
  "text-anchor",
  "dominant-baseline",
  "paint-order",
];

/** The canvas a w × h picture is centred on for a slide of ratio r. */
export function slideSize(w: number, h: number, r: number): { width: number; height: number } {
  return w / h > r ? { width: w, height: Math.round(w / r) } : { width: Math.round(h * r), height: h };
}

/** Writes each SVG element's computed presentation styles inline; the returned function restores them. */
function inlineSvgStyles(root: HTMLElement): () => void {
  const saved: [SVGElement, string | null][] = [];
  for (const element of root.querySelectorAll<SVGElement>("svg, svg *")) {
    saved.push([element, element.getAttribute("style")]);
    const computed = getComputedStyle(element);
    for (const name of PRESENTATION) {
      const value = computed.getPropertyValue(name);
      if (value) element.style.setProperty(name, value);
    }
  }
  return () => {
    for (const [element, style] of saved) {
      if (style === null) element.removeAttribute("style");
      else element.setAttribute("style", style);
    }
  };
}

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("Could not make the picture."));
    image.src = url;
  });
}

function canvasBlob(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) => canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("Could not make the picture."))), "image/png"));
}

/** The diagram as a PNG of the choice's shape. */
export async function networkPicture(element: HTMLElement | null, choice: CopyChoice, background: string): Promise<Blob> {
  if (!element || !element.querySelector("svg")) throw new Error("No diagram to copy.");
  const colour = background && background !== "rgba(0, 0, 0, 0)" && background !== "transparent" ? background : FALLBACK_BACKGROUND;
  const restore = inlineSvgStyles(element);
  let url: string;
  const hint = element.querySelector<HTMLElement>(`.${PICTURE_EXCLUDE}`);
  const { width, height } = element.getBoundingClientRect();
  const drawn = height - (hint?.getBoundingClientRect().height ?? 0);
  try {
    url = await toPng(element, {
      pixelRatio: PIXEL_RATIO,
      backgroundColor: colour,
      width: Math.round(width) + 2 * PADDING,
      height: Math.round(drawn) + 2 * PADDING,
      style: { padding: `${PADDING}px`, boxSizing: "content-box", width: `${Math.round(width)}px`, height: `${Math.round(drawn)}px`, overflow: "hidden" },
      filter: (node) => !(node instanceof Element && node.classList.contains(PICTURE_EXCLUDE)),
      cacheBust: false,
    });
  } catch {
    throw new Error("Could not make the picture.");
  } finally {
    restore();
  }
  const image = await loadImage(url);
  const ratio = RATIOS[choice];
  const size = ratio ? slideSize(image.naturalWidth, image.naturalHeight, ratio) : { width: image.naturalWidth, height: image.naturalHeight };
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("Could not make the picture.");
  context.fillStyle = colour;
  context.fillRect(0, 0, size.width, size.height);
  context.drawImage(image, Math.round((size.width - image.naturalWidth) / 2), Math.round((size.height - image.naturalHeight) / 2));
  return canvasBlob(canvas);
}

export async function copyNetworkPicture(element: HTMLElement | null, choice: CopyChoice, background: string): Promise<void> {
  const blob = await networkPicture(element, choice, background);
  await navigator.clipboard.write([new ClipboardItem({ "image/png": blob })]);
}

export async function copyNetworkSummary(title: string, connections: readonly ListedConnection[]): Promise<void> {
  const now = new Date();
  await navigator.clipboard.write([
    new ClipboardItem({
      "text/plain": new Blob([summaryText(title, connections, now)], { type: "text/plain" }),
      "text/html": new Blob([summaryHtml(title, connections, now)], { type: "text/html" }),
    }),
  ]);
}
