// @vitest-environment node
import { arrangeEffort, autoArrange, type Point, type Rect, type Size } from "./autoArrange";

/** A seeded generator, so each table row has the same callouts every run. */
function seeded(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

function scene(count: number, seed: number, area: Size = { width: 1600, height: 1000 }) {
  const next = seeded(seed);
  const keys = Array.from({ length: count }, (_, i) => `k${i}`);
  const anchors = new Map<string, Point>();
  const sizes = new Map<string, Size>();
  for (const key of keys) {
    anchors.set(key, { x: 200 + next() * (area.width - 400), y: 150 + next() * (area.height - 300) });
    sizes.set(key, { width: 90 + Math.round(next() * 60), height: 28 });
  }
  return { keys, anchors, sizes, area, obstacles: [] as Rect[] };
}

function boxes(input: ReturnType<typeof scene>, offsets: Map<string, Point>): Rect[] {
  return input.keys.map((k) => {
    const p = input.anchors.get(k)!;
    const o = offsets.get(k)!;
    const s = input.sizes.get(k)!;
    return { left: p.x + o.x, top: p.y + o.y, width: s.width, height: s.height };
  });
}

const overlaps = (a: Rect, b: Rect) => a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height;

function overlapCount(list: Rect[]): number {
  let n = 0;
  for (let i = 0; i < list.length; i++) for (let j = i + 1; j < list.length; j++) if (overlaps(list[i], list[j])) n++;
  return n;
}

describe("Auto Arrange", () => {
  it.each([
    [1, { directions: 24, rings: 7, passes: 8, weighClashes: true }],
    [60, { directions: 24, rings: 7, passes: 8, weighClashes: true }],
    [61, { directions: 24, rings: 7, passes: 2, weighClashes: true }],
    [150, { directions: 24, rings: 7, passes: 2, weighClashes: true }],
    [151, { directions: 8, rings: 4, passes: 0, weighClashes: true }],
    [400, { directions: 8, rings: 4, passes: 0, weighClashes: true }],
    [401, { directions: 8, rings: 1, passes: 0, weighClashes: false }],
  ])("%d callouts get %j", (count, effort) => {
    expect(arrangeEffort(count)).toEqual(effort);
  });

  it.each([20, 61, 151, 401])("is the same every time for %d callouts", (count) => {
    const input = scene(count, count);
    const first = autoArrange(input);
    const again = autoArrange({ ...input, anchors: new Map(input.anchors), sizes: new Map(input.sizes) });
    expect([...again.offsets]).toEqual([...first.offsets]);
  });

  it("61 callouts run at most two improvement passes, 401 none, on the nearest ring", () => {
    expect(autoArrange(scene(61, 3, { width: 900, height: 600 })).passes).toBeLessThanOrEqual(2);
    const many = scene(401, 4);
    const arranged = autoArrange(many);
    expect(arranged.passes).toBe(0);
    // One ring: every box centre is 26 px plus its half extent along the direction from its point.
    for (const key of many.keys) {
      const p = many.anchors.get(key)!;
      const s = many.sizes.get(key)!;
      const o = arranged.offsets.get(key)!;
      const c = { x: o.x + s.width / 2, y: o.y + s.height / 2 };
      const d = Math.hypot(c.x, c.y);
      const expected = 26 + (Math.abs(c.x / d) * s.width) / 2 + (Math.abs(c.y / d) * s.height) / 2;
      const fallback = o.x === 26 && Math.abs(o.y + s.height / 2) < 1e-9;
      if (!fallback) expect(d).toBeCloseTo(expected, 6);
      expect(p.x + o.x).toBeGreaterThanOrEqual(8);
    }
  });

  it.each([
    [20, 1],
    [40, 2],
  ])("leaves %d callouts with seed %d without overlaps", (count, seed) => {
    const input = scene(count, seed);
    expect(overlapCount(boxes(input, autoArrange(input).offsets))).toBe(0);
  });

  it("keeps every box 8 px inside the map and off an obstacle", () => {
    const input = scene(30, 9, { width: 1200, height: 800 });
    const obstacle = { left: 900, top: 0, width: 300, height: 300 };
    const placed = boxes(input, autoArrange({ ...input, obstacles: [obstacle] }).offsets);
    for (const b of placed) {
      expect(b.left).toBeGreaterThanOrEqual(8);
      expect(b.top).toBeGreaterThanOrEqual(8);
      expect(b.left + b.width).toBeLessThanOrEqual(1192);
      expect(b.top + b.height).toBeLessThanOrEqual(792);
      expect(overlaps(b, obstacle)).toBe(false);
    }
  });

  it("turns a lone callout away from the map's centre and leaves out keys without a point", () => {
    const anchors = new Map([["left", { x: 200, y: 400 }]]);
    const sizes = new Map([["left", { width: 100, height: 30 }]]);
    const { offsets } = autoArrange({ keys: ["left", "gone"], anchors, sizes, area: { width: 1000, height: 800 }, obstacles: [] });
    expect([...offsets.keys()]).toEqual(["left"]);
    // Straight left of its point: the box ends 26 px before it.
    expect(offsets.get("left")!.x).toBeCloseTo(-26 - 100, 9);
    expect(offsets.get("left")!.y).toBeCloseTo(-15, 9);
  });

  it("puts a callout that fits nowhere 26 px right of its point, inside the map", () => {
    const anchors = new Map([["big", { x: 50, y: 50 }]]);
    const sizes = new Map([["big", { width: 480, height: 300 }]]);
    const { offsets } = autoArrange({ keys: ["big"], anchors, sizes, area: { width: 500, height: 320 }, obstacles: [] });
    expect(offsets.get("big")).toEqual({ x: 12 - 50, y: 8 - 50 });
  });
});

describe("Auto Arrange around markers and the boxes drawn over the callouts", () => {
  const middle = (r: Rect) => ({ x: r.left + r.width / 2, y: r.top + r.height / 2 });
  const under = (r: Rect, p: Point) => p.x >= r.left && p.x <= r.left + r.width && p.y >= r.top && p.y <= r.top + r.height;
  const close = (r: Rect) => ({ x: r.left + r.width - 10, y: r.top + 10 });
  const marker = (x: number, y: number): Rect => ({ left: x - 11, top: y - 11, width: 22, height: 22 });
  // A notice along the top of the map, as the map draws it when imagery is off.
  const notice: Rect = { left: 233, top: 12, width: 465, height: 69 };
  const wide: Size = { width: 440, height: 89 };

  it.each([
    {
      name: "two towers on a roomy map",
      area: { width: 1200, height: 700 },
      towers: [
        { x: 500, y: 350 },
        { x: 560, y: 380 },
      ],
      others: [] as Point[],
      obstacles: [] as Rect[],
      roomy: true,
    },
    {
      name: "a third tower without a callout between them",
      area: { width: 1200, height: 700 },
      towers: [
        { x: 400, y: 300 },
        { x: 700, y: 300 },
      ],
      others: [
        { x: 550, y: 260 },
        { x: 550, y: 340 },
      ],
      obstacles: [notice],
      roomy: true,
    },
    {
      // The cellular map at 1280x800 with the Time Slider open: no room for both wide callouts clear of everything.
      name: "two towers on a small map under a notice",
      area: { width: 874, height: 246 },
      towers: [
        { x: 455, y: 172 },
        { x: 419, y: 124 },
      ],
      others: [] as Point[],
      obstacles: [notice],
      roomy: false,
    },
  ])("$name: no marker nor close button is covered", ({ area, towers, others, obstacles, roomy }) => {
    const keys = towers.map((_, i) => `t${i}`);
    const anchors = new Map(keys.map((k, i) => [k, towers[i]]));
    const sizes = new Map(keys.map((k) => [k, wide]));
    const markers = [...towers, ...others].map((p) => marker(p.x, p.y));
    const { offsets } = autoArrange({ keys, anchors, sizes, area, obstacles, markers });
    const placed = keys.map((k, i) => ({ left: towers[i].x + offsets.get(k)!.x, top: towers[i].y + offsets.get(k)!.y, ...wide }));
    for (const [i, box] of placed.entries()) {
      expect(box.left).toBeGreaterThanOrEqual(8);
      expect(box.top).toBeGreaterThanOrEqual(8);
      expect(box.left + box.width).toBeLessThanOrEqual(area.width - 8);
      expect(box.top + box.height).toBeLessThanOrEqual(area.height - 8);
      for (const m of markers) expect(under(box, middle(m))).toBe(false);
      // Boxes on the map are drawn over a callout, and a later callout over an earlier one.
      for (const o of obstacles) expect(under(o, close(box))).toBe(false);
      for (const later of placed.slice(i + 1)) expect(under(later, close(box))).toBe(false);
      if (roomy) {
        for (const m of markers) expect(overlaps(box, m)).toBe(false);
        for (const o of obstacles) expect(overlaps(box, o)).toBe(false);
      }
    }
    if (roomy) expect(overlapCount(placed)).toBe(0);
  });
});
