import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, expect, test } from "vitest";
import { installMockShell, type MockShell } from "../../shell/mock";
import { flush } from "../../test/flush";
import type { CellularPerson } from "../model/cellularBase";
import type { SavedCellularMap } from "../model/cellularMapSettings";
import { withPlaceLookups, type ListEntry } from "../model/cellPlacement";
import { PeerReview } from "./PeerReviewDialog";

const LIST: ListEntry = { id: "7", carrier: "att", as_of: "2024-03", label: "March", files: [{ path: "/lists/march.csv", sha256: "aa", rows: 3 }] };
const [PERSON] = withPlaceLookups(
  [
    {
      key: "p",
      label: "(555) 010-1111",
      carrier: "att",
      network: "att",
      color: "#000",
      number: "15550101111",
      productionDate: "",
      places: new Map(),
      events: [{ id: "A1:voice:1", kind: "voice", direction: "outgoing", start: "2024-03-05T10:00:00Z", items: [4], cells: [{ cell: "100" }] }],
    } satisfies CellularPerson,
  ],
  new Map([["att", [{ entry: LIST, time: Date.UTC(2024, 2, 1), cells: new Map([["100", { cell: "100", latitude: 41.8, longitude: -87.6 }]]) }]]]),
);
const VIEWS: SavedCellularMap[] = [{ id: "m1", name: "Morning", savedAt: "2024-04-01T12:00:00Z", center: [0, 0], zoom: 12, mapped: ["p|A1:voice:1"] }];

let shell: MockShell;
let written: Array<{ path: string; content: string }>;
beforeEach(() => {
  shell = installMockShell();
  shell.handle("append_frontend_diagnostic", () => null);
  shell.handle("append_error_log", () => null);
  written = [];
  shell.handle("write_text_file", (args) => void written.push(args as { path: string; content: string }));
  shell.handleShell("dialog_save", () => "/out/Peer Review.html");
});

const renderReview = () =>
  render(
    <PeerReview
      views={VIEWS}
      skipped={[]}
      onSkipped={() => {}}
      people={[PERSON]}
      lists={[LIST]}
      places={[]}
      names={{}}
      folder="/db"
      formatTime={(iso) => iso}
      zoneLabel="UTC"
      onClose={() => {}}
    />,
  );

test("Stop before the program has named the job cancels it once it has, and nothing is written", async () => {
  let answer: (reply: { job: number }) => void = () => {};
  const cancels: unknown[] = [];
  shell.handle("cell_site_db", ({ action, args }) => {
    if (action === "cancel") {
      cancels.push(args);
      return true;
    }
    return new Promise((resolve) => (answer = resolve));
  });
  renderReview();
  fireEvent.click(screen.getByRole("button", { name: "Prepare Review of 1 Map" }));
  await act(flush);
  screen.getByRole("region", { name: "Preparing the review" });
  expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
  fireEvent.click(screen.getByRole("button", { name: "Stop" }));
  expect(cancels).toEqual([]);
  await act(async () => {
    answer({ job: 9 });
    await flush();
  });
  expect(cancels).toEqual([{ job: 9 }]);
  await act(async () => {
    shell.emit("cell-site-db-progress", { job: 9, kind: "done", result: [{ list_id: 7, found: [], missing: [], problems: [], cancelled: true }] });
    await flush();
  });
  expect(written).toEqual([]);
  expect(screen.queryByRole("region", { name: "Preparing the review" })).toBeNull();
  screen.getByRole("button", { name: "Cancel" });
});

test("a job that fails without a text still writes the page, saying why the list's files are not known", async () => {
  shell.handle("cell_site_db", () => {
    setTimeout(() => shell.emit("cell-site-db-progress", { job: 3, kind: "error" }), 0);
    return { job: 3 };
  });
  renderReview();
  fireEvent.click(screen.getByRole("button", { name: "Prepare Review of 1 Map" }));
  await act(async () => {
    await flush();
    await new Promise((resolve) => setTimeout(resolve, 5));
    await flush();
  });
  screen.getByText("Saved /out/Peer Review.html");
  expect(written.map((w) => w.path)).toEqual(["/out/Peer Review.html"]);
  const page = new DOMParser().parseFromString(written[0].content, "text/html");
  expect(page.body.textContent).toContain("Which of these files the cells came from is not known: That could not be done.");
});
