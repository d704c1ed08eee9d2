// @vitest-environment node
import { clampSideWidth, fitKey, flyoutsLeft, grownSideWidth, mapMenuHeight, placeMenu, slideSize, SHAPE_RATIO } from "./frameGeometry";

describe("slide shapes", () => {
  it.each([
    // A wide window: the height decides, the width follows the ratio.
    ["16:9", { availableWidth: 1800, availableHeight: 800, barHeight: 0, headerHeight: 80, border: 2 }, 1422, 718],
    ["4:3", { availableWidth: 1800, availableHeight: 800, barHeight: 0, headerHeight: 80, border: 2 }, 1066, 718],
    // The options bar and bottom panel take height from the picture first.
    ["16:9", { availableWidth: 1800, availableHeight: 800, barHeight: 100, headerHeight: 80, border: 2 }, 1244, 618],
    // A narrow window: the width decides.
    ["16:9", { availableWidth: 640, availableHeight: 800, barHeight: 0, headerHeight: 80, border: 2 }, 640, 278],
    // Never below 160 px of map, never a negative width.
    ["4:3", { availableWidth: 200, availableHeight: 800, barHeight: 0, headerHeight: 80, border: 2 }, 200, 160],
    ["16:9", { availableWidth: 1000, availableHeight: 50, barHeight: 100, headerHeight: 80, border: 2 }, 0, 160],
  ] as const)("%s in %j is %d wide with a %d px map", (shape, room, width, mapHeight) => {
    expect(slideSize(SHAPE_RATIO[shape], room)).toEqual({ width, mapHeight });
  });
});

describe("side column", () => {
  it.each([
    [100, 1280, 300],
    [500, 1280, 500],
    [2000, 1280, 768], // 60 % of the window
    [2000, 1920, 900], // 900 px at most
    [2000, 2400, 900],
    [100, 400, 240], // a tiny window: 60 % wins over the 300 px least
  ])("a width of %d in a %d px window is %d", (width, windowWidth, expected) => {
    expect(clampSideWidth(width, windowWidth)).toBe(expected);
  });

  it.each([
    [400, 1, 1280, 400], // 1 px of overflow is not growth
    [400, 2, 1280, 402],
    [400, 5000, 1280, 768],
    [400, 0, 1280, 400],
  ])("a %d px column overflowing by %d px grows to %d", (width, overflow, windowWidth, expected) => {
    expect(grownSideWidth(width, overflow, windowWidth)).toBe(expected);
  });
});

describe("right-click menus", () => {
  const area = { width: 1000, height: 700 };
  const menu = { width: 236, height: mapMenuHeight(false, false) };
  it.each([
    ["top left", 2, 3, { left: 8, top: 8 }],
    ["top right", 995, 5, { left: 1000 - 8 - 236, top: 8 }],
    ["bottom left", 4, 698, { left: 8, top: 700 - 8 - 262 }],
    ["bottom right", 999, 699, { left: 1000 - 8 - 236, top: 700 - 8 - 262 }],
    ["middle", 400, 300, { left: 400, top: 300 }],
  ])("opened near the %s it stays inside", (_, x, y, expected) => {
    const at = placeMenu(x, y, menu, area);
    expect(at).toEqual(expected);
    expect(at.left + menu.width).toBeLessThanOrEqual(area.width - 8);
    expect(at.top + menu.height).toBeLessThanOrEqual(area.height - 8);
  });

  it.each([
    [false, false, 262],
    [true, false, 370],
    [false, true, 291],
    [true, true, 399],
  ])("with a point section %s and a restore entry %s it keeps %d px", (point, restore, height) => {
    expect(mapMenuHeight(point, restore)).toBe(height);
  });

  it.each([
    [500, 1000, false],
    [566, 1000, false], // 566 + 236 + 198 = 1000: still fits
    [567, 1000, true],
  ])("a menu at %d in a %d px map opens flyouts to the left: %s", (left, width, expected) => {
    expect(flyoutsLeft(left, 236, width)).toBe(expected);
  });
});

describe("fit key", () => {
  const a = [38.8977, -77.0365] as const;
  const b = [40.7128, -74.006] as const;
  it("is the same for the same points rebuilt and for moves below seven decimals", () => {
    expect(
      fitKey([
        [a[0], a[1]],
        [b[0], b[1]],
      ]),
    ).toBe(fitKey([a, b]));
    expect(fitKey([[a[0] + 1e-9, a[1]], b])).toBe(fitKey([a, b]));
  });
  it.each([
    ["a point moved by 1e-6", [[a[0] + 1e-6, a[1]], b]],
    ["the order changed", [b, a]],
    ["a point added", [a, b, a]],
    ["latitude and longitude swapped", [[a[1], a[0]], b]],
  ] as Array<[string, Array<readonly [number, number]>]>)("changes when %s", (_, moved) => {
    expect(fitKey(moved)).not.toBe(fitKey([a, b]));
  });
  it("starts with the count", () => {
    expect(fitKey([])).toMatch(/^0:/);
    expect(fitKey([a, b])).toMatch(/^2:/);
  });
});
