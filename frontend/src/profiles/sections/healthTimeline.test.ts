// @vitest-environment node
import { describe, expect, it } from "vitest";
import { axisMaximum, barPath, barShapes, labelEvery, levelBars, offeredMeasures, placeHealthRows, PLOT } from "./healthTimeline";

describe("the health timeline", () => {
  it.each([
    [0, 1],
    [0.3, 0.5],
    [1, 1],
    [1.01, 2],
    [2, 2],
    [2.1, 2.5],
    [2.6, 5],
    [5.5, 10],
    [999, 1000],
    [1000, 1000],
    [1001, 2000],
    [21_000, 25_000],
    [430_000, 500_000],
  ])("the axis maximum for a largest bar of %s is %s", (largest, maximum) => {
    expect(axisMaximum(largest)).toBe(maximum);
  });

  const rows = [
    { time: "2024-04-01T02:30:00Z", steps: 1200, flights: 0 },
    { time: "2024-02-10T12:00:00Z", steps: 300, energy_kilocalories: 12.25 },
    { time: "not a time", steps: 99 },
  ];

  it("places a record at 02:30 UTC on 1 April on 1 April in UTC and on 31 March in Eastern", () => {
    const utc = levelBars(placeHealthRows(rows, "UTC"), "steps", { kind: "month", year: 2024, month: 4 });
    expect(utc[0]).toMatchObject({ title: "April 1, 2024", value: 1200 });
    const eastern = placeHealthRows(rows, "America/New_York");
    const march = levelBars(eastern, "steps", { kind: "month", year: 2024, month: 3 });
    expect(march).toHaveLength(31);
    expect(march[30]).toMatchObject({ label: "31", title: "March 31, 2024", value: 1200, drill: { kind: "day", year: 2024, month: 3, day: 31 } });
    const hours = levelBars(eastern, "steps", { kind: "day", year: 2024, month: 3, day: 31 });
    expect(hours.map((bar) => bar.label).slice(0, 2)).toEqual(["12 AM", "1 AM"]);
    expect(hours[22]).toMatchObject({ label: "10 PM", title: "March 31, 2024, 10 PM", value: 1200 });
    expect(hours[22].drill).toBeUndefined();
  });

  it("draws every month from the first to the last with data, an empty one as 0", () => {
    const months = levelBars(placeHealthRows(rows, "UTC"), "steps", { kind: "months" });
    expect(months.map((bar) => [bar.label, bar.title, bar.value])).toEqual([
      ["Feb 2024", "February 2024", 300],
      ["Mar 2024", "March 2024", 0],
      ["Apr 2024", "April 2024", 1200],
    ]);
    // A zone the platform does not know places the records in UTC.
    expect(levelBars(placeHealthRows(rows, "Not/AZone"), "steps", { kind: "months" })).toEqual(months);
  });

  it("offers the measures that have a value, in their order", () => {
    expect(offeredMeasures(placeHealthRows(rows, "UTC"))).toEqual(["steps", "energy_kilocalories"]);
    expect(offeredMeasures(placeHealthRows([{ time: "2024-01-01T00:00:00Z", steps: 0 }], "UTC"))).toEqual([]);
  });

  it("fits the bars to their slots, at least 1 px wide and high, with rounded tops", () => {
    const inner = PLOT.width - PLOT.left - PLOT.right;
    const [big, empty, tiny] = barShapes(
      [
        { label: "a", title: "a", value: 100 },
        { label: "b", title: "b", value: 0 },
        { label: "c", title: "c", value: 0.01 },
      ],
      100,
    );
    expect(big).toMatchObject({ width: inner / 3 - 2, height: PLOT.height - PLOT.top - PLOT.bottom, y: PLOT.top, radius: 4 });
    expect(empty.height).toBe(0);
    expect(tiny).toMatchObject({ height: 1, radius: 1 });
    const thin = barShapes(
      Array.from({ length: 900 }, () => ({ label: "", title: "", value: 1 })),
      1,
    )[0];
    expect(thin.width).toBe(1);
    expect(barPath(big)).toMatch(/^M.*Q.*Q.*Z$/);
    expect([labelEvery(3), labelEvery(12), labelEvery(13), labelEvery(31)]).toEqual([1, 1, 2, 3]);
  });
});
