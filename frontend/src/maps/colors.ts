// Colours of the map's boxes: hex entry, the recent colours, the spectrum and
// the per-box fill and text colours kept on this computer.
import { writeSetting } from "../storage/settings";
import { mapKeys, readJsonSetting } from "./mapSettings";

export const NAMED_SWATCHES = [
  { name: "Black", value: "#000000" },
  { name: "Red", value: "#dc2626" },
  { name: "Blue", value: "#092f81" },
  { name: "Green", value: "#16a34a" },
  { name: "Purple", value: "#7c3aed" },
] as const;

const NAMED = new Set<string>(NAMED_SWATCHES.map((s) => s.value));

const SIX = /^#?([0-9a-f]{6})$/i;
const THREE = /^#?([0-9a-f])([0-9a-f])([0-9a-f])$/i;

/** "#" and six lower-case hex digits, or null for anything that is not a colour. */
export function parseHex(text: string): string | null {
  const t = text.trim();
  const six = SIX.exec(t);
  if (six) return `#${six[1].toLowerCase()}`;
  const three = THREE.exec(t);
  if (three)
    return `#${three
      .slice(1, 4)
      .map((d) => d + d)
      .join("")
      .toLowerCase()}`;
  return null;
}

export const RECENT_LIMIT = 4;

/** The recent list after a commit: newest first, no repeats, never a named swatch. */
export function withRecent(list: readonly string[], colour: string): string[] {
  const hex = parseHex(colour);
  if (!hex || NAMED.has(hex)) return [...list];
  return [hex, ...list.filter((c) => c !== hex)].slice(0, RECENT_LIMIT);
}

export function readRecentColors(): string[] {
  const value = readJsonSetting(mapKeys.recentColors);
  if (!Array.isArray(value)) return [];
  const kept: string[] = [];
  for (const item of value) {
    const hex = typeof item === "string" ? parseHex(item) : null;
    if (hex && hex.length === 7 && !kept.includes(hex)) kept.push(hex);
  }
  return kept.slice(0, RECENT_LIMIT);
}

export function rememberColor(colour: string): string[] {
  const next = withRecent(readRecentColors(), colour);
  writeSetting(mapKeys.recentColors, JSON.stringify(next));
  return next;
}

/** Hue 0 to 359.9, saturation and value 0 to 1, as a six-digit colour. */
export function hsvToHex(hue: number, saturation: number, value: number): string {
  const h = Math.min(359.9, Math.max(0, hue)) / 60;
  const s = Math.min(1, Math.max(0, saturation));
  const v = Math.min(1, Math.max(0, value));
  const c = v * s;
  const x = c * (1 - Math.abs((h % 2) - 1));
  const m = v - c;
  const [r, g, b] = h < 1 ? [c, x, 0] : h < 2 ? [x, c, 0] : h < 3 ? [0, c, x] : h < 4 ? [0, x, c] : h < 5 ? [x, 0, c] : [c, 0, x];
  const byte = (n: number) =>
    Math.round((n + m) * 255)
      .toString(16)
      .padStart(2, "0");
  return `#${byte(r)}${byte(g)}${byte(b)}`;
}

export function hexToHsv(hex: string): { hue: number; saturation: number; value: number } {
  const [r, g, b] = rgbOf(hex).map((n) => n / 255);
  const max = Math.max(r, g, b);
  const d = max - Math.min(r, g, b);
  let hue = 0;
  if (d > 0) {
    if (max === r) hue = 60 * (((g - b) / d + 6) % 6);
    else if (max === g) hue = 60 * ((b - r) / d + 2);
    else hue = 60 * ((r - g) / d + 4);
  }
  return { hue, saturation: max === 0 ? 0 : d / max, value: max };
}

/** Red, green and blue of a colour parseHex accepts (black for anything else). */
export function rgbOf(colour: string): [number, number, number] {
  const hex = parseHex(colour) ?? "#000000";
  return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
}

/** WCAG relative luminance, 0 for black to 1 for white. */
export function relativeLuminance(colour: string): number {
  const [r, g, b] = rgbOf(colour).map((n) => {
    const c = n / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** A chip this dark gets an outline so that it shows on a dark map. */
export const needsOutline = (colour: string) => relativeLuminance(colour) < 0.1;

export interface BoxColors {
  fill?: string;
  text?: string;
}

export const THEME_BOX_COLORS = {
  light: { fill: "#ffffff", text: "#0f172a" },
  dark: { fill: "#0f172a", text: "#e2e8f0" },
} as const;

export function readBoxColors(id: string): BoxColors {
  const all = readJsonSetting(mapKeys.boxColors);
  const own = typeof all === "object" && all !== null ? (all as Record<string, unknown>)[id] : undefined;
  if (typeof own !== "object" || own === null) return {};
  const { fill, text } = own as Record<string, unknown>;
  const out: BoxColors = {};
  const f = typeof fill === "string" ? parseHex(fill) : null;
  const t = typeof text === "string" ? parseHex(text) : null;
  if (f) out.fill = f;
  if (t) out.text = t;
  return out;
}

/** Null puts Zarvo's own colour back for that part. */
export function writeBoxColor(id: string, part: keyof BoxColors, colour: string | null): BoxColors {
  const all = readJsonSetting(mapKeys.boxColors);
  const next: Record<string, BoxColors> = typeof all === "object" && all !== null && !Array.isArray(all) ? { ...(all as Record<string, BoxColors>) } : {};
  const own: BoxColors = { ...readBoxColors(id) };
  if (colour === null) delete own[part];
  else own[part] = parseHex(colour) ?? undefined;
  if (own.fill || own.text) next[id] = own;
  else delete next[id];
  writeSetting(mapKeys.boxColors, Object.keys(next).length ? JSON.stringify(next) : null);
  return own;
}

/**
 * The style of a box with its own colours: the fill's red, green and blue only,
 * so that the box keeps the transparency its class gives it.
 */
export function boxColorStyle(colors: BoxColors): Record<string, string> {
  const style: Record<string, string> = {};
  if (colors.fill) style["--box-fill-rgb"] = rgbOf(colors.fill).join(", ");
  if (colors.text) style.color = colors.text;
  return style;
}
