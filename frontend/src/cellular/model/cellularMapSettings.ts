// What the cellular map keeps per case (one JSON object in the case store,
// written on every change) and what it keeps on this computer. A stored object
// is merged over the defaults, so a case saved by an older version opens with
// every member it never had.
import { CELLULAR_MAP_KEY } from "../../maps/savedMaps";
import { caseStore } from "../../storage/caseStore";
import { readSetting, writeSetting } from "../../storage/settings";
import { DEFAULT_ARM_METRES, DEFAULT_INSET, type SectorOverride } from "./cellGeometry";

export { CELLULAR_MAP_KEY };

export const CALLOUT_COLUMN_IDS = ["time", "handover", "target", "type", "direction", "other", "duration", "distance", "azimuth", "cell"] as const;
export type CalloutColumn = (typeof CALLOUT_COLUMN_IDS)[number];
export const DEFAULT_CALLOUT_COLUMNS: readonly CalloutColumn[] = ["time", "direction", "type", "other", "duration", "azimuth", "distance"];
/** The columns an older version started with; a case that still has them moves to the current default. */
const FORMER_DEFAULT_COLUMNS: readonly CalloutColumn[] = ["time", "type", "other", "duration", "azimuth", "distance"];

export const COLUMNS_VERSION = 2;
export const INSET_VERSION = 2;

export interface SavedCellularMap {
  id: string;
  name: string;
  savedAt: string;
  center: [number, number];
  zoom: number;
  [member: string]: unknown;
}

export interface Perspective {
  id: string;
  name: string;
  savedAt: string;
  center: [number, number];
  zoom: number;
}

export interface CellularMapSettings {
  colors: Record<string, string>;
  overrides: Record<string, SectorOverride>;
  armMetres: number;
  inset: number;
  phoneSteps: boolean;
  columns: CalloutColumn[];
  durationStyle: "mmss" | "seconds";
  numberSize: number;
  numberColor?: string;
  views: SavedCellularMap[];
  perspectives: Perspective[];
  names: Record<string, string>;
  nameColors: Record<string, string>;
  showNames: boolean;
  nameInLegend: boolean;
  legendNameOnly: string[];
  siteColors: Record<string, string>;
  siteCarriers: string[];
  heatMode: string;
  precisionColors: Record<string, string>;
  otherSources: string[];
  hiddenPlaces: string[];
  ta0Acknowledged: boolean;
  insetVersion: number;
  columnsVersion: number;
  /** Members of older versions, read once: the next change writes them away. */
  showCellSites?: boolean;
  allCarrierSites?: boolean;
  /** Members this version does not read (of the callouts, lists, associates...) are kept as they were. */
  [member: string]: unknown;
}

export const defaultCellularMapSettings = (): CellularMapSettings => ({
  colors: {},
  overrides: {},
  armMetres: DEFAULT_ARM_METRES,
  inset: DEFAULT_INSET,
  phoneSteps: true,
  columns: [...DEFAULT_CALLOUT_COLUMNS],
  durationStyle: "mmss",
  numberSize: 22,
  views: [],
  perspectives: [],
  names: {},
  nameColors: {},
  showNames: true,
  nameInLegend: true,
  legendNameOnly: [],
  siteColors: {},
  siteCarriers: [],
  heatMode: "towers",
  precisionColors: {},
  otherSources: [],
  hiddenPlaces: [],
  ta0Acknowledged: false,
  insetVersion: INSET_VERSION,
  columnsVersion: COLUMNS_VERSION,
});

/** The machine-wide callout columns, or undefined when none are kept or one of them is unknown. */
export const CALLOUT_COLUMNS_SETTING = "zarvo.cellular-callout-columns.v1";

export function readMachineColumns(text: string | null): CalloutColumn[] | undefined {
  if (text === null) return undefined;
  try {
    const value: unknown = JSON.parse(text);
    if (!Array.isArray(value) || value.length === 0) return undefined;
    return value.every((id) => (CALLOUT_COLUMN_IDS as readonly unknown[]).includes(id)) ? (value as CalloutColumn[]) : undefined;
  } catch {
    return undefined;
  }
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);
const sameList = (a: readonly unknown[], b: readonly unknown[]) => a.length === b.length && a.every((x, i) => x === b[i]);

/**
 * The stored object over the defaults, with the migrations of older versions:
 * columns left at the former default take the current one, the columns chosen
 * on this computer win, and an inset stored before the current inset rule is
 * reset. The version members then read current.
 */
export function mergeCellularMapSettings(stored: unknown, machineColumns?: readonly CalloutColumn[]): CellularMapSettings {
  const defaults = defaultCellularMapSettings();
  if (!isObject(stored)) return machineColumns ? { ...defaults, columns: [...machineColumns] } : defaults;
  const merged: CellularMapSettings = { ...defaults, ...stored } as CellularMapSettings;
  if (!Array.isArray(merged.columns)) merged.columns = [...defaults.columns];
  if (stored.columnsVersion !== COLUMNS_VERSION && sameList(merged.columns, FORMER_DEFAULT_COLUMNS)) merged.columns = [...DEFAULT_CALLOUT_COLUMNS];
  if (machineColumns) merged.columns = [...machineColumns];
  if (stored.insetVersion !== INSET_VERSION) merged.inset = DEFAULT_INSET;
  merged.columnsVersion = COLUMNS_VERSION;
  merged.insetVersion = INSET_VERSION;
  return merged;
}

export function readCellularMapSettings(): CellularMapSettings {
  let stored: unknown;
  const text = caseStore.get(CELLULAR_MAP_KEY);
  if (text !== null) {
    try {
      stored = JSON.parse(text);
    } catch {
      stored = undefined;
    }
  }
  return mergeCellularMapSettings(stored, readMachineColumns(readSetting(CALLOUT_COLUMNS_SETTING)));
}

/** Writes the settings with the older members cleared; a failed write leaves the window working with its state. */
export function writeCellularMapSettings(settings: CellularMapSettings): void {
  const { showCellSites: _shown, allCarrierSites: _all, ...kept } = settings;
  try {
    caseStore.set(CELLULAR_MAP_KEY, JSON.stringify(kept));
  } catch {
    // The window keeps its state; the next change tries again.
  }
}

/** The kinds of callout connector put away: "cellular", "associates" or a source's provider. */
export function hiddenConnectorKinds(settings: CellularMapSettings): string[] {
  const stored = settings.hiddenConnectors;
  return Array.isArray(stored) ? stored.filter((kind): kind is string => typeof kind === "string") : [];
}

/** The kinds put away once one kind is shown or put away; the others stay as they were. */
export function withConnectorsShown(settings: CellularMapSettings, kind: string, shown: boolean): string[] {
  const others = hiddenConnectorKinds(settings).filter((k) => k !== kind);
  return shown ? others : [...others, kind];
}

/** A colour map with one key's colour set, or cleared when none is given. */
export function withKeyColor(colors: Readonly<Record<string, string>>, key: string, color: string | undefined): Record<string, string> {
  const { [key]: _old, ...rest } = colors;
  return color ? { ...rest, [key]: color } : rest;
}

/** Machine-wide settings of the cellular map. */
export const machineKeys = {
  handovers: "zarvo.cellular-handovers.v1",
  sitesAuto: "zarvo.cellular-sites-auto.v1",
  sideOpen: "zarvo.cellular-side-open.v1",
  tableHeight: "zarvo.cellular-table-height.v1",
  header: "zarvo.cellular-map-header.v1",
  calloutColumns: CALLOUT_COLUMNS_SETTING,
  playback: "zarvo.cellular-playback.v1",
  recordExport: "zarvo.cellular-record-export.v1",
  areaSearch: "zarvo.cellular-area-search.v1",
  areaPanelSpot: "zarvo.cellular-area-panel-spot.v1",
  developmentNotice: "zarvo.cellular-development-notice.v1",
} as const;

export const developmentNoticeDismissed = (): boolean => readSetting(machineKeys.developmentNotice) === "dismissed";
export const dismissDevelopmentNotice = (): void => writeSetting(machineKeys.developmentNotice, "dismissed");
