import { caseStore } from "../storage/caseStore";
import {
  coordText,
  displayName,
  inkOn,
  moveToFolder,
  newPlace,
  parseLatLng,
  placemarkerSvg,
  placeFrom,
  readFolders,
  readPlaces,
  readSizeDefaults,
  TDAS_FOLDER,
  writePlaces,
  writeSizeDefaults,
  PLACES_KEY,
} from "./places";

beforeEach(() => localStorage.clear());

describe("the name a place is shown by", () => {
  it.each([
    [{ label: "12 Oak St", address: "12 Oak Street, Springfield" }, "12 Oak Street, Springfield", null],
    [{ label: "Home", address: "12 Oak Street" }, "Home", "12 Oak Street"],
    [{ label: "12 Oak St", address: "12 Oak St" }, "12 Oak St", null],
    [{ label: "12 Elm St", address: "12 Oak Street" }, "12 Elm St", "12 Oak Street"],
    [{ name: "Walmart", label: "12 Oak St", address: "12 Oak Street" }, "Walmart", "12 Oak St"],
    [{ label: "", address: "9 Pine Rd" }, "9 Pine Rd", null],
    [{ label: "" }, "Place", null],
  ])("%j shows %j over %j", (place, name, second) => {
    expect(displayName(place)).toEqual({ name, second });
  });
});

describe("a latitude and longitude pasted as one text", () => {
  it.each([
    ["33.1 S, 18.4 E", { latitude: -33.1, longitude: 18.4 }],
    ["(38.8977, -77.0365)", { latitude: 38.8977, longitude: -77.0365 }],
    ["38.8977°N; 77.0365°W", { latitude: 38.8977, longitude: -77.0365 }],
    ["38.8977 -77.0365", { latitude: 38.8977, longitude: -77.0365 }],
    ["91, 10", null],
    ["10, 181", null],
    ["12 Oak Street", null],
    ["38.8977 E, 77 N", null],
  ])("%j reads as %j", (text, pair) => {
    expect(parseLatLng(text)).toEqual(pair);
  });

  it("shows at most 6 decimals without trailing zeros", () => {
    expect([coordText(-33.1), coordText(38.89771234), coordText(18)]).toEqual(["-33.1", "38.897712", "18"]);
  });
});

describe("stored places and folders", () => {
  it("drops entries without an id or a valid position, and clamps what it keeps", () => {
    caseStore.set(
      PLACES_KEY,
      JSON.stringify([
        { latitude: 1, longitude: 2 },
        { id: "far", latitude: 1, longitude: 181 },
        { id: "ok", latitude: 1, longitude: 2, icon: "kite", color: "blue", size: 500, letterSize: "big", name: "  ", letters: "ABCDEF", connector: false },
      ]),
    );
    expect(readPlaces()).toEqual([
      {
        id: "ok",
        latitude: 1,
        longitude: 2,
        label: "",
        connector: false,
        icon: "bubble",
        color: "#e11d2e",
        letters: "ABCD",
        letterFont: "sans",
        letterSize: 18,
        size: 96,
        labelSize: 13,
      },
    ]);
    caseStore.set(PLACES_KEY, "not json");
    expect(readPlaces()).toEqual([]);
  });

  it("moves places into a folder, adding the folder once, and removes the list's key when it empties", () => {
    const a = newPlace(1, 2);
    const b = newPlace(3, 4);
    writePlaces([a, b]);
    moveToFolder([a.id], TDAS_FOLDER);
    moveToFolder([b.id], TDAS_FOLDER);
    expect(readFolders()).toEqual([{ id: "folder-tdas-locations", name: "TD/AS Locations", open: true }]);
    expect(readPlaces().map((p) => p.folder)).toEqual(["folder-tdas-locations", "folder-tdas-locations"]);
    writePlaces([]);
    expect(caseStore.get(PLACES_KEY)).toBeNull();
  });

  it("starts new places at the stored size defaults, clamped", () => {
    writeSizeDefaults({ letterSize: 40, size: 60, labelSize: 10 });
    expect(readSizeDefaults()).toEqual({ letterSize: 30, size: 60, labelSize: 10 });
    expect(newPlace(0, 0)).toMatchObject({ letterSize: 30, size: 60, labelSize: 10, icon: "bubble", connector: true, label: "" });
    writeSizeDefaults(null);
    expect(newPlace(0, 0)).toMatchObject({ letterSize: 18, size: 44, labelSize: 13 });
  });
});

describe("placemarkers", () => {
  it("writes letters as text, and only on shapes that carry them", () => {
    const place = placeFrom({ id: "p", latitude: 0, longitude: 0, letters: "<b>", icon: "pin" })!;
    const svg = placemarkerSvg(place, 44);
    expect(svg).toContain(">&lt;b&gt;</text>");
    expect(svg).not.toContain("<b>");
    expect(placemarkerSvg({ ...place, icon: "star" }, 44)).not.toContain("<text");
    const parsed = new DOMParser().parseFromString(svg, "image/svg+xml");
    expect(parsed.querySelector("text")?.textContent).toBe("<b>");
  });

  it("puts only a colour and numbers into the markup, whatever it is handed", () => {
    const svg = placemarkerSvg({ icon: "kite" as never, color: '"/><script>x</script>', letters: "", letterFont: "fancy" as never, letterSize: NaN }, '44"' as never);
    expect(svg).not.toContain("<script");
    expect(svg).toContain('fill="#e11d2e"');
    expect(svg).toContain('width="44"');
  });

  it.each([
    ["#ffffff", "#0f172a"],
    ["#facc15", "#0f172a"],
    ["#e11d2e", "#ffffff"],
    ["#0f172a", "#ffffff"],
  ])("outlines %s in %s", (color, ink) => {
    expect(inkOn(color)).toBe(ink);
  });
});
