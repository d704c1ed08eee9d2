import { flush } from "../../test/flush";
import { keepInside } from "./keepInside";

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Lays an element out at a box; its drawn place follows the translation keepInside applies. */
function placed(element: HTMLElement, box: Box) {
  let at = box;
  element.getBoundingClientRect = () => {
    const m = /translate\((-?[\d.]+)px, (-?[\d.]+)px\)/.exec(element.style.transform);
    const [dx, dy] = m ? [Number(m[1]), Number(m[2])] : [0, 0];
    const left = at.left + dx;
    const top = at.top + dy;
    return { left, top, right: left + at.width, bottom: top + at.height, width: at.width, height: at.height, x: left, y: top, toJSON: () => ({}) };
  };
  Object.defineProperty(element, "scrollHeight", { get: () => at.height, configurable: true });
  return (next: Box) => (at = next);
}

let stops: Array<() => void> = [];
beforeEach(() => {
  document.body.innerHTML = "";
  Object.assign(window, { innerWidth: 1000, innerHeight: 800 });
});
afterEach(() => {
  stops.forEach((stop) => stop());
  stops = [];
});

function popover(box: Box, parent: HTMLElement = document.body) {
  const element = document.createElement("div");
  parent.append(element);
  const move = placed(element, box);
  stops.push(keepInside(element));
  return { element, move };
}

test.each<[string, Box, string]>([
  ["past the right edge it moves left", { left: 950, top: 10, width: 100, height: 50 }, "translate(-58px, 0px)"],
  ["before the left edge it moves right", { left: -20, top: 10, width: 100, height: 50 }, "translate(28px, 0px)"],
  ["below the bottom it moves up", { left: 10, top: 780, width: 100, height: 50 }, "translate(0px, -38px)"],
  ["wider than the window its left edge stays in sight", { left: 0, top: 10, width: 1200, height: 50 }, "translate(8px, 0px)"],
  ["inside the window it stays", { left: 100, top: 100, width: 100, height: 50 }, ""],
])("%s", (_, box, transform) => {
  const { element } = popover(box);
  expect(element.style.transform).toBe(transform);
});

test("an ancestor that clips its content narrows the bounds, up to a fixed ancestor", () => {
  const clipper = document.createElement("div");
  clipper.style.overflow = "hidden";
  clipper.getBoundingClientRect = () => ({ left: 100, top: 100, right: 500, bottom: 500, width: 400, height: 400, x: 100, y: 100, toJSON: () => ({}) });
  document.body.append(clipper);
  const { element } = popover({ left: 450, top: 120, width: 100, height: 50 }, clipper);
  expect(element.style.transform).toBe("translate(-58px, 0px)");

  const outside = document.createElement("div");
  outside.style.overflow = "hidden";
  outside.getBoundingClientRect = () => ({ left: 0, top: 0, right: 200, bottom: 200, width: 200, height: 200, x: 0, y: 0, toJSON: () => ({}) });
  const fixed = document.createElement("div");
  fixed.style.position = "fixed";
  outside.append(fixed);
  document.body.append(outside);
  // The clipping ancestor beyond the fixed one does not count.
  const inner = popover({ left: 450, top: 120, width: 100, height: 50 }, fixed);
  expect(inner.element.style.transform).toBe("");
});

test("an element with fixed position keeps to the window alone", () => {
  const clipper = document.createElement("div");
  clipper.style.overflow = "auto";
  clipper.getBoundingClientRect = () => ({ left: 0, top: 0, right: 200, bottom: 200, width: 200, height: 200, x: 0, y: 0, toJSON: () => ({}) });
  document.body.append(clipper);
  const element = document.createElement("div");
  element.style.position = "fixed";
  clipper.append(element);
  placed(element, { left: 300, top: 300, width: 100, height: 50 });
  stops.push(keepInside(element));
  expect(element.style.transform).toBe("");
});

test("a taller element is capped to the bounds and scrolls, and uncapped when it fits again", () => {
  const { element, move } = popover({ left: 10, top: 10, width: 100, height: 2000 });
  expect([element.style.maxHeight, element.style.overflowY]).toEqual(["784px", "auto"]);
  move({ left: 10, top: 10, width: 100, height: 300 });
  window.dispatchEvent(new Event("resize"));
  expect([element.style.maxHeight, element.style.overflowY]).toEqual(["", ""]);
});

test("a new left or a resized window places it again; after stopping nothing moves", async () => {
  const { element, move } = popover({ left: 100, top: 100, width: 100, height: 50 });
  move({ left: 960, top: 100, width: 100, height: 50 });
  element.style.left = "960px";
  await flush();
  expect(element.style.transform).toBe("translate(-68px, 0px)");

  Object.assign(window, { innerWidth: 2000 });
  window.dispatchEvent(new Event("resize"));
  expect(element.style.transform).toBe("");

  stops.pop()!();
  Object.assign(window, { innerWidth: 500 });
  window.dispatchEvent(new Event("resize"));
  expect(element.style.transform).toBe("");
});
