// Auto Arrange: a place for every callout around its point, away from the
// other callouts, the other points and the boxes on the map. The same input
// always gives the same offsets.

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Effort {
  directions: number;
  rings: number;
  passes: number;
  weighClashes: boolean;
}

export const RINGS = [26, 64, 120, 190, 280, 390, 520];
export const ANCHOR_BOX = 18;
export const UNKNOWN_SIZE: Size = { width: 240, height: 110 };
const INSIDE = 8;
const CROWD_RADIUS = 160;

export function arrangeEffort(count: number): Effort {
  if (count <= 60) return { directions: 24, rings: 7, passes: 8, weighClashes: true };
  if (count <= 150) return { directions: 24, rings: 7, passes: 2, weighClashes: true };
  if (count <= 400) return { directions: 8, rings: 4, passes: 0, weighClashes: true };
  return { directions: 8, rings: 1, passes: 0, weighClashes: false };
}

export interface ArrangeInput {
  keys: readonly string[];
  anchors: ReadonlyMap<string, Point>;
  area: Size;
  sizes: ReadonlyMap<string, Size>;
  obstacles: readonly Rect[];
}

export interface Arrangement {
  offsets: Map<string, Point>;
  /** Improvement passes run (each one that moved a callout, and the last that moved none). */
  passes: number;
  effort: Effort;
}

function overlap(a: Rect, b: Rect): number {
  const w = Math.min(a.left + a.width, b.left + b.width) - Math.max(a.left, b.left);
  const h = Math.min(a.top + a.height, b.top + b.height) - Math.max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

const cross = (o: Point, a: Point, b: Point) => (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);

/** Whether two segments cross properly (touching ends do not count). */
function segmentsCross(a1: Point, a2: Point, b1: Point, b2: Point): boolean {
  // Apart along either axis: they cannot cross.
  if (Math.max(a1.x, a2.x) < Math.min(b1.x, b2.x) || Math.max(b1.x, b2.x) < Math.min(a1.x, a2.x)) return false;
  if (Math.max(a1.y, a2.y) < Math.min(b1.y, b2.y) || Math.max(b1.y, b2.y) < Math.min(a1.y, a2.y)) return false;
  const d1 = cross(b1, b2, a1);
  const d2 = cross(b1, b2, a2);
  const d3 = cross(a1, a2, b1);
  const d4 = cross(a1, a2, b2);
  return d1 * d2 < 0 && d3 * d4 < 0;
}

const centreOf = (r: Rect): Point => ({ x: r.left + r.width / 2, y: r.top + r.height / 2 });

interface Item {
  key: string;
  point: Point;
  size: Size;
  box: Rect;
}

export function autoArrange({ keys, anchors, area, sizes, obstacles }: ArrangeInput): Arrangement {
  const items: Item[] = [];
  for (const key of keys) {
    const point = anchors.get(key);
    if (!point) continue;
    const size = sizes.get(key) ?? UNKNOWN_SIZE;
    items.push({ key, point, size, box: { left: point.x, top: point.y, width: size.width, height: size.height } });
  }
  const effort = arrangeEffort(items.length);
  const anchorBoxes = items.map((it) => ({
    left: it.point.x - ANCHOR_BOX / 2,
    top: it.point.y - ANCHOR_BOX / 2,
    width: ANCHOR_BOX,
    height: ANCHOR_BOX,
  }));

  // The most crowded points first; ties keep the given order.
  const crowd = items.map((it, i) => {
    let n = 0;
    for (let j = 0; j < items.length; j++)
      if (j !== i && Math.hypot(items[j].point.x - it.point.x, items[j].point.y - it.point.y) <= CROWD_RADIUS) n++;
    return n;
  });
  const order = items.map((_, i) => i).sort((a, b) => crowd[b] - crowd[a] || a - b);

  const centre = { x: area.width / 2, y: area.height / 2 };
  const step = (2 * Math.PI) / effort.directions;
  const inside = (r: Rect) =>
    r.left >= INSIDE &&
    r.top >= INSIDE &&
    r.left + r.width <= area.width - INSIDE &&
    r.top + r.height <= area.height - INSIDE;

  const clash = (i: number, box: Rect, against: readonly number[]): number => {
    const own = items[i];
    const from = own.point;
    const to = centreOf(box);
    let score = 0;
    for (const j of against) {
      if (j === i) continue;
      score += 20 * overlap(box, items[j].box);
      if (segmentsCross(from, to, items[j].point, centreOf(items[j].box))) score += 300;
    }
    for (let j = 0; j < anchorBoxes.length; j++) if (j !== i) score += 20 * overlap(box, anchorBoxes[j]);
    for (const o of obstacles) score += 20 * overlap(box, o);
    return score;
  };

  /** The best candidate box and its clash, or null when none fits inside. */
  const best = (i: number, against: readonly number[]): { box: Rect; clash: number } | null => {
    const { point, size } = items[i];
    const away = point.x === centre.x && point.y === centre.y ? 0 : Math.atan2(point.y - centre.y, point.x - centre.x);
    // Directions nearest first to the one pointing away from the centre.
    const directions = Array.from({ length: effort.directions }, (_, d) => {
      const angle = d * step;
      let gap = Math.abs(angle - away) % (2 * Math.PI);
      if (gap > Math.PI) gap = 2 * Math.PI - gap;
      return { angle, gap, d };
    }).sort((a, b) => a.gap - b.gap || a.d - b.d);
    let found: { box: Rect; clash: number; score: number } | null = null;
    for (let r = 0; r < effort.rings; r++)
      for (let k = 0; k < directions.length; k++) {
        const c = Math.cos(directions[k].angle);
        const s = Math.sin(directions[k].angle);
        const distance = RINGS[r] + (Math.abs(c) * size.width) / 2 + (Math.abs(s) * size.height) / 2;
        const box = {
          left: point.x + c * distance - size.width / 2,
          top: point.y + s * distance - size.height / 2,
          width: size.width,
          height: size.height,
        };
        if (!inside(box)) continue;
        const clashed = effort.weighClashes ? clash(i, box, against) : 0;
        const score = clashed + 40 * r + 3 * k;
        if (!found || score < found.score) found = { box, clash: clashed, score };
        // Without weighing nothing can beat the first box that fits.
        if (!effort.weighClashes) return found;
      }
    return found;
  };

  const fallback = (i: number): Rect => {
    const { point, size } = items[i];
    const left = Math.min(Math.max(point.x + 26, INSIDE), Math.max(INSIDE, area.width - INSIDE - size.width));
    const top = Math.min(Math.max(point.y - size.height / 2, INSIDE), Math.max(INSIDE, area.height - INSIDE - size.height));
    return { left, top, width: size.width, height: size.height };
  };

  const placed: number[] = [];
  for (const i of order) {
    items[i].box = best(i, placed)?.box ?? fallback(i);
    placed.push(i);
  }

  let passes = 0;
  for (let pass = 0; pass < effort.passes; pass++) {
    passes++;
    let moved = false;
    for (const i of order) {
      const now = clash(i, items[i].box, order);
      if (now <= 0) continue;
      const better = best(i, order);
      if (better && better.clash < now) {
        items[i].box = better.box;
        moved = true;
      }
    }
    if (!moved) break;
  }

  const offsets = new Map<string, Point>();
  for (const it of items) offsets.set(it.key, { x: it.box.left - it.point.x, y: it.box.top - it.point.y });
  return { offsets, passes, effort };
}
