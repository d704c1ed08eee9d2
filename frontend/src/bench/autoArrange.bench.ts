// @vitest-environment node
// Auto Arrange of 150, 400 and 1,000 seeded callouts against labelgun on the
// same boxes. labelgun only hides the labels that collide, where Auto Arrange
// moves every label to a free place; the overlaps each leaves are printed
// beside the time ratios vitest prints.

import Labelgun from "labelgun";
import { bench, describe } from "vitest";
import { autoArrange, type Point, type Rect, type Size } from "../maps/callouts/autoArrange";
import { defaultCalloutOffset } from "../maps/boxGeometry";

const AREA: Size = { width: 1600, height: 1000 };

function seeded(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

function scene(count: number) {
  const next = seeded(count);
  const keys = Array.from({ length: count }, (_, i) => `k${i}`);
  const anchors = new Map<string, Point>();
  const sizes = new Map<string, Size>();
  for (const key of keys) {
    anchors.set(key, { x: 40 + next() * (AREA.width - 80), y: 40 + next() * (AREA.height - 80) });
    sizes.set(key, { width: 90 + Math.round(next() * 60), height: 28 });
  }
  return { keys, anchors, sizes, area: AREA, obstacles: [] as Rect[] };
}

function overlaps(boxes: Rect[]): number {
  let n = 0;
  for (let i = 0; i < boxes.length; i++)
    for (let j = i + 1; j < boxes.length; j++) {
      const a = boxes[i];
      const b = boxes[j];
      if (a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height) n++;
    }
  return n;
}

/** The boxes at their default places, which labelgun sorts into shown and hidden. */
function defaultBoxes(input: ReturnType<typeof scene>): Rect[] {
  return input.keys.map((k, i) => {
    const p = input.anchors.get(k)!;
    const s = input.sizes.get(k)!;
    const o = defaultCalloutOffset(i, s.width);
    return { left: p.x + o.x, top: p.y + o.y, width: s.width, height: s.height };
  });
}

function runLabelgun(boxes: Rect[]): { shown: number } {
  let shown = 0;
  const gun = new Labelgun(
    () => {},
    () => {
      shown++;
    },
  );
  boxes.forEach((b, i) => gun.ingestLabel({ bottomLeft: [b.left, b.top], topRight: [b.left + b.width, b.top + b.height] }, i, 1, null, `k${i}`, false));
  gun.update();
  return { shown };
}

const options = { time: 0, iterations: 5, warmupTime: 0, warmupIterations: 1 };

for (const count of [150, 400, 1000]) {
  const input = scene(count);
  const boxes = defaultBoxes(input);
  const arranged = autoArrange(input);
  const placed = input.keys.map((k) => {
    const p = input.anchors.get(k)!;
    const o = arranged.offsets.get(k)!;
    const s = input.sizes.get(k)!;
    return { left: p.x + o.x, top: p.y + o.y, width: s.width, height: s.height };
  });
  const gun = runLabelgun(boxes);
  console.log(
    `${count} callouts: Auto Arrange leaves ${overlaps(placed)} overlapping pairs, all ${count} shown; ` +
      `labelgun shows ${gun.shown} and hides ${count - gun.shown} of ${overlaps(boxes)} overlapping pairs at the default places`,
  );
  describe(`${count} callouts`, () => {
    bench("labelgun", () => void runLabelgun(boxes), options);
    bench("Auto Arrange", () => void autoArrange(input), options);
  });
}
