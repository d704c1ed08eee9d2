import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { blankWorkspace } from "../../model/caseFile";
import type { CaseFile } from "../../model/types";
import { installMockShell, type MockShell } from "../../shell/mock";
import { flush } from "../../test/flush";
import { profileOf } from "../../test-fixtures/profile";
import { caseStore } from "../../storage/caseStore";
import { OUTDATED_LYFT } from "./CaseListFlow";
import { projectValue, savedMetadata } from "../../storage/caseSave";
import { setParseRunning } from "./parseStatus";
import { Workspace } from "./Workspace";

let shell: MockShell;
const NAME_KEY = "zarvodesk.profile-names.v1";
const OPEN_KEY = "zarvo.open-case.v1";

const withProfile = (key: string, raw: Record<string, unknown> = {}): CaseFile => ({
  ...blankWorkspace(),
  sourcePaths: [`/returns/${key}`],
  providers: [{ key, displayName: key, icon: "", profiles: [profileOf({ provider: key, id: `${key}-1`, displayName: `${key} account`, raw })] }],
});

const saved = (id: string, caseFile: CaseFile, at: string) => savedMetadata(caseFile, id, id, at, new Date(at));

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  caseStore.clear();
  shell = installMockShell();
  shell.handle("get_saved_projects_location", () => "/home/ana/Zarvo cases");
  const cases: Record<string, CaseFile> = {
    Alpha: withProfile("google"),
    Beta: blankWorkspace(),
    Lyft: withProfile("lyft", { lyft_rides: [] }),
  };
  const metas = Object.entries(cases).map(([id, caseFile], n) => saved(id, caseFile, `2024-0${n + 1}-01T00:00:00.000Z`));
  shell.handle("list_saved_projects", () => JSON.stringify(metas.slice().reverse()));
  shell.handle("read_saved_project", ({ projectId }) => {
    const meta = metas.find((m) => m.id === projectId)!;
    return JSON.stringify(projectValue(cases[meta.id], meta, { [NAME_KEY]: '{"google:google-1":"Harbour"}' }, false));
  });
});

afterEach(() => act(() => setParseRunning(false)));

async function open() {
  render(<Workspace />);
  await act(flush);
  return screen.getByRole("region", { name: "Cases" });
}

const row = (panel: HTMLElement, name: string) => within(panel).getByRole("listitem", { name });

const WAIT = { timeout: 5000 };

test.each([
  ["Open", "Opening another case"],
  ["Merge 2 Cases", "Merging cases"],
])("while a parse runs, %s is refused with the notice", async (button, action) => {
  const panel = await open();
  act(() => setParseRunning(true));
  fireEvent.click(within(row(panel, "Alpha")).getByRole("checkbox"));
  fireEvent.click(within(row(panel, "Beta")).getByRole("checkbox"));
  fireEvent.click(button === "Open" ? within(row(panel, "Alpha")).getByRole("button", { name: "Open" }) : within(panel).getByRole("button", { name: button }));
  const notice = await screen.findByRole("dialog", { name: "A parse is still running" }, WAIT);
  expect(notice.textContent).toContain(`${action} is available when it finishes.`);
  expect(shell.callsOf("read_saved_project")).toEqual([]);
});

describe("a failed open changes nothing", () => {
  test.each([
    [
      "a file the program cannot parse",
      () =>
        shell.handle("read_saved_project", () => {
          throw "Failed to parse saved project: expected value at line 1";
        }),
      "Failed to parse saved project: expected value at line 1",
    ],
    ["a case holding an outdated Lyft parse", () => {}, OUTDATED_LYFT],
    [
      "case work that is not the case's",
      () =>
        shell.handle("read_saved_project", () =>
          JSON.stringify({
            ...JSON.parse(JSON.stringify(projectValue(withProfile("google"), saved("Lyft", blankWorkspace(), "2024-01-01T00:00:00Z"), {}, false))),
            communicationBookmarks: { "zarvo.theme": "x" },
          }),
        ),
      "Invalid case bookmark data.",
    ],
  ])("%s", async (_what, arrange, message) => {
    arrange();
    localStorage.setItem(OPEN_KEY, '{"id":"Earlier","name":"Earlier"}');
    const panel = await open();
    // Work of the workspace as it is, made after start-up.
    act(() => caseStore.set("zarvodesk.map-places.v1", '{"kept":true}'));
    fireEvent.click(within(row(panel, "Lyft")).getByRole("button", { name: "Open" }));
    expect((await screen.findByRole("dialog", { name: "Unable to Open Saved Case" }, WAIT)).textContent).toContain(message);
    expect(localStorage.getItem(OPEN_KEY)).toBe('{"id":"Earlier","name":"Earlier"}');
    expect(caseStore.get("zarvodesk.map-places.v1")).toBe('{"kept":true}');
    expect(caseStore.get(NAME_KEY)).toBeNull();
    expect(row(panel, "Lyft").getAttribute("aria-current")).toBeNull();
  });
});

test("opening takes the case, its work and its name on disk; the open case is kept for a reload", async () => {
  const panel = await open();
  fireEvent.click(within(row(panel, "Alpha")).getByRole("button", { name: "Open" }));
  await waitFor(() => expect(row(panel, "Alpha").getAttribute("aria-current")).toBe("true"), WAIT);
  expect(within(screen.getByRole("complementary", { name: "Case sidebar" })).getByText("Harbour")).toBeTruthy();
  expect(JSON.parse(localStorage.getItem(OPEN_KEY)!)).toEqual({ id: "Alpha", name: "Alpha" });
  expect(shell.callsOf("set_source_relocations")).toEqual([{ relocations: [] }]);
  // The id its name gives is its own: nothing to bring in line.
  expect(shell.callsOf("sync_saved_project_file_name")).toEqual([]);
});

test("a merge whose save fails removes nothing and leaves the workspace empty", async () => {
  shell.handle("write_saved_project", () => {
    throw "No space left on the disk.";
  });
  const panel = await open();
  fireEvent.click(within(row(panel, "Alpha")).getByRole("checkbox"));
  fireEvent.click(within(row(panel, "Beta")).getByRole("checkbox"));
  fireEvent.click(within(panel).getByRole("button", { name: "Merge 2 Cases" }));
  const dialog = await screen.findByRole("dialog", { name: "Merge Cases" }, WAIT);
  expect((within(dialog).getByRole("textbox", { name: "Case Name" }) as HTMLInputElement).value).toBe("Merged - Beta + Alpha");
  fireEvent.click(within(dialog).getByRole("button", { name: "Merge" }));
  expect((await within(dialog).findByRole("alert", {}, WAIT)).textContent).toBe("No space left on the disk.");
  expect(shell.callsOf("write_saved_project")).toHaveLength(1);
  expect(shell.callsOf("delete_saved_project")).toEqual([]);
  expect(screen.getByRole("complementary", { name: "Case sidebar" }).querySelectorAll(".profile-button")).toHaveLength(0);
  expect(localStorage.getItem(OPEN_KEY)).toBeNull();
  expect(caseStore.get(NAME_KEY)).toBeNull();
});

test.each([
  ["brought in line", () => "Alpha", "Alpha"],
  [
    "kept under its old id when that fails",
    () => {
      throw "A saved project with that name already exists. Choose a different name.";
    },
    "alpha (old)",
  ],
])("a case whose file name no longer follows its name is %s", async (_what, sync, id) => {
  const meta = { ...saved("alpha (old)", withProfile("google"), "2024-01-01T00:00:00.000Z"), name: "Alpha" };
  shell.handle("list_saved_projects", () => JSON.stringify([meta]));
  shell.handle("read_saved_project", () => JSON.stringify(projectValue(withProfile("google"), meta, {}, false)));
  shell.handle("sync_saved_project_file_name", sync);
  const panel = await open();
  fireEvent.click(within(row(panel, "Alpha")).getByRole("button", { name: "Open" }));
  await waitFor(() => expect(localStorage.getItem(OPEN_KEY)).not.toBeNull(), WAIT);
  expect(shell.callsOf("sync_saved_project_file_name")).toEqual([{ projectId: "alpha (old)", newProjectId: "Alpha" }]);
  expect(JSON.parse(localStorage.getItem(OPEN_KEY)!)).toEqual({ id, name: "Alpha" });
});
