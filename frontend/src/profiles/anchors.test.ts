import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { captureAnchor, readingLine, restoreAnchor } from "./anchors";

/**
 * A reader view of 600 px with rows 100 px apart, laid out by hand (jsdom lays
 * nothing out): a row's top follows the view's scrollTop.
 */
function viewOf(ids: string[]) {
  const view = document.createElement("div");
  Object.defineProperty(view, "clientHeight", { value: 600 });
  view.getBoundingClientRect = () => ({ top: 0, bottom: 600, height: 600 }) as DOMRect;
  ids.forEach((id, index) => {
    const row = document.createElement("div");
    row.dataset.chatRow = "";
    row.dataset.messageId = id;
    row.dataset.sentRaw = `2024-01-0${index + 1}`;
    row.getBoundingClientRect = () => ({ top: index * 100 - view.scrollTop, height: 90 }) as DOMRect;
    view.append(row);
  });
  document.body.append(view);
  return view;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = "";
});

describe("reader scroll anchors", () => {
  test.each([
    [100, 96],
    [600, 210],
    [1000, 350],
  ])("the reading line of a %i px view is %i px down", (height, line) => expect(readingLine(height)).toBe(line));

  test("the anchor is the row nearest the reading line, and a later list brings that row back to its offset", () => {
    const view = viewOf(["m1", "m2", "m3", "m4", "m5"]);
    view.scrollTop = 10;
    const anchor = captureAnchor(view);
    expect([anchor.messageId, anchor.index, anchor.offsetTop]).toEqual(["m3", 2, 190]);

    // The same messages with two more above: the row moved down by 200 px.
    document.body.innerHTML = "";
    const later = viewOf(["m0", "m00", "m1", "m2", "m3", "m4", "m5"]);
    restoreAnchor(later, anchor);
    vi.runAllTimers();
    const row = later.querySelector<HTMLElement>('[data-message-id="m3"]')!;
    expect(row.getBoundingClientRect().top).toBe(190);
  });

  test("a wheel turn during the restore stops it", () => {
    const view = viewOf(["m1", "m2", "m3"]);
    const stop = restoreAnchor(view, { ...captureAnchor(view), messageId: "m9", sentRaw: "", sentMs: Number.NaN, index: 4 });
    view.dispatchEvent(new Event("wheel"));
    view.scrollTop = 55;
    vi.runAllTimers();
    expect(view.scrollTop).toBe(55);
    stop();
  });
});
