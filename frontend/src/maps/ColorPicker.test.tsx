import { act, fireEvent, render, screen } from "@testing-library/react";
import { ColorPicker } from "./ColorPicker";
import { mapKeys } from "./mapSettings";

beforeEach(() => localStorage.clear());

function open(value = "#112233") {
  const onCommit = vi.fn();
  const onPreview = vi.fn();
  const view = render(<ColorPicker value={value} label="Fill Color" onCommit={onCommit} onPreview={onPreview} />);
  const field = screen.getByRole("textbox", { name: "Hex color" }) as HTMLInputElement;
  const enter = (text: string) => {
    fireEvent.change(field, { target: { value: text } });
    fireEvent.keyDown(field, { key: "Enter" });
  };
  return { onCommit, onPreview, field, enter, view };
}

const recent = () => JSON.parse(localStorage.getItem(mapKeys.recentColors) ?? "[]");

test.each([
  ["abc", "#aabbcc", "#aabbcc"],
  ["#1A2B3C", "#1a2b3c", "#1a2b3c"],
  ["#ab", null, "#112233"],
  ["blue", null, "#112233"],
])("entering %j commits %j and leaves %j in the field", (text, committed, shown) => {
  const { onCommit, field, enter } = open();
  enter(text);
  if (committed) expect(onCommit).toHaveBeenCalledWith(committed);
  else expect(onCommit).not.toHaveBeenCalled();
  expect(field.value).toBe(shown);
});

test("a named swatch commits at once but is never a recent colour; a fifth custom colour drops the oldest", () => {
  const { onCommit, enter } = open();
  fireEvent.click(screen.getByRole("button", { name: "Black" }));
  expect(onCommit).toHaveBeenLastCalledWith("#000000");
  expect(recent()).toEqual([]);
  for (const c of ["#111111", "#222222", "#333333", "#444444", "#555555"]) enter(c);
  expect(recent()).toEqual(["#555555", "#444444", "#333333", "#222222"]);
  // The recent row offers them, newest first.
  fireEvent.click(screen.getByRole("button", { name: "#222222" }));
  expect(recent()).toEqual(["#222222", "#555555", "#444444", "#333333"]);
});

test("a spectrum drag previews at once and commits when it ends", () => {
  vi.useFakeTimers();
  try {
    const { onCommit, onPreview } = open();
    fireEvent.click(screen.getByRole("button", { name: "Spectrum" }));
    const hue = screen.getByLabelText("Hue");
    hue.setPointerCapture = () => {};
    hue.hasPointerCapture = () => true;
    hue.getBoundingClientRect = () => ({ left: 0, top: 0, width: 14, height: 100, right: 14, bottom: 100, x: 0, y: 0, toJSON: () => ({}) });
    fireEvent.pointerDown(hue, { clientX: 5, clientY: 50, pointerId: 1 });
    expect(onPreview).toHaveBeenCalledTimes(1);
    expect(onCommit).not.toHaveBeenCalled();
    // A pending preview commits by itself 250 ms after the last change.
    act(() => {
      vi.advanceTimersByTime(250);
    });
    expect(onCommit).toHaveBeenCalledTimes(1);
    fireEvent.pointerUp(hue, { clientX: 5, clientY: 0, pointerId: 1 });
    expect(onCommit).toHaveBeenCalledTimes(2);
  } finally {
    vi.useRealTimers();
  }
});
