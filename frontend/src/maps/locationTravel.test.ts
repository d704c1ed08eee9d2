// @vitest-environment node
import { describe, expect, it } from "vitest";
import { EARTH_RADIUS_M } from "./mapPoints";
import { calloutKind, databaseText, durationText, radiusText, speedText, splitAt, stableKey, travelDistanceText, travelLines, travelSummary } from "./locationTravel";

// Metres along a meridian as degrees of latitude.
const north = (meters: number) => (meters / EARTH_RADIUS_M) * (180 / Math.PI);
const HOUR = 3_600_000;

describe("travel summary", () => {
  const a = { key: "a", latitude: 40, longitude: -75, time: 0, radiusMeters: 200 };
  const b = { key: "b", latitude: 40 + north(2000), longitude: -75, time: HOUR, radiusMeters: 100 };

  it("gives the straight line with the radii and the speed range they allow", () => {
    const summary = travelSummary([b, a])!;
    expect(summary.first.key).toBe("a");
    expect(summary.straight).toBeCloseTo(2000, 6);
    expect(summary.radii).toBe(300);
    const lines = Object.fromEntries(travelLines(summary, "metric", (p) => p.key));
    expect(lines["Straight line"]).toBe("2.00 km ± 300 m (radii)");
    expect(lines["Avg. speed"]).toBe("2.0 km/h straight line; 1.7 km/h to 2.3 km/h with the radii; 2.0 km/h along the points");
    expect(lines.Time).toBe("1 h 00 min · 2 points");
    expect(lines.First).toBe("a");
  });

  it("leaves out the radii part when the end points have none", () => {
    const lines = Object.fromEntries(
      travelLines(
        travelSummary([
          { ...a, radiusMeters: undefined },
          { ...b, radiusMeters: 0 },
        ])!,
        "imperial",
        () => "",
      ),
    );
    expect(lines["Straight line"]).toBe("1.24 mi");
    expect(lines["Avg. speed"]).toBe("1.2 mph straight line; 1.2 mph along the points");
  });

  it("sums the legs and gives each leg's speed by the key of its end", () => {
    const c = { key: "c", latitude: 40, longitude: -75, time: 2 * HOUR };
    const same = { key: "d", latitude: 41, longitude: -75, time: 2 * HOUR };
    const summary = travelSummary([a, b, c, same])!;
    expect(summary.along).toBeGreaterThan(4000 + 111_000);
    expect(summary.legs.get("b")).toBeCloseTo(2000 / 3600, 6);
    expect(summary.legs.has("d")).toBe(false);
    expect(summary.points).toBe(4);
  });

  it.each([
    ["one timed point", [a, { ...b, time: null }]],
    ["equal times", [a, { ...b, time: 0 }]],
    ["no points", []],
  ])("is none for %s", (_, points) => {
    expect(travelSummary(points)).toBeNull();
  });
});

describe("texts", () => {
  it.each([
    [999.4, "metric", "999 m"],
    [1000, "metric", "1.00 km"],
    [160, "imperial", "525 ft"],
    [161, "imperial", "0.10 mi"],
    [16093.44, "imperial", "10.00 mi"],
  ] as const)("distance %s m in %s reads %s", (meters, units, text) => {
    expect(travelDistanceText(meters, units)).toBe(text);
  });

  it.each([
    [1, "metric", "3.6 km/h"],
    [1, "imperial", "2.2 mph"],
  ] as const)("speed %s m/s in %s reads %s", (mps, units, text) => {
    expect(speedText(mps, units)).toBe(text);
  });

  it.each([
    [59, "59 s"],
    [60, "1 min 00 s"],
    [3599, "59 min 59 s"],
    [3600 * 26 + 5 * 60, "26 h 05 min"],
  ])("duration %s s reads %s", (seconds, text) => {
    expect(durationText(seconds)).toBe(text);
  });

  it.each([
    [5.25, "meters", "5.3 meters"],
    [150, "meters", "150 meters"],
    [100, "feet", "328 feet"],
    [1609.344, "miles", "1.00 mile"],
    [3218.688, "miles", "2.00 miles"],
    [100, "miles", "0.062 miles (328 ft)"],
  ] as const)("radius %s m in %s reads %s", (meters, unit, text) => {
    expect(radiusText(meters, unit)).toBe(text);
  });

  it("names the database file and table, never a report.xml", () => {
    expect(databaseText("/x/y/Cache.sqlite", "ZRTCLLOCATION")).toBe("Cache.sqlite > ZRTCLLOCATION");
    expect(databaseText("C:\\dump\\report.xml", "t")).toBeUndefined();
    expect(databaseText(undefined, "t")).toBeUndefined();
  });

  it("splits a time at its ' at ' and keeps keys without their list place", () => {
    expect(splitAt("Jan 2, 2024 at 10:00:00 UTC")).toEqual(["Jan 2, 2024", "10:00:00 UTC"]);
    expect(splitAt("No timestamp")).toEqual(["No timestamp"]);
    expect(stableKey("Home|2024-01-01|40|-75|3")).toBe("Home|2024-01-01|40|-75");
  });

  it.each([
    [{ pictureKind: "flock" as const }, "flock"],
    [{ pictureKind: "photo" as const, dataSet: "photos" }, "photos"],
    [{ dataSet: "calendar" }, "calendar"],
    [{ dataSet: "reminders" }, "reminders"],
    [{ dataSet: "photos" }, "locations"],
    [{}, "locations"],
  ])("a point %j has callouts of kind %s", (point, kind) => {
    expect(calloutKind(point)).toBe(kind);
  });
});
