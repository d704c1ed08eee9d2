// @vitest-environment node
import { blur, fillShape, heatColor, heatLevel, heatPicture, pointPeak, shapeKernelRadius, shapePeak, tripleBoxKernel } from "./heat";

describe("heat colour and opacity", () => {
  it.each([
    [0, [0x1f, 0x1f, 0xff]],
    [0.3, [0x00, 0x90, 0xff]],
    [0.45, [0x00, 0xe0, 0x5a]],
    [0.62, [0xff, 0xe6, 0x00]],
    [0.76, [0xff, 0x22, 0x00]],
    [0.9, [0xff, 0x8a, 0x8a]],
    [1, [0xff, 0xff, 0xff]],
  ])("at %d the gradient passes its stop", (t, rgb) => {
    const [r, g, b] = heatColor(t);
    // The nearest of 256 steps, so within one step of the stop's colour.
    for (const [got, want] of [
      [r, rgb[0]],
      [g, rgb[1]],
      [b, rgb[2]],
    ])
      expect(Math.abs(got - want)).toBeLessThanOrEqual(3);
  });

  it.each([
    [0, 0],
    [0.05, 55],
    [0.1, 110],
    [0.2, 219],
    [0.5, 219],
  ])("opacity at %d is %d", (t, alpha) => {
    expect(heatColor(t)[3]).toBe(alpha);
  });

  it.each([
    // With saturation 5 %, everything above 5 % of the peak is white.
    [0.05, 1, 0.05, 1],
    [0.05, 1, 0.049, Math.pow(0.049 / 0.05, 0.6)],
    [1, 1, 0.5, Math.pow(0.5, 0.6)],
    [1, 1, 2, 1],
  ])("saturation %d, peak %d: a value %d is level %d", (saturation, peak, value, level) => {
    expect(heatLevel(value, peak * saturation)).toBeCloseTo(level, 9);
  });
});

describe("the field", () => {
  it("three box passes keep the total of a point away from the edges", () => {
    const cols = 60;
    const rows = 60;
    const field = new Float32Array(cols * rows);
    field[30 * cols + 30] = 5;
    blur(field, cols, rows, 3);
    const total = field.reduce((s, v) => s + v, 0);
    expect(total).toBeCloseTo(5, 4);
    // Spread over 3 * 3 cells either way, and symmetric.
    expect(field[30 * cols + 30 + 9]).toBeGreaterThan(0);
    expect(field[30 * cols + 30 + 10]).toBeLessThan(1e-6);
    expect(field[30 * cols + 27]).toBeCloseTo(field[30 * cols + 33], 6);
  });

  it("the point peak is the blurred value at the point's cell, at least 1", () => {
    const k = tripleBoxKernel(2);
    expect(k.reduce((s, v) => s + v, 0)).toBeCloseTo(1, 9);
    expect(pointPeak([{ x: 100, y: 100, weight: 4 }], 2)).toBe(1);
    // 1000 points on one cell: weight times the kernel's middle squared.
    const crowd = Array.from({ length: 1000 }, () => ({ x: 100.5, y: 100.5, weight: 1 }));
    expect(pointPeak(crowd, 2)).toBeCloseTo(1000 * k[6] * k[6], 6);
    // The peak is what the screen field reaches at that cell.
    const picture = new Float32Array(41 * 41);
    picture[20 * 41 + 20] = 1000;
    blur(picture, 41, 41, 2);
    expect(picture[20 * 41 + 20]).toBeCloseTo(pointPeak(crowd, 2), 2);
  });

  it("the shape peak is the largest sum of overlapping shapes", () => {
    const square = (x: number, y: number, size: number, weight: number) => ({
      points: [
        { x, y },
        { x: x + size, y },
        { x: x + size, y: y + size },
        { x, y: y + size },
      ],
      weight,
    });
    expect(shapePeak([square(0, 0, 10, 2), square(5, 5, 10, 3)])).toBe(5);
    expect(shapePeak([square(0, 0, 10, 2), square(20, 20, 10, 3)])).toBe(3);
    expect(shapePeak([])).toBe(1);
  });

  it("fills a shape by the cell centres it covers, and a thin one by its middle cell", () => {
    const field = new Float32Array(10 * 10);
    fillShape(
      field,
      10,
      10,
      [
        { x: 2, y: 2 },
        { x: 6, y: 2 },
        { x: 6, y: 5 },
        { x: 2, y: 5 },
      ],
      1,
    );
    expect(field.reduce((s, v) => s + v, 0)).toBe(12);
    const thin = new Float32Array(10 * 10);
    fillShape(
      thin,
      10,
      10,
      [
        { x: 4.1, y: 1 },
        { x: 4.3, y: 1 },
        { x: 4.3, y: 3 },
        { x: 4.1, y: 3 },
      ],
      1,
    );
    expect(
      Array.from(thin.entries())
        .filter(([, v]) => v > 0)
        .map(([i]) => i),
    ).toEqual([14, 24]);
  });

  it("the kernel radius of shapes is what 60 m span, between 6 and 22", () => {
    expect(shapeKernelRadius(500)).toBe(12);
    expect(shapeKernelRadius(10)).toBe(22);
    expect(shapeKernelRadius(5000)).toBe(6);
  });

  it("draws one picture cell per grid cell, clear where nothing is", () => {
    const picture = heatPicture(40, 20, [{ x: 20, y: 10, weight: 1 }], [], 1, 0.1);
    expect([picture.cols, picture.rows]).toEqual([20, 10]);
    const at = (col: number, row: number) => Array.from(picture.rgba.slice((row * 20 + col) * 4, (row * 20 + col) * 4 + 4));
    expect(at(10, 5)[3]).toBeGreaterThan(0);
    expect(at(0, 0)).toEqual([0, 0, 0, 0]);
  });
});
