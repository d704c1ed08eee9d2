// The heat map's field: weights on a grid of 2 x 2-pixel cells, blurred by
// three box passes, normalised by a peak that does not move while panning,
// and coloured through one gradient from blue to white.

export const CELL = 2;

export interface ScreenPoint {
  x: number;
  y: number;
  weight: number;
}

export interface ScreenShape {
  points: Array<{ x: number; y: number }>;
  weight: number;
}

const STOPS: Array<[number, number]> = [
  [0, 0x1f1fff],
  [0.3, 0x0090ff],
  [0.45, 0x00e05a],
  [0.62, 0xffe600],
  [0.76, 0xff2200],
  [0.9, 0xff8a8a],
  [1, 0xffffff],
];

/** 256 colours, red, green, blue and a spare byte each. */
export const HEAT_GRADIENT: Uint8ClampedArray = (() => {
  const out = new Uint8ClampedArray(256 * 4);
  for (let i = 0; i < 256; i++) {
    const t = i / 255;
    let s = 0;
    while (s < STOPS.length - 2 && t > STOPS[s + 1][0]) s++;
    const [t0, c0] = STOPS[s];
    const [t1, c1] = STOPS[s + 1];
    const f = (t - t0) / (t1 - t0);
    for (let k = 0; k < 3; k++) {
      const shift = 16 - 8 * k;
      const a = (c0 >> shift) & 255;
      const b = (c1 >> shift) & 255;
      out[i * 4 + k] = Math.round(a + (b - a) * f);
    }
    out[i * 4 + 3] = 255;
  }
  return out;
})();

export const MIN_HEAT = 1e-6;

/** How hot a cell is, 0 to 1. */
export const heatLevel = (value: number, normaliser: number) => Math.min(1, (value / normaliser) ** 0.6);

export function heatColor(t: number): [number, number, number, number] {
  const i = Math.round(255 * t) * 4;
  return [HEAT_GRADIENT[i], HEAT_GRADIENT[i + 1], HEAT_GRADIENT[i + 2], Math.round(255 * 0.86 * Math.min(1, t / 0.2))];
}

/** Half the kernel radius, at least 1: the radius of each box pass. */
export const boxRadius = (kernelRadius: number) => Math.max(1, Math.round(kernelRadius / 2));

/** The kernel radius of a map with shapes: the pixels 60 m span, kept within 6 to 22. */
export const shapeKernelRadius = (metresPer100Pixels: number) => Math.min(22, Math.max(6, (60 * 100) / metresPer100Pixels));

export const saturationClamp = (s: number) => Math.min(1, Math.max(0.02, s));

/** One box pass of radius r along rows (step 1) or columns (step cols), in place; outside counts as 0. */
function boxPass(field: Float32Array, scratch: Float32Array, cols: number, rows: number, r: number, alongRows: boolean) {
  const lines = alongRows ? rows : cols;
  const length = alongRows ? cols : rows;
  const step = alongRows ? 1 : cols;
  const inv = 1 / (2 * r + 1);
  for (let line = 0; line < lines; line++) {
    const base = alongRows ? line * cols : line;
    for (let i = 0; i < length; i++) scratch[i] = field[base + i * step];
    let sum = 0;
    for (let i = 0; i < Math.min(r, length); i++) sum += scratch[i];
    for (let i = 0; i < length; i++) {
      const enter = i + r;
      if (enter < length) sum += scratch[enter];
      const leave = i - r - 1;
      if (leave >= 0) sum -= scratch[leave];
      field[base + i * step] = sum * inv;
    }
  }
}

/** Three passes of a horizontal and a vertical box filter of radius r. */
export function blur(field: Float32Array, cols: number, rows: number, r: number): void {
  const scratch = new Float32Array(Math.max(cols, rows));
  for (let pass = 0; pass < 3; pass++) {
    boxPass(field, scratch, cols, rows, r, true);
    boxPass(field, scratch, cols, rows, r, false);
  }
}

/**
 * Adds the weight to every cell whose centre the polygon covers (even-odd),
 * scanning rows at cell centres; a span narrower than a cell still marks its
 * middle cell. Coordinates are in cells.
 */
export function fillShape(field: Float32Array, cols: number, rows: number, points: ReadonlyArray<{ x: number; y: number }>, weight: number): void {
  if (points.length < 3) return;
  let minY = Infinity;
  let maxY = -Infinity;
  for (const p of points) {
    minY = Math.min(minY, p.y);
    maxY = Math.max(maxY, p.y);
  }
  const first = Math.max(0, Math.floor(minY));
  const last = Math.min(rows - 1, Math.ceil(maxY));
  const crossings: number[] = [];
  for (let row = first; row <= last; row++) {
    const cy = row + 0.5;
    crossings.length = 0;
    for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
      const a = points[i];
      const b = points[j];
      if (a.y > cy !== b.y > cy) crossings.push(a.x + ((cy - a.y) / (b.y - a.y)) * (b.x - a.x));
    }
    crossings.sort((p, q) => p - q);
    for (let k = 0; k + 1 < crossings.length; k += 2) {
      let from = Math.ceil(crossings[k] - 0.5);
      let to = Math.floor(crossings[k + 1] - 0.5);
      if (to < from) from = to = Math.floor((crossings[k] + crossings[k + 1]) / 2);
      for (let col = Math.max(0, from); col <= Math.min(cols - 1, to); col++) field[row * cols + col] += weight;
    }
  }
}

/** The kernel of three box passes of radius r, 6r + 1 long, centred. */
export function tripleBoxKernel(r: number): Float64Array {
  let kernel = new Float64Array([1]);
  const width = 2 * r + 1;
  for (let pass = 0; pass < 3; pass++) {
    const next = new Float64Array(kernel.length + width - 1);
    for (let i = 0; i < kernel.length; i++) for (let j = 0; j < width; j++) next[i + j] += kernel[i] / width;
    kernel = next;
  }
  return kernel;
}

/**
 * The largest blurred value over the points' own cells, from their weights in
 * cells of 2 world pixels at one zoom (world pixel coordinates given).
 */
export function pointPeak(points: ReadonlyArray<ScreenPoint>, r: number): number {
  const kernel = tripleBoxKernel(r);
  const reach = 3 * r;
  const bins = new Map<number, Map<number, number>>();
  for (const p of points) {
    const row = Math.floor(p.y / CELL);
    const col = Math.floor(p.x / CELL);
    let line = bins.get(row);
    if (!line) bins.set(row, (line = new Map()));
    line.set(col, (line.get(col) ?? 0) + p.weight);
  }
  // Along rows first, at every cell a column pass will read.
  const across = new Map<number, Map<number, number>>();
  for (const [row, line] of bins)
    for (const [col, w] of line) {
      let out = across.get(row);
      if (!out) across.set(row, (out = new Map()));
      for (let d = -reach; d <= reach; d++) out.set(col + d, (out.get(col + d) ?? 0) + w * kernel[d + reach]);
    }
  let peak = 0;
  for (const [row, line] of bins)
    for (const col of line.keys()) {
      let v = 0;
      for (let d = -reach; d <= reach; d++) v += (across.get(row + d)?.get(col) ?? 0) * kernel[d + reach];
      peak = Math.max(peak, v);
    }
  return Math.max(1, peak);
}

/** The largest summed weight of overlapping shapes, on a grid of 768 cells along their longer side. */
export function shapePeak(shapes: ReadonlyArray<ScreenShape>): number {
  let minX = Infinity,
    minY = Infinity,
    maxX = -Infinity,
    maxY = -Infinity;
  for (const s of shapes)
    for (const p of s.points) {
      minX = Math.min(minX, p.x);
      minY = Math.min(minY, p.y);
      maxX = Math.max(maxX, p.x);
      maxY = Math.max(maxY, p.y);
    }
  if (!Number.isFinite(minX)) return 1;
  const span = Math.max(maxX - minX, maxY - minY, 1e-12);
  const scale = 768 / span;
  const cols = Math.max(1, Math.ceil((maxX - minX) * scale) + 1);
  const rows = Math.max(1, Math.ceil((maxY - minY) * scale) + 1);
  const field = new Float32Array(cols * rows);
  for (const s of shapes)
    fillShape(
      field,
      cols,
      rows,
      s.points.map((p) => ({ x: (p.x - minX) * scale, y: (p.y - minY) * scale })),
      s.weight,
    );
  let peak = 0;
  for (const v of field) peak = Math.max(peak, v);
  return Math.max(1, peak);
}

export interface HeatField {
  /** Cells of the picture itself, the margin cut off. */
  cols: number;
  rows: number;
  rgba: Uint8ClampedArray;
}

/**
 * The heat picture of a map area `width` x `height` px, one pixel per cell:
 * points and shapes in screen pixels, `r` the box radius.
 */
export function heatPicture(width: number, height: number, points: ReadonlyArray<ScreenPoint>, shapes: ReadonlyArray<ScreenShape>, r: number, normaliser: number): HeatField {
  const margin = 3 * r + 1;
  const inner = { cols: Math.ceil(width / CELL), rows: Math.ceil(height / CELL) };
  const cols = inner.cols + 2 * margin;
  const rows = inner.rows + 2 * margin;
  const field = new Float32Array(cols * rows);
  for (const s of shapes)
    fillShape(
      field,
      cols,
      rows,
      s.points.map((p) => ({ x: p.x / CELL + margin, y: p.y / CELL + margin })),
      s.weight,
    );
  for (const p of points) {
    const col = Math.floor(p.x / CELL) + margin;
    const row = Math.floor(p.y / CELL) + margin;
    if (col >= 0 && row >= 0 && col < cols && row < rows) field[row * cols + col] += p.weight;
  }
  blur(field, cols, rows, r);
  const rgba = new Uint8ClampedArray(inner.cols * inner.rows * 4);
  for (let row = 0; row < inner.rows; row++)
    for (let col = 0; col < inner.cols; col++) {
      const v = field[(row + margin) * cols + col + margin];
      if (v <= MIN_HEAT) continue;
      const t = heatLevel(v, normaliser);
      const g = Math.round(255 * t) * 4;
      const o = (row * inner.cols + col) * 4;
      rgba[o] = HEAT_GRADIENT[g];
      rgba[o + 1] = HEAT_GRADIENT[g + 1];
      rgba[o + 2] = HEAT_GRADIENT[g + 2];
      rgba[o + 3] = Math.round(255 * 0.86 * Math.min(1, t / 0.2));
    }
  return { cols: inner.cols, rows: inner.rows, rgba };
}
