// Saved maps and perspectives of the cellular map: what a saved map keeps of
// the window, how it is read back, and saving under a name already used.
import type { Perspective, SavedCellularMap } from "../model/cellularMapSettings";
import type { Handovers } from "../model/cellularRecords";
import { DEFAULT_KINDS } from "../model/mapRecords";
import type { AreaCircleShape } from "../analytics/areaSearch";

/** The clock in base 36, then five random characters of the same alphabet. */
export function newViewId(now: number = Date.now(), random: () => number = Math.random): string {
  const tail = Array.from({ length: 5 }, () => Math.floor(random() * 36).toString(36)).join("");
  return `${now.toString(36)}${tail}`;
}

const sameName = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/**
 * The list with `entry` saved into it: over the entry of the same name (any
 * capitals), which keeps its id and its place, else added at the end.
 */
export function saveByName<T extends { id: string; name: string }>(list: readonly T[], entry: T): { list: T[]; saved: T } {
  const same = list.find((item) => sameName(item.name, entry.name));
  if (!same) return { list: [...list, entry], saved: entry };
  const saved = { ...entry, id: same.id };
  return { list: list.map((item) => (item === same ? saved : item)), saved };
}

export interface CalloutOffset {
  x: number;
  y: number;
}

/** What a saved map restores of the window. */
export interface ViewState {
  mapped: string[];
  kinds: string[];
  showIms: boolean;
  from: string;
  to: string;
  calloutOffsets: Record<string, CalloutOffset>;
  /** The towers whose callouts were open. */
  openSites: string[];
  /** Records put in the Not Mapped callout. */
  held: string[];
  /** Estimates ticked, and those whose callouts are open. */
  fixes: string[];
  openFixes: string[];
  openPoints: string[];
  hiddenRadii: string[];
  /** Ratings of other sources' points shown; a map saved without them shows every rating. */
  ratingsOn?: string[];
  /** How the records were drawn, and the cells picked of mapped records; older maps have neither. */
  handovers?: Handovers;
  cellPicks?: Record<string, number[]>;
  /** The circle of an area search open when the map was saved. */
  areaCircle?: AreaCircleShape;
}

export const defaultViewState = (): ViewState => ({
  mapped: [],
  kinds: [...DEFAULT_KINDS],
  showIms: false,
  from: "",
  to: "",
  calloutOffsets: {},
  openSites: [],
  held: [],
  fixes: [],
  openFixes: [],
  openPoints: [],
  hiddenRadii: [],
});

export function savedMapOf(name: string, view: { center: [number, number]; zoom: number }, state: ViewState, savedAt = new Date().toISOString()): SavedCellularMap {
  return { id: newViewId(), name, savedAt, center: view.center, zoom: view.zoom, ...state };
}

export function perspectiveOf(name: string, view: { center: [number, number]; zoom: number }, savedAt = new Date().toISOString()): Perspective {
  return { id: newViewId(), name, savedAt, center: view.center, zoom: view.zoom };
}

const texts = (value: unknown): string[] | undefined => (Array.isArray(value) && value.every((v) => typeof v === "string") ? (value as string[]) : undefined);
const text = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);

function offsets(value: unknown): Record<string, CalloutOffset> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
  const out: Record<string, CalloutOffset> = {};
  for (const [key, offset] of Object.entries(value)) {
    const { x, y } = (offset ?? {}) as Record<string, unknown>;
    if (typeof x === "number" && typeof y === "number" && Number.isFinite(x) && Number.isFinite(y)) out[key] = { x, y };
  }
  return out;
}

function picksOf(value: unknown): Record<string, number[]> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
  const out: Record<string, number[]> = {};
  for (const [key, picks] of Object.entries(value)) if (Array.isArray(picks) && picks.length > 0 && picks.every((n) => Number.isInteger(n) && n >= 0)) out[key] = picks;
  return out;
}

function areaCircleOf(value: unknown): AreaCircleShape | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const { latitude, longitude, radius, unit, labelAt, searched } = value as Record<string, unknown>;
  const finite = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n);
  if (!finite(latitude) || !finite(longitude) || !finite(radius) || radius <= 0) return undefined;
  const label = Array.isArray(labelAt) && labelAt.length === 2 && labelAt.every(finite) ? { labelAt: [labelAt[0], labelAt[1]] as [number, number] } : {};
  return { latitude, longitude, radius, unit: unit === "ft" || unit === "m" ? unit : "mi", ...label, ...(typeof searched === "string" ? { searched } : {}) };
}

/** The window state a saved map holds; a member that is missing or unreadable takes its default. */
export function viewStateOf(saved: SavedCellularMap): ViewState {
  const defaults = defaultViewState();
  const areaCircle = areaCircleOf(saved.areaCircle);
  return {
    ...(areaCircle ? { areaCircle } : {}),
    mapped: texts(saved.mapped) ?? defaults.mapped,
    kinds: texts(saved.kinds) ?? defaults.kinds,
    showIms: typeof saved.showIms === "boolean" ? saved.showIms : defaults.showIms,
    from: text(saved.from) ?? defaults.from,
    to: text(saved.to) ?? defaults.to,
    calloutOffsets: offsets(saved.calloutOffsets),
    openSites: texts(saved.openSites) ?? defaults.openSites,
    held: texts(saved.held) ?? defaults.held,
    fixes: texts(saved.fixes) ?? defaults.fixes,
    openFixes: texts(saved.openFixes) ?? defaults.openFixes,
    openPoints: texts(saved.openPoints) ?? defaults.openPoints,
    hiddenRadii: texts(saved.hiddenRadii) ?? defaults.hiddenRadii,
    ratingsOn: texts(saved.ratingsOn),
    handovers: saved.handovers === "start" || saved.handovers === "all" ? saved.handovers : undefined,
    cellPicks: picksOf(saved.cellPicks),
  };
}
