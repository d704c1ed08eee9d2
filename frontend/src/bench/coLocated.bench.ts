// @vitest-environment node
// The co-located pairs of 100,000 points of 40 accounts over one day in a
// town 10 km across, within 15 minutes and a quarter mile, against the same
// pairs found per 15-minute bucket with a geographic k-d tree (kdbush and
// geokdbush) over the bucket and the next one. Both give the same lists; the
// check runs once before the timings.

import KDBush from "kdbush";
import { around } from "geokdbush";
import { bench, describe } from "vitest";
import { distanceMeters } from "../maps/mapPoints";
import { coLocatedPoints, METERS_PER_MILE, type NearPoint, type TimedPlace } from "../locations/coLocated";

const COUNT = 100_000;
const WINDOW_MINUTES = 15;
const MILES = 0.25;
const DAY = 86_400_000;
const T0 = Date.UTC(2024, 5, 1);

let seed = 11;
const random = () => ((seed = (seed * 48271) % 2147483647) - 1) / 2147483646;
const points: TimedPlace[] = Array.from({ length: COUNT }, (_, i) => ({
  key: `p${i}`,
  profileKey: `acct:${i % 40}`,
  latitude: 43.65 + random() * 0.09,
  longitude: -79.4 + random() * 0.124,
  time: T0 + Math.floor(random() * DAY),
}));

const windowMs = WINDOW_MINUTES * 60_000;
// geokdbush measures on a 6,371 km earth; a search that far (a little more) then measured our way finds the same points.
const searchKm = ((MILES * METERS_PER_MILE) / 1000) * (6371 / 6371.0088) * (1 + 1e-9);

function withKdTrees(list: readonly TimedPlace[]): Map<string, NearPoint<TimedPlace>[]> {
  const timed = list.filter((p) => p.time !== null).sort((a, b) => a.time! - b.time!);
  const buckets = new Map<number, number[]>();
  timed.forEach((p, i) => {
    const b = Math.floor(p.time! / windowMs);
    const held = buckets.get(b);
    if (held) held.push(i);
    else buckets.set(b, [i]);
  });
  const trees = new Map<number, { tree: KDBush; members: number[] }>();
  for (const [b, members] of buckets) {
    const tree = new KDBush(members.length);
    for (const i of members) tree.add(timed[i].longitude, timed[i].latitude);
    tree.finish();
    trees.set(b, { tree, members });
  }
  const lists = new Map<number, { point: TimedPlace; minutes: number; miles: number; order: number }[]>();
  const add = (at: number, entry: { point: TimedPlace; minutes: number; miles: number; order: number }) => {
    const held = lists.get(at);
    if (held) held.push(entry);
    else lists.set(at, [entry]);
  };
  for (const [b, { members }] of trees) {
    for (const i of members) {
      const p = timed[i];
      for (const other of [trees.get(b), trees.get(b + 1)]) {
        if (!other) continue;
        for (const found of around(other.tree, p.longitude, p.latitude, Infinity, searchKm)) {
          const j = other.members[found];
          if (j <= i) continue;
          const q = timed[j];
          if (q.profileKey === p.profileKey || q.time! - p.time! > windowMs) continue;
          const miles = distanceMeters(p.latitude, p.longitude, q.latitude, q.longitude) / METERS_PER_MILE;
          if (miles > MILES) continue;
          const minutes = (q.time! - p.time!) / 60_000;
          add(i, { point: q, minutes, miles, order: j });
          add(j, { point: p, minutes, miles, order: i });
        }
      }
    }
  }
  const near = new Map<string, NearPoint<TimedPlace>[]>();
  for (const [at, list] of lists) {
    list.sort((x, y) => x.miles - y.miles || x.minutes - y.minutes || x.order - y.order);
    near.set(
      timed[at].key,
      list.map(({ point, minutes, miles }) => ({ point, minutes, miles })),
    );
  }
  return near;
}

const signature = (near: Map<string, NearPoint<TimedPlace>[]>) =>
  [...near]
    .map(([key, list]) => `${key}:${list.map((n) => n.point.key).join(",")}`)
    .sort()
    .join("|");

const ours = coLocatedPoints(points, WINDOW_MINUTES, MILES);
const reference = withKdTrees(points);
if (ours.size === 0 || signature(ours) !== signature(reference)) throw new Error("the two ways found different co-located points");
const pairs = [...ours.values()].reduce((sum, list) => sum + list.length, 0) / 2;
console.log(`${COUNT.toLocaleString("en-US")} points, ${pairs.toLocaleString("en-US")} co-located pairs`);

describe("co-located pairs of 100,000 points within 15 minutes and 0.25 mi", () => {
  bench("coLocatedPoints (time buckets, latitude band)", () => {
    if (coLocatedPoints(points, WINDOW_MINUTES, MILES).size !== ours.size) throw new Error("a different result");
  });

  bench("kdbush + geokdbush per time bucket", () => {
    if (withKdTrees(points).size !== ours.size) throw new Error("a different result");
  });
});
