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
  ["an event naming no provider keeps none", { stage: "Preparing messages for reading", provider: "" }, { ...last, stage: "Preparing messages for reading", provider: undefined }],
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
  // The program's preparation of the stores counts messages.
  act(() =>
    shell.emit("parse-progress", {
      stage: "Preparing messages for reading",
      provider: "",
      artifact: "Ordering messages by time",
      current: 250000,
      total: 1000000,
      fraction: 0.04,
    }),
  );
  expect(screen.getByText("Ordering messages by time")).toBeTruthy();
  expect(screen.getByText("250,000 of 1,000,000")).toBeTruthy();
});

test("a batch of the page's own counts its returns apart from the program's counts, and its bar spans them all", async () => {
  const shell = installMockShell();
  announceParseProgress({ mode: "batch", stage: "Preparing...", current: 0, total: 2 });
  render(<ParseProgressStrip />);
  await flush();
  const bar = screen.getByRole("progressbar", { name: "Parse progress" });
  expect(screen.getByText("Preparing...")).toBeTruthy();
  expect(screen.getByText("0 of 2 returns parsed")).toBeTruthy();
  expect(bar.getAttribute("aria-valuenow")).toBe("0");
  act(() => shell.emit("parse-progress", { stage: "Reading messages", provider: "META", current: 3, total: 4 }));
  expect(screen.getByText("META: Reading messages")).toBeTruthy();
  expect(screen.getByText("3 of 4")).toBeTruthy();
  expect(screen.getByText("0 of 2 returns parsed")).toBeTruthy();
  expect(bar.getAttribute("aria-valuenow")).toBe("38");

  // The next return starts afresh: nothing of the last one's provider, stage or counts.
  act(() => announceParseProgress({ mode: "batch", stage: "Parsing", current: 1, total: 2, currentPath: "/r/second" }));
  expect(screen.getByText("Parsing")).toBeTruthy();
  expect(screen.queryByText("3 of 4")).toBeNull();
  expect(screen.getByText("1 of 2 returns parsed")).toBeTruthy();
  expect(screen.getByTitle("/r/second").textContent).toBe("Return: /r/second");
  expect(bar.getAttribute("aria-valuenow")).toBe("50");
  act(() => shell.emit("parse-progress", { current_path: "/r/second/messages.html", fraction: 0.5 }));
  expect(screen.getByTitle("/r/second/messages.html").textContent).toBe("/r/second/messages.html");
  expect(bar.getAttribute("aria-valuenow")).toBe("75");
  act(() => setParseRunning(false));
  expect(announcedParseProgress()).toBeNull();
});

test.each<["file" | "folder", string, string]>([
  ["file", "/r/return.zip", "File: /r/return.zip"],
  ["folder", "/r/return", "Folder: /r/return"],
])("one return of the page's own (%s) says what it parses and counts no returns", async (mode, path, line) => {
  installMockShell();
  announceParseProgress({ mode, stage: "Parsing", current: 0, total: 1, currentPath: path });
  render(<ParseProgressStrip />);
  await flush();
  expect(screen.getByTitle(path).textContent).toBe(line);
  expect(screen.queryByText(/returns parsed/)).toBeNull();
  expect(screen.getByRole("progressbar", { name: "Parse progress" }).getAttribute("aria-valuenow")).toBeNull();
});

test("a folder of two returns names each provider as it is read, and the folder, never the program's own files", async () => {
  const shell = installMockShell();
  announceParseProgress({ mode: "folder", stage: "Parsing", current: 0, total: 1, currentPath: "/r/case" });
  render(<ParseProgressStrip />);
  await flush();
  act(() => shell.emit("parse-progress", { current_path: "/r/case/snap.zip!chat_history.json", stage: "Reading files", provider: "snapchat", current: 1, total: 2 }));
  expect(screen.getByText("SNAPCHAT: Reading files")).toBeTruthy();
  expect(screen.getByTitle("/r/case/snap.zip!chat_history.json")).toBeTruthy();
  // The program prepares the Instagram store the back end left, in a working folder of its own.
  act(() => shell.emit("parse-progress", { stage: "Preparing messages for reading", provider: "Instagram", artifact: "Ordering messages by time", current: 0, total: 10 }));
  expect(screen.getByText("Instagram: Preparing messages for reading")).toBeTruthy();
  act(() =>
    shell.emit("parse-progress", { current_path: "/home/u/.local/share/zarvo/parse-runs/1-ab/message-stores/x.sqlite", stage: "Completing stores", provider: "instagram" }),
  );
  expect(screen.getByText("Instagram: Completing stores")).toBeTruthy();
  expect(screen.queryByText(/parse-runs/)).toBeNull();
  expect(screen.getByTitle("/r/case").textContent).toBe("Folder: /r/case");
});
