import { describe, expect, it } from "vitest";
import { calloutLines, kindChoices, timeSpan, type LocationMapPoint } from "./LocationMapWindow";
import { orderedSources, sourceName } from "./locationTravel";

const point = (over: Partial<LocationMapPoint> = {}): LocationMapPoint => ({
  key: "k|0",
  latitude: 40.1234567,
  longitude: -75.5,
  time: 0,
  timeText: "Jan 1, 2024 at 00:00:00 UTC",
  record: { label: "Photo: IMG_1.jpg", radiusMeters: 12, sourceType: "GPS", sourceDb: "/a/b/Cache.sqlite", sourceTable: "ZLOC" },
  ...over,
});

describe("location callouts", () => {
  it("shows only the rows chosen, in their order, with the speed since the previous point", () => {
    const p = point({ dataSet: "photos" });
    const all = { radius: true, source: true, database: true, file: true, speed: true, coordinates: true };
    expect(calloutLines(p, all, { radiusUnit: "feet", speedUnits: "metric" }, 1)).toEqual([
      "Radius: 39 feet",
      "Source: GPS",
      "DB: Cache.sqlite > ZLOC",
      "File: IMG_1.jpg",
      "Speed: 3.6 km/h since previous",
      "40.123457, -75.500000",
    ]);
    expect(calloutLines(p, kindChoices("locations", {}, {}), {}, 1)).toEqual([]);
  });

  it("shows the first field found of reminders and calendar events unless others are chosen", () => {
    const p = point({
      dataSet: "calendar",
      fields: [
        { label: "Event", value: "Lunch" },
        { label: "Location", value: "Cafe" },
      ],
    });
    const found = { calendar: ["Event", "Location"] };
    expect(calloutLines(p, kindChoices("calendar", {}, found), {}, undefined)).toEqual(["Event: Lunch"]);
    const chosen = kindChoices("calendar", { fieldDisplay: { calendar: { fields: ["Location"], coordinates: true } } }, found);
    expect(calloutLines(p, chosen, {}, undefined)).toEqual(["Location: Cafe", "40.123457, -75.500000"]);
  });

  it("shows pictures alone by default", () => {
    expect(kindChoices("flock", {}, {})).toEqual({ image: true, camera: false, coordinates: false });
    expect(kindChoices("photos", { photoDisplay: { image: false, camera: true } }, {})).toEqual({ image: false, camera: true, coordinates: false });
  });
});

describe("location sources", () => {
  it.each([
    ["GPS", "GPS"],
    ["wifi", "Wi-Fi"],
    ["CELL", "Cellular"],
    ["", "Not stated"],
    ["UNKNOWN", "Not stated"],
    ["Semantic location", "Not stated"],
    ["VISIT", "VISIT"],
  ])("%j reads as %s", (raw, name) => {
    expect(sourceName(raw)).toBe(name);
  });

  it("lists GPS, Wi-Fi and Cellular first, the others alphabetically, Not stated last", () => {
    expect(orderedSources(["Not stated", "VISIT", "Cellular", "ACTIVITY", "GPS", "Wi-Fi", "GPS"])).toEqual(["GPS", "Wi-Fi", "Cellular", "ACTIVITY", "VISIT", "Not stated"]);
  });
});

describe("the time span of selected reads", () => {
  it("runs from the first time to the last, with the closed labels, or says there are none", () => {
    const points = [point({ key: "b", time: 2, timeText: "B" }), point({ key: "a", time: 1, timeText: "A" }), point({ key: "c", time: null, timeText: "" })];
    expect(timeSpan(points, 0)).toBe("A to B");
    expect(timeSpan(points, 2)).toBe("A to B. 2 labels closed; click a point to bring its label back.");
    expect(timeSpan([point({ time: null })], 0)).toBe("No mapped timestamps");
  });
});
