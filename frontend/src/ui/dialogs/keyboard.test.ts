import { keyHandler } from "./keyboard";

function press(init: KeyboardEventInit, target: EventTarget = document.createElement("input"), composing = false) {
  const enter = vi.fn();
  const escape = vi.fn();
  const event = new KeyboardEvent("keydown", { ...init, cancelable: true, bubbles: true, isComposing: composing });
  Object.defineProperty(event, "target", { value: target });
  keyHandler(enter, escape)(event);
  return { enter: enter.mock.calls.length, escape: escape.mock.calls.length, stopped: event.defaultPrevented };
}

test.each<[string, () => ReturnType<typeof press>, { enter: number; escape: number; stopped: boolean }]>([
  ["Enter in a field", () => press({ key: "Enter" }), { enter: 1, escape: 0, stopped: true }],
  ["Enter while composing", () => press({ key: "Enter" }, undefined, true), { enter: 0, escape: 0, stopped: false }],
  ["Enter on a button", () => press({ key: "Enter" }, document.createElement("button")), { enter: 0, escape: 0, stopped: false }],
  ["Escape", () => press({ key: "Escape" }), { enter: 0, escape: 1, stopped: true }],
  ["Escape on a button", () => press({ key: "Escape" }, document.createElement("button")), { enter: 0, escape: 1, stopped: true }],
  ["another key", () => press({ key: "a" }), { enter: 0, escape: 0, stopped: false }],
])("%s", (_, run, expected) => {
  expect(run()).toEqual(expected);
});
