// @vitest-environment node
import { boundText, popoverPlace } from "./DateRangeControl";

describe("the date popover", () => {
  test.each([
    ["under its button", { left: 20, bottom: 300, width: 80 }, { width: 1280, height: 800 }, { left: 20, top: 304, width: 350 }],
    ["pulled in from the right edge", { left: 1100, bottom: 300, width: 80 }, { width: 1280, height: 800 }, { left: 922, top: 304, width: 350 }],
    ["never lower than 148 above the bottom", { left: 20, bottom: 760, width: 80 }, { width: 1280, height: 800 }, { left: 20, top: 652, width: 350 }],
    ["narrowed in a small window, not below 240", { left: 20, bottom: 100, width: 80 }, { width: 200, height: 800 }, { left: 8, top: 104, width: 240 }],
  ])("%s", (_, button, window, place) => expect(popoverPlace(button, window)).toEqual(place));

  test.each([
    ["2024-05-01", "08:30", "start", "2024-05-01T08:30:00"],
    ["2024-05-01", "08:30:15", "end", "2024-05-01T08:30:15"],
    ["2024-05-01", "", "start", "2024-05-01T00:00:00"],
    ["2024-05-01", "", "end", "2024-05-01T23:59:59"],
    ["", "08:30", "start", ""],
  ] as const)("%s %s as %s is %j", (date, time, side, text) => expect(boundText(date, time, side)).toBe(text));
});
