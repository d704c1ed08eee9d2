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
/** Up to so many callouts, the placing order is tried both ways round. */
const FEW = 20;
const COVERED = 20;
// A marker or a callout's close button whose middle is covered can no longer be clicked: that outweighs any
// box covered. A control counts as covered when a box comes within a few pixels of its middle.
const CONTROL_COVERED = 1_000_000;
const CONTROL_MARGIN = 1;
/** Where a callout's close button has its middle, from the box's top right corner. */
const CLOSE_BUTTON = { fromRight: 10, fromTop: 10 };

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
  /** The markers on the map (each one a control): covered, a marker can no longer be clicked. */
  markers?: readonly Rect[];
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
const closeButton = (r: Rect): Point => ({ x: r.left + r.width - CLOSE_BUTTON.fromRight, y: r.top + CLOSE_BUTTON.fromTop });
const covers = (r: Rect, p: Point) =>
  p.x > r.left - CONTROL_MARGIN && p.x < r.left + r.width + CONTROL_MARGIN && p.y > r.top - CONTROL_MARGIN && p.y < r.top + r.height + CONTROL_MARGIN;

interface Item {
  key: string;
  point: Point;
  size: Size;
  box: Rect;
}

export function autoArrange({ keys, anchors, area, sizes, obstacles, markers = [] }: ArrangeInput): Arrangement {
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
    for (let j = 0; j < items.length; j++) if (j !== i && Math.hypot(items[j].point.x - it.point.x, items[j].point.y - it.point.y) <= CROWD_RADIUS) n++;
    return n;
  });
  const order = items.map((_, i) => i).sort((a, b) => crowd[b] - crowd[a] || a - b);

  const centre = { x: area.width / 2, y: area.height / 2 };
  const step = (2 * Math.PI) / effort.directions;
  const inside = (r: Rect) => r.left >= INSIDE && r.top >= INSIDE && r.left + r.width <= area.width - INSIDE && r.top + r.height <= area.height - INSIDE;

  const clash = (i: number, box: Rect, against: readonly number[]): number => {
    const own = items[i];
    const from = own.point;
    const to = centreOf(box);
    let score = 0;
    for (const j of against) {
      if (j === i) continue;
      score += COVERED * overlap(box, items[j].box);
      // The callout given later is drawn over the other: its close button must stay clear.
      if (i > j ? covers(box, closeButton(items[j].box)) : covers(items[j].box, closeButton(box))) score += CONTROL_COVERED;
      if (segmentsCross(from, to, items[j].point, centreOf(items[j].box))) score += 300;
    }
    for (let j = 0; j < anchorBoxes.length; j++) if (j !== i) score += COVERED * overlap(box, anchorBoxes[j]);
    // The boxes and controls on the map are drawn over the callouts.
    const close = closeButton(box);
    for (const o of obstacles) score += COVERED * overlap(box, o) + (covers(o, close) ? CONTROL_COVERED : 0);
    for (const m of markers) {
      score += COVERED * overlap(box, m);
      if (covers(box, centreOf(m))) score += CONTROL_COVERED;
    }
    return score;
  };

  /** A box moved the least way that puts it inside the area (its top-left corner when it is larger). */
  const pulledInside = (r: Rect): Rect => ({
    ...r,
    left: Math.max(INSIDE, Math.min(r.left, area.width - INSIDE - r.width)),
    top: Math.max(INSIDE, Math.min(r.top, area.height - INSIDE - r.height)),
  });

  /**
   * The best candidate box and its clash. Where no candidate fits inside as it
   * stands (a small map, a large box), the candidates pulled inside are weighed
   * instead, so the box still lands where it covers the least.
   */
  const best = (i: number, against: readonly number[]): { box: Rect; clash: number } | null => {
    const around = bestAround(i, against, false);
    if ((around && around.clash === 0) || !effort.weighClashes) return around;
    if (!around) {
      const plain = fallback(i);
      if (clash(i, plain, against) === 0) return { box: plain, clash: 0 };
    }
    const pulled = bestAround(i, against, true);
    // Boxes set beside each thing in the way are many: weighed only for a few callouts.
    const beside = items.length <= FEW ? bestBeside(i, against) : null;
    return [around, pulled, beside].reduce((a, b) => (b && (!a || b.clash < a.clash) ? b : a), null);
  };

  /** The boxes set just beside what is in the way (and against the area's sides), for a map with no free ring around the point. */
  const bestBeside = (i: number, against: readonly number[]): { box: Rect; clash: number } | null => {
    const { point, size } = items[i];
    const others = [...against.filter((j) => j !== i).map((j) => items[j].box), ...anchorBoxes.filter((_, j) => j !== i), ...obstacles, ...markers];
    // A marker's middle may be passed closer than its edge.
    const middles = markers.map(centreOf);
    const lefts = [
      INSIDE,
      area.width - INSIDE - size.width,
      ...others.flatMap((o) => [o.left - size.width - 2, o.left + o.width + 2]),
      ...middles.flatMap((m) => [m.x - CONTROL_MARGIN - size.width, m.x + CONTROL_MARGIN]),
    ];
    const tops = [
      INSIDE,
      area.height - INSIDE - size.height,
      ...others.flatMap((o) => [o.top - size.height - 2, o.top + o.height + 2]),
      ...middles.flatMap((m) => [m.y - CONTROL_MARGIN - size.height, m.y + CONTROL_MARGIN]),
    ];
    let found: { box: Rect; clash: number; score: number } | null = null;
    for (const left of lefts)
      for (const top of tops) {
        const box = { left, top, width: size.width, height: size.height };
        if (!inside(box)) continue;
        const clashed = clash(i, box, against);
        const score = clashed + Math.hypot(left + size.width / 2 - point.x, top + size.height / 2 - point.y);
        if (!found || score < found.score) found = { box, clash: clashed, score };
      }
    return found;
  };

  const bestAround = (i: number, against: readonly number[], pull: boolean): { box: Rect; clash: number } | null => {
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
        const around = {
          left: point.x + c * distance - size.width / 2,
          top: point.y + s * distance - size.height / 2,
          width: size.width,
          height: size.height,
        };
        const box = pull ? pulledInside(around) : around;
        if (!pull && !inside(box)) continue;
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
    return pulledInside({ left: point.x + 26, top: point.y - size.height / 2, width: size.width, height: size.height });
  };

  /** Places the callouts in this order and improves them; the passes run and the clash left in all. */
  const placeInOrder = (sequence: readonly number[]): { passes: number; left: number } => {
    const placed: number[] = [];
    for (const i of sequence) {
      items[i].box = best(i, placed)?.box ?? fallback(i);
      placed.push(i);
    }
    let passes = 0;
    for (let pass = 0; pass < effort.passes; pass++) {
      passes++;
      let moved = false;
      for (const i of sequence) {
        const now = clash(i, items[i].box, sequence);
        if (now <= 0) continue;
        const better = best(i, sequence);
        if (better && better.clash < now) {
          items[i].box = better.box;
          moved = true;
        }
      }
      if (!moved) break;
    }
    return { passes, left: effort.weighClashes ? sequence.reduce((sum, i) => sum + clash(i, items[i].box, sequence), 0) : 0 };
  };

  // A few callouts on a crowded map can trap each other (the first takes the only place the second has):
  // they are placed the other way round too, and the order that leaves them covering less is kept.
  const firstWay = placeInOrder(order);
  let passes = firstWay.passes;
  if (firstWay.left > 0 && items.length <= FEW) {
    const firstBoxes = items.map((it) => it.box);
    const otherWay = placeInOrder([...order].reverse());
    if (otherWay.left < firstWay.left) passes = otherWay.passes;
    else items.forEach((it, i) => (it.box = firstBoxes[i]));
  }

  const offsets = new Map<string, Point>();
  for (const it of items) offsets.set(it.key, { x: it.box.left - it.point.x, y: it.box.top - it.point.y });
  return { offsets, passes, effort };
}
