// @vitest-environment node
import {
  clampCallout,
  fitSides,
  MAP_CONTROLS_WIDTH,
  clampInside,
  connectorStart,
  cornerPosition,
  defaultCalloutOffset,
  fitFontScale,
  pictureCalloutOffset,
  imageHeight,
  stepImage,
  turnedFrame,
  turnImage,
} from "./boxGeometry";

const area = { width: 800, height: 600 };

describe("callout placement", () => {
  it.each([
    [0, 100, { x: 34, y: -70 }],
    [1, 100, { x: -170, y: -40 }],
    [2, 300, { x: 34, y: -10 }],
    [3, 300, { x: -320, y: -70 }],
  ])("callout %d of width %d starts at %j", (n, width, offset) => {
    expect(defaultCalloutOffset(n, width)).toEqual(offset);
  });

  it.each([
    [0, { x: 34, y: -120 }],
    [1, { x: -230, y: -86 }],
    [2, { x: 34, y: -52 }],
    [3, { x: -230, y: -120 }],
  ])("picture callout %d starts at %j", (n, offset) => {
    expect(pictureCalloutOffset(n)).toEqual(offset);
  });

  it.each([
    ["inside", { x: 400, y: 300 }, { x: 34, y: -70 }, { width: 200, height: 50 }, { x: 434, y: 230 }],
    // Left of the controls' 56 px strip along the right edge, and 8 px clear of it.
    ["past the right edge", { x: 790, y: 300 }, { x: 34, y: -70 }, { width: 200, height: 50 }, { x: 536, y: 230 }],
    ["reaching under the controls", { x: 560, y: 300 }, { x: 34, y: -70 }, { width: 200, height: 50 }, { x: 536, y: 230 }],
    ["past the top", { x: 100, y: 20 }, { x: 34, y: -70 }, { width: 200, height: 50 }, { x: 134, y: 8 }],
    ["small, counted as 120 x 32", { x: 790, y: 590 }, { x: 0, y: 0 }, { width: 10, height: 10 }, { x: 616, y: 560 }],
  ])("a box %s is kept 8 px inside, clear of the controls", (_, anchor, offset, size, at) => {
    expect(clampCallout(anchor, offset, size, area)).toEqual(at);
  });

  it.each([
    ["straight right, clear of a 20 px marker", { x: 100, y: 0 }, { width: 20, height: 20 }, { x: 13, y: 0 }],
    ["diagonal, through the corner", { x: 100, y: 100 }, { width: 20, height: 20 }, { x: 10 + 3 / Math.SQRT2, y: 10 + 3 / Math.SQRT2 }],
    ["straight up, with no clearance", { x: 0, y: -50 }, undefined, { x: 0, y: -3 }],
  ])("the connector leaves its point %s", (_, target, clearance, start) => {
    const got = connectorStart({ x: 0, y: 0 }, target, clearance);
    expect(got.x).toBeCloseTo(start.x, 9);
    expect(got.y).toBeCloseTo(start.y, 9);
  });
});

describe("movable boxes", () => {
  const box = { width: 200, height: 100 };
  it.each([
    ["bottom-left", { x: 12, y: 600 - 28 - 100 }],
    ["bottom-right", { x: 800 - 12 - 200, y: 472 }],
    ["top-left", { x: 12, y: 12 }],
    ["top-right", { x: 800 - 56 - 200, y: 12 }],
  ] as const)("sits in the %s corner at %j", (corner, at) => {
    expect(cornerPosition(corner, box, area)).toEqual(at);
  });

  it("a box dragged to the bottom right comes back inside a smaller parent", () => {
    expect(clampInside({ x: 600, y: 500 }, box, area)).toEqual({ x: 600, y: 500 });
    expect(clampInside({ x: 600, y: 500 }, box, { width: 500, height: 400 })).toEqual({ x: 300, y: 300 });
    expect(clampInside({ x: -5, y: -5 }, box, area)).toEqual({ x: 0, y: 0 });
  });

  it.each([
    ["fits", 1, 200, 600, 0, 1],
    ["twice too tall", 1, 1122, 600, 0, (560 - 2) / 1120],
    ["far too tall, never below a quarter", 1, 10000, 600, 0, 0.25],
    ["a change under 0.02 is ignored", 0.5, 1100, 600, 0, 0.5],
    ["part of it sticks out", 1, 600, 600, 100, (460 - 2) / 598],
  ])("scales its font when it %s", (_, current, natural, parent, overhang, scale) => {
    expect(fitFontScale(current, natural, parent, overhang)).toBeCloseTo(scale, 9);
  });
});

describe("picture adjustments", () => {
  it.each([
    [{}, 1, { turns: 1 }],
    [{ turns: 3 }, 1, {}],
    [{}, -1, { turns: 3 }],
    [{ turns: 1, steps: 2 }, -1, { steps: 2 }],
  ] as const)("%j turned %d is %j", (from, by, to) => {
    expect(turnImage(from, by)).toEqual(to);
  });

  it.each([
    [{}, 120, 1, { steps: 1 }, 136],
    [{ steps: 1 }, 120, -1, {}, 120],
    [{ steps: -3 }, 120, -1, { steps: -3 }, 72], // already at 72 px: the step is not counted
    [{ steps: 17 }, 120, 1, { steps: 18 }, 400], // 400 px at most
    [{ steps: 18 }, 120, 1, { steps: 18 }, 400],
  ] as const)("%j of a %d px picture stepped %d is %j", (from, base, by, to, height) => {
    const next = stepImage(from, base, by);
    expect(next).toEqual(to);
    expect(imageHeight(base, next.steps)).toBe(height);
  });

  it.each([
    [200, 400, 300, { width: 150, height: 200 }],
    [400, 300, 600, { width: 500, height: 250 }],
  ])("a %d px picture of %dx%d turned a quarter sits in %j", (height, w, h, frame) => {
    expect(turnedFrame(height, w, h)).toEqual(frame);
  });
});

describe("the sides of a fit to the records", () => {
  it.each([
    // foot of a bar, the bottom padding
    [0, 70],
    [126, 196],
  ])("foot %d: %d below", (foot, bottom) => {
    const sides = fitSides(foot);
    expect(sides.paddingTopLeft).toEqual([70, 70]);
    expect(sides.paddingBottomRight).toEqual([70 + MAP_CONTROLS_WIDTH, bottom]);
  });
});
