// The town hall icon the basemap asks for and the sprite does not carry:
// a pale rounded square with a roof, four columns and a base, drawn at twice
// the pixel density (38 x 38 pixels).

export const TOWNHALL_SIZE = 38;
const FILL = [0xdc, 0xeb, 0xfa] as const;
const INK = [0x87, 0x80, 0xab] as const;
/** Samples per pixel side: the edges come out smooth. */
const SAMPLES = 4;

const insideRoundedBox = (x: number, y: number, left: number, top: number, right: number, bottom: number, radius: number) => {
  if (x < left || x > right || y < top || y > bottom) return false;
  const cx = Math.min(Math.max(x, left + radius), right - radius);
  const cy = Math.min(Math.max(y, top + radius), bottom - radius);
  return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2;
};

const side = (ax: number, ay: number, bx: number, by: number, x: number, y: number) => (bx - ax) * (y - ay) - (by - ay) * (x - ax);
const insideRoof = (x: number, y: number) => {
  const [a, b, c] = [side(8, 15, 19, 8, x, y), side(19, 8, 30, 15, x, y), side(30, 15, 8, 15, x, y)];
  return (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
};

const insideBox = (x: number, y: number, left: number, top: number, width: number, height: number) => x >= left && x <= left + width && y >= top && y <= top + height;

/** The colour at a point of the icon, or null outside it. */
function colourAt(x: number, y: number): readonly number[] | null {
  if (!insideRoundedBox(x, y, 0, 0, TOWNHALL_SIZE, TOWNHALL_SIZE, 8)) return null;
  // The 2 px outline is the band between the outer box and the one inside it.
  if (!insideRoundedBox(x, y, 2, 2, TOWNHALL_SIZE - 2, TOWNHALL_SIZE - 2, 6)) return INK;
  if (insideRoof(x, y)) return INK;
  for (const left of [10.5, 15.5, 20.5, 25.5]) if (insideBox(x, y, left, 17, 2.5, 8)) return INK;
  if (insideBox(x, y, 8, 26, 22, 3)) return INK;
  return FILL;
}

/** The icon as RGBA pixels, ready for the map library's image list. */
export function townhallIcon(): { width: number; height: number; data: Uint8ClampedArray } {
  const data = new Uint8ClampedArray(TOWNHALL_SIZE * TOWNHALL_SIZE * 4);
  for (let py = 0; py < TOWNHALL_SIZE; py++)
    for (let px = 0; px < TOWNHALL_SIZE; px++) {
      const sum = [0, 0, 0, 0];
      for (let sy = 0; sy < SAMPLES; sy++)
        for (let sx = 0; sx < SAMPLES; sx++) {
          const c = colourAt(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES);
          if (!c) continue;
          sum[0] += c[0];
          sum[1] += c[1];
          sum[2] += c[2];
          sum[3] += 1;
        }
      const at = (py * TOWNHALL_SIZE + px) * 4;
      if (sum[3] === 0) continue;
      // Colours unpremultiplied, alpha from the covered share.
      data[at] = Math.round(sum[0] / sum[3]);
      data[at + 1] = Math.round(sum[1] / sum[3]);
      data[at + 2] = Math.round(sum[2] / sum[3]);
      data[at + 3] = Math.round((255 * sum[3]) / SAMPLES ** 2);
    }
  return { width: TOWNHALL_SIZE, height: TOWNHALL_SIZE, data };
}
