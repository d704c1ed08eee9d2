// Maps kept with the case: named case maps with their view and drawings, the
// saved maps of a profile's location tools, and the list the sidebar shows.
import { caseStore } from "../storage/caseStore";
import { copyDrawings, newId, writeDrawings, type LatLngTuple } from "./drawing/drawings";
import type { HeaderOverrides } from "./MapHeader";

export const CASE_MAPS_KEY = "zarvodesk.saved-maps.v1";
export const CELLULAR_MAP_KEY = "zarvodesk.cellular-map.v1";
export const profileMapsKey = (profileKey: string) => `zarvodesk.profile-maps.v1:${profileKey}`;
export const OPEN_PROFILE_MAP = "zarvo:open-profile-map";

/** The drawing set of the case map that has not been saved yet. */
export const UNSAVED_MAP_DRAWINGS = "map";
export const caseMapDrawings = (id: string) => `saved-${id}`;
export const profileMapDrawings = (id: string) => `profile-map-${id}`;

export interface CaseMap {
  id: string;
  name: string;
  savedAt: string;
  center: LatLngTuple;
  zoom: number;
}

export interface MapView {
  center: LatLngTuple;
  zoom: number;
  header?: HeaderOverrides;
  drawingsKind?: string;
}

export interface ProfileMap {
  id: string;
  name: string;
  savedAt: string;
  tool: "locations" | "onstar-trips";
  view: MapView;
  state: unknown;
}

export interface MapsListEntry {
  kind: "map" | "cellular" | "profile";
  id: string;
  name: string;
  savedAt: string;
  profileKey?: string;
  tool?: string;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function centerFrom(v: unknown): LatLngTuple | null {
  if (!Array.isArray(v) || v.length < 2) return null;
  const [lat, lon] = v;
  return typeof lat === "number" && typeof lon === "number" && Math.abs(lat) <= 90 && Math.abs(lon) <= 540 ? [lat, lon] : null;
}

function readJson(key: string): unknown {
  const text = caseStore.get(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function writeList(key: string, list: readonly unknown[]) {
  if (list.length === 0) caseStore.remove(key);
  else caseStore.set(key, JSON.stringify(list));
}

const now = () => new Date().toISOString();
const text = (v: unknown, fallback: string) => (typeof v === "string" && v !== "" ? v : fallback);

// ---- case maps

export function readCaseMaps(): CaseMap[] {
  const list = readJson(CASE_MAPS_KEY);
  if (!Array.isArray(list)) return [];
  const out: CaseMap[] = [];
  for (const v of list) {
    if (!isObject(v) || typeof v.id !== "string" || v.id === "") continue;
    const center = centerFrom(v.center);
    if (!center || typeof v.zoom !== "number" || !Number.isFinite(v.zoom)) continue;
    out.push({ id: v.id, name: text(v.name, "Map"), savedAt: text(v.savedAt, ""), center, zoom: v.zoom });
  }
  return out;
}

const writeCaseMaps = (maps: readonly CaseMap[]) => writeList(CASE_MAPS_KEY, maps);

export function createCaseMap(name: string, center: LatLngTuple, zoom: number, sourceDrawings: string): CaseMap {
  const map: CaseMap = { id: newId("map"), name, savedAt: now(), center, zoom };
  writeCaseMaps([...readCaseMaps(), map]);
  copyDrawings(sourceDrawings, caseMapDrawings(map.id));
  return map;
}

export function replaceCaseMap(id: string, name: string, center: LatLngTuple, zoom: number, sourceDrawings: string): CaseMap {
  const map: CaseMap = { id, name, savedAt: now(), center, zoom };
  writeCaseMaps(readCaseMaps().map((m) => (m.id === id ? map : m)));
  copyDrawings(sourceDrawings, caseMapDrawings(id));
  return map;
}

export function updateCaseMap(id: string, changes: Partial<Omit<CaseMap, "id">>): CaseMap | null {
  let updated: CaseMap | null = null;
  writeCaseMaps(
    readCaseMaps().map((m) => {
      if (m.id !== id) return m;
      updated = { ...m, ...changes, id, savedAt: now() };
      return updated;
    }),
  );
  return updated;
}

export function deleteCaseMap(id: string): void {
  writeCaseMaps(readCaseMaps().filter((m) => m.id !== id));
  writeDrawings(caseMapDrawings(id), []);
}

/** Saves the open map under a name: over the case map of that name (any capitals), else as a new one. */
export function saveCaseMapAs(name: string, center: LatLngTuple, zoom: number, sourceDrawings: string): CaseMap {
  const same = readCaseMaps().find((m) => m.name.trim().toLowerCase() === name.trim().toLowerCase());
  return same ? replaceCaseMap(same.id, name, center, zoom, sourceDrawings) : createCaseMap(name, center, zoom, sourceDrawings);
}

// ---- profile maps

function viewFrom(v: unknown): MapView | null {
  if (!isObject(v)) return null;
  const center = centerFrom(v.center);
  if (!center) return null;
  const view: MapView = { center, zoom: typeof v.zoom === "number" && Number.isFinite(v.zoom) ? v.zoom : 13 };
  if (isObject(v.header) && Object.keys(v.header).length > 0) view.header = v.header as HeaderOverrides;
  if (typeof v.drawingsKind === "string") view.drawingsKind = v.drawingsKind;
  return view;
}

export function readProfileMaps(profileKey: string): ProfileMap[] {
  const list = readJson(profileMapsKey(profileKey));
  if (!Array.isArray(list)) return [];
  const out: ProfileMap[] = [];
  for (const v of list) {
    if (!isObject(v) || typeof v.id !== "string" || typeof v.tool !== "string") continue;
    const view = viewFrom(v.view);
    if (!view) continue;
    out.push({
      id: v.id,
      name: text(v.name, "Map"),
      savedAt: text(v.savedAt, ""),
      tool: v.tool as ProfileMap["tool"],
      view,
      state: v.state,
    });
  }
  return out;
}

const writeProfileMaps = (profileKey: string, maps: readonly ProfileMap[]) => writeList(profileMapsKey(profileKey), maps);

const cleanView = (view: MapView): MapView => {
  const out: MapView = { center: view.center, zoom: view.zoom };
  if (view.header && Object.keys(view.header).length > 0) out.header = view.header;
  return out;
};

export function createProfileMap(profileKey: string, tool: ProfileMap["tool"], name: string, view: MapView, state: unknown): ProfileMap {
  const map: ProfileMap = { id: newId("pmap"), name, savedAt: now(), tool, view: cleanView(view), state };
  writeProfileMaps(profileKey, [...readProfileMaps(profileKey), map]);
  if (view.drawingsKind) copyDrawings(view.drawingsKind, profileMapDrawings(map.id));
  return map;
}

export function replaceProfileMap(profileKey: string, id: string, name: string, view: MapView, state: unknown): ProfileMap | null {
  let replaced: ProfileMap | null = null;
  writeProfileMaps(
    profileKey,
    readProfileMaps(profileKey).map((m) => {
      if (m.id !== id) return m;
      replaced = { ...m, name, savedAt: now(), view: cleanView(view), state };
      return replaced;
    }),
  );
  if (replaced && view.drawingsKind) copyDrawings(view.drawingsKind, profileMapDrawings(id));
  return replaced;
}

export function updateProfileMap(profileKey: string, id: string, view: MapView, state: unknown): void {
  writeProfileMaps(
    profileKey,
    readProfileMaps(profileKey).map((m) => (m.id === id ? { ...m, view: cleanView(view), state, savedAt: now() } : m)),
  );
}

export function renameProfileMap(profileKey: string, id: string, name: string): void {
  const trimmed = name.trim();
  if (!trimmed) return;
  writeProfileMaps(
    profileKey,
    readProfileMaps(profileKey).map((m) => (m.id === id ? { ...m, name: trimmed } : m)),
  );
}

export function deleteProfileMap(profileKey: string, id: string): void {
  writeProfileMaps(
    profileKey,
    readProfileMaps(profileKey).filter((m) => m.id !== id),
  );
  writeDrawings(profileMapDrawings(id), []);
}

// ---- opening a profile map in its profile's section

export interface ProfileMapRequest {
  profileKey: string;
  mapId: string;
  tool: string;
}

let pending: ProfileMapRequest | null = null;

export function openProfileMap(request: ProfileMapRequest): void {
  pending = request;
  window.dispatchEvent(new CustomEvent(OPEN_PROFILE_MAP, { detail: request }));
}

/** The waiting request for this profile and tool, handed out once. */
export function takeProfileMapRequest(profileKey: string, tool: string): ProfileMapRequest | null {
  if (!pending || pending.profileKey !== profileKey || pending.tool !== tool) return null;
  const request = pending;
  pending = null;
  return request;
}

// ---- the maps list

function cellularViews(): MapsListEntry[] {
  const value = readJson(CELLULAR_MAP_KEY);
  const views = isObject(value) && Array.isArray(value.views) ? value.views : [];
  return views
    .filter((v): v is Record<string, unknown> => isObject(v) && typeof v.id === "string" && v.id !== "")
    .map((v) => ({ kind: "cellular" as const, id: v.id as string, name: text(v.name, "Cellular map"), savedAt: text(v.savedAt, "") }));
}

/** The case maps and the cellular map's views, oldest first. */
export function caseMapsList(): MapsListEntry[] {
  const maps: MapsListEntry[] = readCaseMaps().map((m) => ({ kind: "map", id: m.id, name: m.name, savedAt: m.savedAt }));
  return [...maps, ...cellularViews()].sort((a, b) => (a.savedAt < b.savedAt ? -1 : a.savedAt > b.savedAt ? 1 : 0));
}

export const profileMapsList = (profileKey: string): MapsListEntry[] =>
  readProfileMaps(profileKey).map((m) => ({ kind: "profile", id: m.id, name: m.name, savedAt: m.savedAt, profileKey, tool: m.tool }));

export function renameListEntry(entry: MapsListEntry, name: string): void {
  const trimmed = name.trim();
  if (!trimmed) return;
  if (entry.kind === "map") updateCaseMap(entry.id, { name: trimmed });
  else if (entry.kind === "profile" && entry.profileKey) renameProfileMap(entry.profileKey, entry.id, trimmed);
  else if (entry.kind === "cellular") {
    const value = readJson(CELLULAR_MAP_KEY);
    if (!isObject(value) || !Array.isArray(value.views)) return;
    const views = value.views.map((v) => (isObject(v) && v.id === entry.id ? { ...v, name: trimmed } : v));
    caseStore.set(CELLULAR_MAP_KEY, JSON.stringify({ ...value, views }));
  }
}

export function deleteListEntry(entry: MapsListEntry): void {
  if (entry.kind === "map") deleteCaseMap(entry.id);
  else if (entry.kind === "profile" && entry.profileKey) deleteProfileMap(entry.profileKey, entry.id);
  else if (entry.kind === "cellular") {
    const value = readJson(CELLULAR_MAP_KEY);
    if (!isObject(value) || !Array.isArray(value.views)) return;
    caseStore.set(CELLULAR_MAP_KEY, JSON.stringify({ ...value, views: value.views.filter((v) => !(isObject(v) && v.id === entry.id)) }));
  }
}
