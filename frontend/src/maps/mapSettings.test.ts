import {
  CALLOUT_FONT_DEFAULT_CHANGED,
  defaultCenterFrom,
  fontSizeFrom,
  heatSaturationFrom,
  mapKeys,
  mapServicesFrom,
  mapStyleFrom,
  NEUTRAL_CENTER,
  pictureShapeFrom,
  readCalloutFontDefault,
  readLegendFontDefault,
  writeCalloutFontDefault,
  writeLegendFontDefault,
  DEFAULT_MAP_SERVICES,
} from "./mapSettings";

beforeEach(() => localStorage.clear());

describe("map settings read back", () => {
  it.each([
    ["16:9", "16:9"],
    ["4:3", "4:3"],
    ["full", "full"],
    ["3:2", "full"],
    [null, "full"],
  ])("the picture shape %j reads as %j", (stored, shape) => {
    expect(pictureShapeFrom(stored)).toBe(shape);
  });

  it.each([
    ["streets", "streets"],
    ["satellite", "satellite"],
    ["zarvo", "zarvo"],
    ["Streets", "zarvo"],
    [null, "zarvo"],
  ])("the map style %j reads as %j", (stored, style) => {
    expect(mapStyleFrom(stored)).toBe(style);
  });

  it.each([
    ["0.05", 0.05],
    ["0.5", 0.5],
    ["1", 1],
    ["0.04", 1],
    ["2", 1],
    ["", 1],
    [null, 1],
    ["half", 1],
  ])("the heat saturation %j reads as %d", (stored, value) => {
    expect(heatSaturationFrom(stored)).toBe(value);
  });

  it.each([
    [8, 8],
    ["32", 32],
    [7, null],
    [33, null],
    [12.5, null],
    ["twelve", null],
    ["", null],
  ])("a font size %j reads as %j", (stored, size) => {
    expect(fontSizeFrom(stored)).toBe(size);
  });

  it("service addresses are kept only as http or https addresses", () => {
    expect(mapServicesFrom({ streets: "http://127.0.0.1:9/streets/", imagery: "javascript:alert(1)", vector: 5 })).toEqual({
      streets: "http://127.0.0.1:9/streets",
      imagery: DEFAULT_MAP_SERVICES.imagery,
      vector: DEFAULT_MAP_SERVICES.vector,
    });
    expect(mapServicesFrom("broken")).toEqual(DEFAULT_MAP_SERVICES);
  });

  it.each([
    [
      { latitude: 51.5, longitude: -0.12 },
      { latitude: 51.5, longitude: -0.12 },
    ],
    [{ latitude: 91, longitude: 0 }, NEUTRAL_CENTER],
    [{ latitude: "51", longitude: 0 }, NEUTRAL_CENTER],
    [undefined, NEUTRAL_CENTER],
  ])("the default centre %j reads as %j", (stored, centre) => {
    expect(defaultCenterFrom(stored)).toEqual(centre);
  });
});

describe("font-size defaults", () => {
  it("the callout default is removed at 15 and announced", () => {
    const heard = vi.fn();
    window.addEventListener(CALLOUT_FONT_DEFAULT_CHANGED, heard);
    writeCalloutFontDefault(18);
    expect(localStorage.getItem(mapKeys.calloutFont)).toBe("18");
    expect(readCalloutFontDefault()).toBe(18);
    writeCalloutFontDefault(15);
    expect(localStorage.getItem(mapKeys.calloutFont)).toBeNull();
    expect(heard).toHaveBeenCalledTimes(2);
    window.removeEventListener(CALLOUT_FONT_DEFAULT_CHANGED, heard);
    localStorage.setItem(mapKeys.calloutFont, "99");
    expect(readCalloutFontDefault()).toBe(15);
  });

  it("a legend's own default wins over the older single one, which wins over 12", () => {
    expect(readLegendFontDefault("accounts")).toBe(12);
    localStorage.setItem(mapKeys.legendFontOld, "14");
    expect(readLegendFontDefault("accounts")).toBe(14);
    writeLegendFontDefault("accounts", 20);
    expect(readLegendFontDefault("accounts")).toBe(20);
    expect(readLegendFontDefault("places")).toBe(14);
    writeLegendFontDefault("accounts", null);
    expect(localStorage.getItem(mapKeys.legendFonts)).toBeNull();
    localStorage.setItem(mapKeys.legendFonts, "[1,2]");
    expect(readLegendFontDefault("accounts")).toBe(14);
  });
});
