// The investigator's own places on the case's maps: the stored records and
// folders, the size defaults of new places, the placemarker pictures and the
// name a place is shown by.
import { caseStore } from "../storage/caseStore";
import { readSetting, writeSetting } from "../storage/settings";
import { relativeLuminance } from "./colors";
import { newId } from "./drawing/drawings";

export type PlaceIcon = "bubble" | "pin" | "circle" | "square" | "diamond" | "star" | "flag" | "house";
export type LetterFont = "sans" | "serif" | "mono";

export interface Place {
  id: string;
  latitude: number;
  longitude: number;
  label: string;
  name?: string;
  connector: boolean;
  address?: string;
  icon: PlaceIcon;
  color: string;
  letters: string;
  letterFont: LetterFont;
  letterSize: number;
  size: number;
  labelSize: number;
  folder?: string;
}

export interface PlaceFolder {
  id: string;
  name: string;
  open: boolean;
}

export interface PlaceSizes {
  letterSize: number;
  size: number;
  labelSize: number;
}

export const PLACES_KEY = "zarvodesk.map-places.v1";
export const foldersKey = (placesKey: string) => `${placesKey}:folders`;
export const PLACE_SIZE_DEFAULTS_KEY = "zarvodesk.map-place-size-defaults.v1";
export const TDAS_FOLDER = { id: "folder-tdas-locations", name: "TD/AS Locations" };

export const ORIGINAL_SIZES: PlaceSizes = { letterSize: 18, size: 44, labelSize: 13 };
export const SIZE_RANGES: Record<keyof PlaceSizes, [number, number]> = {
  letterSize: [8, 30],
  size: [24, 96],
  labelSize: [8, 28],
};

export const PLACE_COLORS = ["#e11d2e", "#f97316", "#facc15", "#16a34a", "#0891b2", "#2563eb", "#7c3aed", "#db2777", "#0f172a", "#ffffff"];

export const SHAPES: Array<{ icon: PlaceIcon; name: string; letters: boolean; anchor: [number, number]; letterY: number }> = [
  { icon: "bubble", name: "Callout", letters: true, anchor: [0.5, 0.97], letterY: 20 },
  { icon: "pin", name: "Pin", letters: true, anchor: [0.5, 0.97], letterY: 19 },
  { icon: "circle", name: "Circle", letters: true, anchor: [0.5, 0.5], letterY: 24 },
  { icon: "square", name: "Square", letters: true, anchor: [0.5, 0.5], letterY: 24 },
  { icon: "diamond", name: "Diamond", letters: true, anchor: [0.5, 0.5], letterY: 24 },
  { icon: "star", name: "Star", letters: false, anchor: [0.5, 0.5], letterY: 24 },
  { icon: "flag", name: "Flag", letters: false, anchor: [0.21, 0.97], letterY: 24 },
  { icon: "house", name: "House", letters: false, anchor: [0.5, 0.92], letterY: 24 },
];
export const shapeOf = (icon: PlaceIcon) => SHAPES.find((s) => s.icon === icon)!;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
export const clampSize = (field: keyof PlaceSizes, value: unknown, fallback = ORIGINAL_SIZES[field]) => {
  const [min, max] = SIZE_RANGES[field];
  return finite(value) ? Math.min(max, Math.max(min, Math.round(value))) : fallback;
};

export function placeFrom(value: unknown): Place | null {
  if (!isObject(value) || typeof value.id !== "string" || value.id === "") return null;
  const { latitude, longitude } = value;
  if (!finite(latitude) || !finite(longitude) || Math.abs(latitude) > 90 || Math.abs(longitude) > 180) return null;
  const place: Place = {
    id: value.id,
    latitude,
    longitude,
    label: typeof value.label === "string" ? value.label : "",
    connector: value.connector !== false,
    icon: SHAPES.some((s) => s.icon === value.icon) ? (value.icon as PlaceIcon) : "bubble",
    color: typeof value.color === "string" && /^#[0-9a-fA-F]{6}$/.test(value.color) ? value.color : "#e11d2e",
    letters: typeof value.letters === "string" ? [...value.letters].slice(0, 4).join("") : "",
    letterFont: value.letterFont === "serif" || value.letterFont === "mono" ? value.letterFont : "sans",
    letterSize: clampSize("letterSize", value.letterSize),
    size: clampSize("size", value.size),
    labelSize: clampSize("labelSize", value.labelSize),
  };
  const name = typeof value.name === "string" ? value.name.trim() : "";
  if (name) place.name = name;
  if (typeof value.address === "string" && value.address !== "") place.address = value.address;
  if (typeof value.folder === "string" && value.folder !== "") place.folder = value.folder;
  return place;
}

function readList(key: string): unknown[] {
  const text = caseStore.get(key);
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

function writeList(key: string, list: readonly unknown[]): void {
  if (list.length === 0) caseStore.remove(key);
  else caseStore.set(key, JSON.stringify(list));
}

export const readPlaces = (key = PLACES_KEY): Place[] =>
  readList(key)
    .map(placeFrom)
    .filter((p): p is Place => p !== null);
export const writePlaces = (places: readonly Place[], key = PLACES_KEY) => writeList(key, places);

export function readFolders(placesKey = PLACES_KEY): PlaceFolder[] {
  const seen = new Set<string>();
  const out: PlaceFolder[] = [];
  for (const v of readList(foldersKey(placesKey))) {
    if (!isObject(v) || typeof v.id !== "string" || v.id === "" || seen.has(v.id)) continue;
    seen.add(v.id);
    out.push({ id: v.id, name: typeof v.name === "string" ? v.name : "Folder", open: v.open !== false });
  }
  return out;
}
export const writeFolders = (folders: readonly PlaceFolder[], placesKey = PLACES_KEY) => writeList(foldersKey(placesKey), folders);

/** Puts the places into a folder, adding the folder (open) when the case lacks it. */
export function moveToFolder(ids: Iterable<string>, folder: { id: string; name: string }, placesKey = PLACES_KEY): void {
  const folders = readFolders(placesKey);
  if (!folders.some((f) => f.id === folder.id)) writeFolders([...folders, { ...folder, open: true }], placesKey);
  const moving = new Set(ids);
  writePlaces(
    readPlaces(placesKey).map((p) => (moving.has(p.id) ? { ...p, folder: folder.id } : p)),
    placesKey,
  );
}

export function readSizeDefaults(): PlaceSizes {
  const text = readSetting(PLACE_SIZE_DEFAULTS_KEY);
  let value: unknown;
  try {
    value = text === null ? undefined : JSON.parse(text);
  } catch {
    value = undefined;
  }
  const v = isObject(value) ? value : {};
  return { letterSize: clampSize("letterSize", v.letterSize), size: clampSize("size", v.size), labelSize: clampSize("labelSize", v.labelSize) };
}

export const writeSizeDefaults = (sizes: PlaceSizes | null) => writeSetting(PLACE_SIZE_DEFAULTS_KEY, sizes ? JSON.stringify(sizes) : null);

export function newPlace(latitude: number, longitude: number, extra: Partial<Place> = {}): Place {
  return {
    id: newId("place"),
    latitude,
    longitude,
    label: "",
    connector: true,
    icon: "bubble",
    color: "#e11d2e",
    letters: "",
    letterFont: "sans",
    ...readSizeDefaults(),
    ...extra,
  };
}

// ---- the name a place is shown by

const reduced = (text: string) =>
  text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, " ")
    .trim();
const numberAndWord = (text: string) => /^(\d+)\s+(\S+)/.exec(reduced(text))?.slice(1).join(" ") ?? null;

export function displayName(place: Pick<Place, "name" | "label" | "address">): { name: string; second: string | null } {
  const label = place.label.trim();
  const address = place.address?.trim() ?? "";
  if (!place.name && address && label) {
    const lead = numberAndWord(label);
    if (reduced(label) === reduced(address) || (lead !== null && lead === numberAndWord(address))) return { name: label.length >= address.length ? label : address, second: null };
  }
  const name = place.name || label || address || "Place";
  const second = [label, address].find((t) => t !== "" && t !== name) ?? null;
  return { name, second };
}

// ---- placemarker pictures

const FONTS: Record<LetterFont, string> = {
  sans: "'Segoe UI', Arial, Helvetica, sans-serif",
  serif: "Georgia, 'Times New Roman', serif",
  mono: "Consolas, 'Courier New', monospace",
};

const PATHS: Record<PlaceIcon, string> = {
  bubble: "M6 4h36a4 4 0 0 1 4 4v22a4 4 0 0 1-4 4H30l-6 12-6-12H6a4 4 0 0 1-4-4V8a4 4 0 0 1 4-4z",
  pin: "M24 46C14 33 8 26 8 18a16 16 0 0 1 32 0c0 8-6 15-16 28z",
  circle: "M24 3a21 21 0 1 1 0 42a21 21 0 1 1 0-42z",
  square: "M5 5h38v38H5z",
  diamond: "M24 2l22 22-22 22L2 24z",
  star: "M24 3l6.2 13.6 14.8 1.6-11 10 3.1 14.6L24 35.4l-13.1 7.4 3.1-14.6-11-10 14.8-1.6z",
  flag: "M10 46V4M10 5h30l-7 9 7 9H10",
  house: "M24 4l20 18h-6v22H10V22H4z",
};

/**
 * Text made safe inside markup (an SVG text, an attribution line, a workbook
 * cell, copied HTML): markup characters escaped, and every code point XML does
 * not allow dropped (the C0 controls but tab, LF and CR; U+FFFE and U+FFFF; a
 * surrogate without its partner), since one of them makes the whole document
 * unreadable. A valid surrogate pair stays.
 */
export const escapeXml = (text: string) =>
  text
    .replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, "")
    .replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);

/** Dark ink on a light placemarker, white on a dark one. */
export const inkOn = (color: string) => (relativeLuminance(color) > 0.55 ? "#0f172a" : "#ffffff");

export function placemarkerSvg(place: Pick<Place, "icon" | "color" | "letters" | "letterFont" | "letterSize">, size: number): string {
  // Whatever a caller passed, only a colour and numbers reach the markup.
  const shape = shapeOf(SHAPES.some((s) => s.icon === place.icon) ? place.icon : "bubble");
  const color = /^#[0-9a-fA-F]{6}$/.test(place.color) ? place.color : "#e11d2e";
  const ink = inkOn(color);
  const letterSize = clampSize("letterSize", place.letterSize);
  size = clampSize("size", size, ORIGINAL_SIZES.size);
  const letters = shape.letters ? [...place.letters.trim()].slice(0, 4).join("") : "";
  const text = letters
    ? `<text x="24" y="${shape.letterY}" text-anchor="middle" dominant-baseline="central" font-weight="bold" font-size="${letterSize}" font-family="${escapeXml(FONTS[place.letterFont] ?? FONTS.sans)}" fill="${ink}">${escapeXml(letters)}</text>`
    : "";
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 48 48">` +
    `<path d="${PATHS[shape.icon]}" fill="${color}" stroke="${ink}" stroke-width="2" stroke-linejoin="round"/>` +
    `${text}</svg>`
  );
}

export function placeTooltip(place: Pick<Place, "name" | "label" | "address">, moving: boolean): string {
  if (moving) return "Drag to the new location";
  return place.name || place.label || place.address || "Added place";
}

// ---- a latitude and longitude typed or pasted as one text

const coord = (letters: string) => String.raw`([+-]?\d+(?:\.\d+)?)\s*°?\s*([${letters}])?`;
const PAIR = new RegExp(String.raw`^\(?\s*${coord("NS")}\s*(?:[,;]\s*|\s+)${coord("EW")}\s*\)?$`, "i");

export function parseLatLng(text: string): { latitude: number; longitude: number } | null {
  const m = PAIR.exec(text.trim());
  if (!m) return null;
  const signed = (n: string, letter: string | undefined) => (letter && /[SW]/i.test(letter) ? -Math.abs(Number(n)) : Number(n));
  const latitude = signed(m[1], m[2]);
  const longitude = signed(m[3], m[4]);
  if (!Number.isFinite(latitude) || !Number.isFinite(longitude) || Math.abs(latitude) > 90 || Math.abs(longitude) > 180) return null;
  return { latitude, longitude };
}

/** A coordinate as the editor shows it: at most 6 decimals, trailing zeros dropped. */
export const coordText = (n: number) => String(Number(n.toFixed(6)));
