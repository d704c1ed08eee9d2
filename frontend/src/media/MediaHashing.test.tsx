import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, expect, test } from "vitest";
import { noteSaveBegun, noteStoreMoves } from "../storage/caseSave";
import { installMockShell, type MockShell } from "../shell/mock";
import { HashMediaDialog } from "./MediaHashing";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
});

const summary = (hashed: number, already: number, cancelled = false) => ({ total: 3, hashed, already_hashed: already, not_in_return: 0, unreadable: 0, cancelled });

test.each([
  ["the case's copy is hashed for what it lacks, and the first run's summary shown", false, ["Hashed: 3 items", "Already hashed: 0 items"]],
  ["a stop of the copy's run is shown as the stop", true, ["Hashing was stopped. The values finished before the stop were kept.", "Hashed: 1 item", "Already hashed: 1 item"]],
])("a store moved while it was hashed: %s", async (_, stoppedLater, lines) => {
  const answers: Array<(reply: unknown) => void> = [];
  shell.handle("hash_media_store", () => new Promise((resolve) => answers.push(resolve)));
  const dialog = (path: string) => <HashMediaDialog path={path} profileKey="p" onClose={() => {}} onHashed={() => {}} />;
  const view = render(dialog("/parse/run/media.sqlite"));
  fireEvent.click(screen.getByRole("button", { name: "Start hashing" }));
  // The first save of the case moves the store while the run is under way.
  view.rerender(dialog("/case/data/index-1.sqlite"));
  await act(async () => answers[0](summary(3, 0)));
  const calls = shell.callsOf("hash_media_store") as Array<{ path: string; rehash: boolean }>;
  expect(calls.map((c) => c.path)).toEqual(["/parse/run/media.sqlite", "/case/data/index-1.sqlite"]);
  expect(calls[1].rehash).toBe(false);
  await act(async () => answers[1](stoppedLater ? summary(1, 1, true) : summary(0, 3)));
  const shown = screen.getByRole("list", { name: "Hashing summary" }).textContent ?? "";
  for (const line of lines) expect(shown).toContain(line);
  expect(shell.callsOf("hash_media_store")).toHaveLength(2);
});

test("a save that copied the store before the run ended and answers after it: its copy is hashed for what it lacks", async () => {
  const answers: Array<(reply: unknown) => void> = [];
  shell.handle("hash_media_store", () => new Promise((resolve) => answers.push(resolve)));
  render(<HashMediaDialog path="/parse/run2/media.sqlite" profileKey="p" onClose={() => {}} onHashed={() => {}} />);
  fireEvent.click(screen.getByRole("button", { name: "Start hashing" }));
  let land = () => {};
  noteSaveBegun(new Promise<void>((resolve) => (land = resolve)));
  await act(async () => answers[0](summary(3, 0)));
  // The run is done, but the save that began meanwhile has not answered yet.
  expect(shell.callsOf("hash_media_store")).toHaveLength(1);
  await act(async () => {
    noteStoreMoves(new Map([["/parse/run2/media.sqlite", "/case/data/index-2.sqlite"]]));
    land();
  });
  const calls = shell.callsOf("hash_media_store") as Array<{ path: string; rehash: boolean }>;
  expect(calls.map((c) => c.path)).toEqual(["/parse/run2/media.sqlite", "/case/data/index-2.sqlite"]);
  expect(calls[1].rehash).toBe(false);
  await act(async () => answers[1](summary(0, 3)));
  expect(screen.getByRole("list", { name: "Hashing summary" }).textContent).toContain("Hashed: 3 items");
});

test("a store that stays where it is is hashed once", async () => {
  shell.handle("hash_media_store", () => summary(3, 0));
  render(<HashMediaDialog path="/case/data/index-1.sqlite" profileKey="p" onClose={() => {}} onHashed={() => {}} />);
  fireEvent.click(screen.getByRole("button", { name: "Start hashing" }));
  await screen.findByRole("list", { name: "Hashing summary" });
  expect(shell.callsOf("hash_media_store")).toHaveLength(1);
});
