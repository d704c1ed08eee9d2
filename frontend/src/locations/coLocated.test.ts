// @vitest-environment node
import { describe, expect, it } from "vitest";
import { distanceMeters } from "../maps/mapPoints";
import { coLocatedPoints, distanceApartText, timeApartText, type NearPoint, type TimedPlace } from "./coLocated";

const MINUTE = 60_000;
const T0 = Date.UTC(2024, 2, 1, 12);

const place = (key: string, profileKey: string, latitude: number, longitude: number, time: number | null): TimedPlace => ({
  key,
  profileKey,
  latitude,
  longitude,
  time,
});

/** Every pair measured: sorted by time, each later point taken until the window is exceeded. */
function plainPairs(points: readonly TimedPlace[], windowMinutes: number, maxMiles: number) {
  const timed = points.filter((p) => p.time !== null).sort((a, b) => a.time! - b.time!);
  const near = new Map<string, NearPoint<TimedPlace>[]>();
  const push = (p: TimedPlace, entry: NearPoint<TimedPlace>) => near.set(p.key, [...(near.get(p.key) ?? []), entry]);
  for (let i = 0; i < timed.length; i++) {
    for (let j = i + 1; j < timed.length; j++) {
      const minutes = (timed[j].time! - timed[i].time!) / MINUTE;
      if (minutes > windowMinutes) break;
      if (timed[i].profileKey === timed[j].profileKey) continue;
      const miles = distanceMeters(timed[i].latitude, timed[i].longitude, timed[j].latitude, timed[j].longitude) / 1609.344;
      if (miles > maxMiles) continue;
      push(timed[i], { point: timed[j], minutes, miles });
      push(timed[j], { point: timed[i], minutes, miles });
    }
  }
  for (const list of near.values()) list.sort((a, b) => a.miles - b.miles || a.minutes - b.minutes);
  return near;
}

const keysOf = (near: Map<string, NearPoint<TimedPlace>[]>) => Object.fromEntries([...near].map(([key, list]) => [key, list.map((n) => n.point.key)]));

describe("co-located points", () => {
  it("never pairs two points of one account, and pairs another account's point", () => {
    const points = [
      place("a1", "snapchat:a", 40.7128, -74.006, T0),
      place("a2", "snapchat:a", 40.71282, -74.00601, T0 + MINUTE),
      place("b1", "x:b", 40.7129, -74.006, T0 + 2 * MINUTE),
    ];
    const near = coLocatedPoints(points, 5, 0.25);
    expect(keysOf(near)).toEqual({ a1: ["b1"], a2: ["b1"], b1: ["a2", "a1"] });
    expect(keysOf(coLocatedPoints(points.slice(0, 2), 15, 5))).toEqual({});
  });

  it("with a window of 0 minutes pairs only equal times", () => {
    const points = [place("a", "p:1", 10, 10, T0), place("b", "p:2", 10, 10, T0), place("c", "p:3", 10, 10, T0 + 1000)];
    expect(keysOf(coLocatedPoints(points, 0, 1))).toEqual({ a: ["b"], b: ["a"] });
  });

  it("leaves points without a time out, and keeps the window and distance bounds inclusive", () => {
    const points = [
      place("untimed", "p:1", 10, 10, null),
      place("a", "p:2", 10, 10, T0),
      place("edge", "p:3", 10, 10, T0 + 5 * MINUTE),
      place("late", "p:4", 10, 10, T0 + 5 * MINUTE + 1),
    ];
    const near = coLocatedPoints(points, 5, 0.25);
    expect(near.has("untimed")).toBe(false);
    expect(keysOf(near).a).toEqual(["edge"]);
    expect(near.get("a")![0]).toMatchObject({ minutes: 5, miles: 0 });
  });

  it("finds exactly the pairs, minutes, miles and order of measuring every pair", () => {
    // A seeded spread over a small town, with repeats of time and place and a few accounts.
    let seed = 7;
    const random = () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646;
    const points = Array.from({ length: 3000 }, (_, i) =>
      place(
        `p${i}`,
        `acct:${Math.floor(random() * 6)}`,
        i % 50 === 0 ? 45 : 45 + random() * 0.05,
        -75 + random() * 0.05,
        i % 97 === 0 ? null : T0 + Math.floor(random() * 600) * MINUTE + (i % 3 === 0 ? 0 : Math.floor(random() * 59_000)),
      ),
    );
    for (const [windowMinutes, miles] of [
      [15, 0.25],
      [5, 1],
      [0, 5],
      [1, 0],
    ]) {
      const fast = coLocatedPoints(points, windowMinutes, miles);
      const plain = plainPairs(points, windowMinutes, miles);
      if (windowMinutes > 0 && miles > 0) expect(plain.size).toBeGreaterThan(100);
      expect(fast.size).toBe(plain.size);
      for (const [key, list] of plain) {
        expect(fast.get(key)?.map((n) => [n.point.key, n.minutes, n.miles])).toEqual(list.map((n) => [n.point.key, n.minutes, n.miles]));
      }
    }
  });
});

describe("time apart and distance texts", () => {
  it.each([
    [0.5, "30 s"],
    [59.4 / 60, "59 s"],
    [1, "1 min"],
    [4.6, "5 min"],
  ])("%s minutes reads %s", (minutes, text) => expect(timeApartText(minutes)).toBe(text));

  it.each([
    [0, "0 ft"],
    [0.05, "264 ft"],
    [0.0999, "527 ft"],
    [0.1, "0.10 mi"],
    [1.234, "1.23 mi"],
  ])("%s miles reads %s", (miles, text) => expect(distanceApartText(miles)).toBe(text));
});
