import { beforeEach, describe, expect, test } from "vitest";
import { caseStore } from "../../storage/caseStore";
import {
  CALLOUT_COLUMNS_SETTING,
  CELLULAR_MAP_KEY,
  DEFAULT_CALLOUT_COLUMNS,
  defaultCellularMapSettings,
  mergeCellularMapSettings,
  readCellularMapSettings,
  readMachineColumns,
  withConnectorsShown,
  withKeyColor,
  writeCellularMapSettings,
} from "./cellularMapSettings";

beforeEach(() => localStorage.clear());

describe("the cellular map's case settings", () => {
  test("a stored object is merged over the defaults and keeps members this version does not read", () => {
    const merged = mergeCellularMapSettings({ colors: { p1: "#111111" }, numberSize: 30, calloutWidths: { s1: 300 }, columnsVersion: 2, insetVersion: 2, inset: 0.4 });
    expect(merged.colors).toEqual({ p1: "#111111" });
    expect(merged.numberSize).toBe(30);
    expect(merged.inset).toBe(0.4);
    expect(merged.calloutWidths).toEqual({ s1: 300 });
    expect(merged.phoneSteps).toBe(true);
    expect(merged.heatMode).toBe("towers");
    expect(merged.views).toEqual([]);
    expect(mergeCellularMapSettings("not an object").columns).toEqual(DEFAULT_CALLOUT_COLUMNS);
  });

  test.each([
    // [stored members, the columns and inset read]
    ["former default columns before the version", { columns: ["time", "type", "other", "duration", "azimuth", "distance"] }, DEFAULT_CALLOUT_COLUMNS, 0.25],
    [
      "former default columns at the version",
      { columns: ["time", "type", "other", "duration", "azimuth", "distance"], columnsVersion: 2 },
      ["time", "type", "other", "duration", "azimuth", "distance"],
      0.25,
    ],
    ["columns of the user's own before the version", { columns: ["time", "cell"] }, ["time", "cell"], 0.25],
    ["an inset stored before the inset version", { inset: 0.6, insetVersion: 1, columnsVersion: 2 }, DEFAULT_CALLOUT_COLUMNS, 0.25],
    ["an inset stored at the inset version", { inset: 0.6, insetVersion: 2, columnsVersion: 2 }, DEFAULT_CALLOUT_COLUMNS, 0.6],
  ])("%s", (_name, stored, columns, inset) => {
    const merged = mergeCellularMapSettings(stored);
    expect(merged.columns).toEqual(columns);
    expect(merged.inset).toBe(inset);
    expect([merged.columnsVersion, merged.insetVersion]).toEqual([2, 2]);
  });

  test("the columns chosen on this computer win over the case's; an unknown id makes them ignored", () => {
    caseStore.set(CALLOUT_COLUMNS_SETTING, JSON.stringify(["cell", "time"]));
    caseStore.set(CELLULAR_MAP_KEY, JSON.stringify({ columns: ["time", "other"], columnsVersion: 2 }));
    expect(readCellularMapSettings().columns).toEqual(["cell", "time"]);
    expect(readMachineColumns(JSON.stringify(["cell", "colour"]))).toBeUndefined();
    expect(readMachineColumns("{")).toBeUndefined();
  });

  test("older members are read once and cleared by the next write", () => {
    caseStore.set(CELLULAR_MAP_KEY, JSON.stringify({ showCellSites: true, allCarrierSites: true, names: { "5550101234": "Al" } }));
    const read = readCellularMapSettings();
    expect(read.allCarrierSites).toBe(true);
    writeCellularMapSettings({ ...read, numberSize: 24 });
    const stored = JSON.parse(caseStore.get(CELLULAR_MAP_KEY) ?? "{}");
    expect(stored).not.toHaveProperty("showCellSites");
    expect(stored).not.toHaveProperty("allCarrierSites");
    expect(stored.names).toEqual({ "5550101234": "Al" });
    expect(stored.numberSize).toBe(24);
  });
});

describe("connectors and colours kept by key", () => {
  test.each([
    ["hiding a source's beside the cellular ones", ["cellular"], "google", false, ["cellular", "google"]],
    ["showing one kind leaves the others hidden", ["cellular", "google", "associates"], "google", true, ["cellular", "associates"]],
    ["hiding a kind already hidden lists it once", ["google"], "google", false, ["google"]],
    ["a stored value that is not a list hides nothing", "cellular", "cellular", true, []],
    ["members that are not names are dropped", ["google", 7, null], "cellular", false, ["google", "cellular"]],
  ])("%s", (_case, stored, kind, shown, next) => {
    const settings = { ...defaultCellularMapSettings(), hiddenConnectors: stored };
    expect(withConnectorsShown(settings, kind, shown)).toEqual(next);
  });

  test("a colour is set or cleared for its key alone", () => {
    const colors = { "att:1": "#111111", "tmo:2": "#222222" };
    expect(withKeyColor(colors, "att:1", "#333333")).toEqual({ "att:1": "#333333", "tmo:2": "#222222" });
    expect(withKeyColor(colors, "att:1", undefined)).toEqual({ "tmo:2": "#222222" });
    expect(withKeyColor(colors, "vzw:3", undefined)).toEqual(colors);
    expect(colors).toEqual({ "att:1": "#111111", "tmo:2": "#222222" });
  });
});
