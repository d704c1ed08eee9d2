// The callouts' choices as the case keeps them in the cellular map's settings:
// map-wide ones, and per callout (keyed by site key or "not-mapped") the view,
// the columns its lines flow into, its toll note and its sizes. A member of
// the wrong shape reads as its default.
import { readCalloutFontDefault } from "../../../maps/mapSettings";
import { writeSetting } from "../../../storage/settings";
import { isFiniteNumber } from "../../model/cellularBase";
import { CALLOUT_COLUMNS_SETTING, DEFAULT_CALLOUT_COLUMNS, type CalloutColumn, type CellularMapSettings } from "../../model/cellularMapSettings";
import { isCalloutColumn, type CalloutView } from "./calloutLines";

export const NOT_MAPPED_KEY = "not-mapped";
export const FONT_SMALLEST = 8;
export const FONT_LARGEST = 32;
export const NUMBER_SMALLEST = 16;
export const NUMBER_LARGEST = 56;
export const NUMBER_STANDARD = 22;

export interface CalloutSettings {
  columns: CalloutColumn[];
  durationStyle: "mmss" | "seconds";
  fontSize: number;
  numberSize: number;
  showSiteName: boolean;
  names: boolean;
  separator: "," | ";";
  views: Record<string, CalloutView>;
  lineColumns: Record<string, number>;
  tollNotes: Record<string, boolean>;
  fontSizes: Record<string, number>;
  heights: Record<string, number>;
  widths: Record<string, number>;
}

const recordOf = <T>(value: unknown, keep: (v: unknown) => v is T): Record<string, T> => {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
  return Object.fromEntries(Object.entries(value).filter((entry): entry is [string, T] => keep(entry[1])));
};
const within =
  (least: number, most: number) =>
  (v: unknown): v is number =>
    isFiniteNumber(v) && v >= least && v <= most;
const isView = (v: unknown): v is CalloutView => v === 1 || v === 2 || v === 3;
const isBoolean = (v: unknown): v is boolean => typeof v === "boolean";

export function calloutSettingsOf(settings: CellularMapSettings): CalloutSettings {
  const columns = Array.isArray(settings.columns) ? settings.columns.filter(isCalloutColumn) : [];
  return {
    columns: columns.length > 0 ? columns : [...DEFAULT_CALLOUT_COLUMNS],
    durationStyle: settings.durationStyle === "seconds" ? "seconds" : "mmss",
    fontSize: within(FONT_SMALLEST, FONT_LARGEST)(settings.calloutFontSize) ? settings.calloutFontSize : readCalloutFontDefault(),
    numberSize: within(NUMBER_SMALLEST, NUMBER_LARGEST)(settings.numberSize) ? settings.numberSize : NUMBER_STANDARD,
    showSiteName: settings.showSiteName === true,
    names: isBoolean(settings.calloutNames) ? settings.calloutNames : settings.showNames !== false,
    separator: settings.calloutSeparator === ";" ? ";" : ",",
    views: recordOf(settings.calloutViews, isView),
    lineColumns: recordOf(settings.calloutLineColumns, within(1, 6)),
    tollNotes: recordOf(settings.calloutTollNotes, isBoolean),
    fontSizes: recordOf(settings.calloutFontSizes, within(FONT_SMALLEST, FONT_LARGEST)),
    heights: recordOf(settings.calloutHeights, within(1, 100_000)),
    widths: recordOf(settings.calloutWidths, within(1, 100_000)),
  };
}

/** The columns chosen from the menu go for every case on this computer; none stored means the default again. */
export function saveMachineColumns(columns: readonly CalloutColumn[] | null): void {
  writeSetting(CALLOUT_COLUMNS_SETTING, columns ? JSON.stringify(columns) : null);
}

/** The column list with one column moved up (-1) or down (+1). */
export function movedColumn(columns: readonly CalloutColumn[], column: CalloutColumn, by: -1 | 1): CalloutColumn[] {
  const from = columns.indexOf(column);
  const to = from + by;
  if (from < 0 || to < 0 || to >= columns.length) return [...columns];
  const next = [...columns];
  [next[from], next[to]] = [next[to], next[from]];
  return next;
}

/** The list without the column, unless it is the last one shown. */
export const withoutColumn = (columns: readonly CalloutColumn[], column: CalloutColumn): CalloutColumn[] =>
  columns.length <= 1 ? [...columns] : columns.filter((c) => c !== column);
