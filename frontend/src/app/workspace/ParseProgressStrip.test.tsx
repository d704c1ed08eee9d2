import { act, render, screen } from "@testing-library/react";
import { installMockShell } from "../../shell/mock";
import { flush } from "../../test/flush";
import { nextParseProgress, ParseProgressStrip, type ParseProgress } from "./ParseProgressStrip";
import { announcedParseProgress, announceParseProgress, setParseRunning } from "./parseStatus";

const last: ParseProgress = { currentPath: "/r/a.zip", stage: "Reading messages", provider: "meta", artifact: "threads", current: 2, total: 9 };

test.each<[string, unknown, ParseProgress]>([
  ["an event without path, stage or total is ignored", { provider: "google", artifact: "x", current: 5 }, last],
  ["a null event is ignored", null, last],
  ["blank texts are no path or stage", { current_path: " ", stage: "", artifact: "y" }, last],
  ["empty fields keep their last value", { stage: "Writing stores", artifact: "" }, { ...last, stage: "Writing stores" }],
  [
    "a full event replaces every field",
    { current_path: "/r/b.zip", stage: "s", provider: "google", artifact: "mail", current: 1, total: 3, fraction: 0.3 },
    { currentPath: "/r/b.zip", stage: "s", provider: "google", artifact: "mail", current: 1, total: 3, fraction: 0.3 },
  ],
  ["a total alone counts", { total: 12, current: "seven" }, { ...last, total: 12 }],
])("%s", (_, payload, expected) => {
  expect(nextParseProgress(last, payload)).toEqual(expected);
});

test("the strip follows the program's parse events", async () => {
  const shell = installMockShell();
  render(<ParseProgressStrip />);
  await flush();
  const bar = screen.getByRole("progressbar", { name: "Parse progress" });
  expect(bar.getAttribute("aria-valuenow")).toBeNull();
  act(() => shell.emit("parse-progress", { current_path: "/r/return.zip", stage: "Reading messages", provider: "META", current: 3, total: 12 }));
  expect(screen.getByText("META: Reading messages")).toBeTruthy();
  expect(screen.getByText("3 of 12")).toBeTruthy();
  expect(screen.getByTitle("/r/return.zip")).toBeTruthy();
  expect(bar.getAttribute("aria-valuenow")).toBe("25");
  act(() => shell.emit("parse-progress", { stage: "Writing stores", fraction: 0.9 }));
  expect(screen.getByText("META: Writing stores")).toBeTruthy();
  expect(bar.getAttribute("aria-valuenow")).toBe("90");
});

test("a run of the page's own shows where it stands until the program's events say more", async () => {
  const shell = installMockShell();
  announceParseProgress({ stage: "Preparing...", current: 0, total: 2 });
  render(<ParseProgressStrip />);
  await flush();
  expect(screen.getByText("Preparing...")).toBeTruthy();
  expect(screen.getByText("0 of 2")).toBeTruthy();
  act(() => announceParseProgress({ stage: "Parsing", current: 1, total: 2, currentPath: "/r/second.zip" }));
  expect(screen.getByText("1 of 2")).toBeTruthy();
  expect(screen.getByTitle("/r/second.zip")).toBeTruthy();
  act(() => shell.emit("parse-progress", { stage: "Reading messages", provider: "META" }));
  expect(screen.getByText("META: Reading messages")).toBeTruthy();
  act(() => setParseRunning(false));
  expect(announcedParseProgress()).toBeNull();
});
