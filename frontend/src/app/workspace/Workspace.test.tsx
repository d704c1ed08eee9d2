import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { installMockShell, type MockShell } from "../../shell/mock";
import { flush } from "../../test/flush";
import { caseStore } from "../../storage/caseStore";
import { setParseRunning } from "./parseStatus";
import { shownCase } from "./caseShown";
import meta from "../../test-fixtures/parse-results/meta.json";
import { Workspace } from "./Workspace";

let shell: MockShell;
const sidebar = () => screen.getByRole("complementary", { name: "Case sidebar" });

beforeEach(() => {
  localStorage.clear();
  caseStore.clear();
  document.body.className = "";
  document.body.removeAttribute("style");
  shell = installMockShell();
  shell.handle("get_saved_projects_location", () => "/home/ana/Zarvo cases");
});

afterEach(() => act(() => setParseRunning(false)));

async function open() {
  const view = render(<Workspace />);
  await act(flush);
  return view;
}

const themeButton = () => within(screen.getAllByRole("group", { name: "Theme mode" })[0]).getByRole("button");

describe("theme", () => {
  test("starts dark, and a switch is kept and carried by the body", async () => {
    await open();
    expect(themeButton().getAttribute("aria-pressed")).toBe("false");
    expect(themeButton().getAttribute("aria-label")).toBe("Switch to light mode");
    expect(document.body.classList.contains("theme-dark")).toBe(true);
    fireEvent.click(themeButton());
    expect(localStorage.getItem("zarvodesk.theme-mode.v1")).toBe("light");
    expect(document.body.classList.contains("theme-light")).toBe(true);
    expect(document.body.classList.contains("theme-dark")).toBe(false);
    expect(themeButton().getAttribute("aria-label")).toBe("Switch to dark mode");
  });

  test.each<[string | null, boolean]>([
    ["light", true],
    ["dark", false],
    ["LIGHT", false],
    [null, false],
  ])("a stored theme of %j starts light: %s", async (stored, light) => {
    if (stored !== null) localStorage.setItem("zarvodesk.theme-mode.v1", stored);
    await open();
    expect(document.body.classList.contains("theme-light")).toBe(light);
  });

  test("another screen can ask for a theme", async () => {
    await open();
    act(() => void window.dispatchEvent(new CustomEvent("zarvo-theme-mode-request", { detail: "light" })));
    expect(themeButton().getAttribute("aria-pressed")).toBe("true");
    act(() => void window.dispatchEvent(new CustomEvent("zarvo-theme-mode-request", { detail: "purple" })));
    expect(themeButton().getAttribute("aria-pressed")).toBe("true");
  });
});

test.each<[string, string]>([
  ["87", "0.85"],
  ["200", "1.3"],
  ["nonsense", "1"],
])("a stored text size of %s scales the page by %s", async (stored, scale) => {
  localStorage.setItem("zarvodesk.text-scale.v1", stored);
  const { container } = await open();
  expect(document.body.style.getPropertyValue("--text-scale")).toBe(scale);
  expect((container.firstElementChild as HTMLElement).style.getPropertyValue("--text-scale")).toBe(scale);
});

describe("the dock", () => {
  test("collapsing it is kept and makes the page measure again", async () => {
    await open();
    const resized = vi.fn();
    window.addEventListener("resize", resized);
    try {
      const handle = screen.getByRole("button", { name: "Hide the left dock" });
      expect(handle.getAttribute("aria-expanded")).toBe("true");
      expect(handle.title).toBe("Hide the left dock, for more room");
      fireEvent.click(handle);
      expect(localStorage.getItem("zarvo.dock-collapsed.v1")).toBe("1");
      expect(screen.queryByRole("complementary", { name: "Case sidebar" })).toBeNull();
      expect(resized).not.toHaveBeenCalled();
      await act(() => new Promise((r) => requestAnimationFrame(() => r(undefined))));
      expect(resized).toHaveBeenCalledTimes(1);
      const show = screen.getByRole("button", { name: "Show the left dock" });
      expect(show.getAttribute("aria-expanded")).toBe("false");
      fireEvent.click(show);
      expect(localStorage.getItem("zarvo.dock-collapsed.v1")).toBe("0");
    } finally {
      window.removeEventListener("resize", resized);
    }
  });

  test("a collapsed dock stays collapsed on the next start", async () => {
    localStorage.setItem("zarvo.dock-collapsed.v1", "1");
    await open();
    expect(screen.getByRole("button", { name: "Show the left dock" })).toBeTruthy();
  });
});

describe("dropped files", () => {
  const cue = () => screen.queryByText("Drop files or folders to add returns to this case");

  test("the cue shows while files are over the window, and a drop without tower dumps parses every dropped path as a return", async () => {
    shell.handle("parse_workbook", () => JSON.stringify(meta));
    shell.handle("tower_dump", () => ({ files: [], paths: [] }));
    await open();
    act(() => shell.emit("shell:drag-enter", { paths: ["/cases/return.zip"], position: { x: 5, y: 5 } }));
    expect(cue()).toBeTruthy();
    act(() => shell.emit("shell:drag-leave", {}));
    expect(cue()).toBeNull();
    act(() => shell.emit("shell:drag-over", { position: { x: 6, y: 6 } }));
    expect(cue()).toBeTruthy();
    act(() => shell.emit("shell:drag-drop", { paths: ["/cases/return.zip", "/cases/second.zip"], position: { x: 6, y: 6 } }));
    expect(cue()).toBeNull();
    // The tower-dump drop's chunk is loaded first: it asks which paths are dumps.
    await vi.waitFor(() => expect(shell.callsOf("parse_workbook").map((args) => args.path)).toEqual(["/cases/return.zip", "/cases/second.zip"]));
    expect(shell.callsOf("tower_dump")).toEqual([{ action: "detect", args: { paths: ["/cases/return.zip", "/cases/second.zip"] } }]);
    expect(within(sidebar()).getByRole("region", { name: "META" })).toBeTruthy();
  });

  test("a drop without paths does nothing", async () => {
    await open();
    act(() => shell.emit("shell:drag-drop", { paths: [], position: { x: 1, y: 1 } }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test.each<[string, () => void]>([
    ["a dialog is open", () => fireEvent.click(screen.getByRole("button", { name: "Settings" }))],
    ["a parse runs", () => setParseRunning(true)],
  ])("while %s no cue shows and a drop is ignored", async (_, busy) => {
    await open();
    act(busy);
    const dialogsBefore = screen.queryAllByRole("dialog").length;
    act(() => shell.emit("shell:drag-enter", { paths: ["/r.zip"], position: { x: 1, y: 1 } }));
    expect(cue()).toBeNull();
    act(() => shell.emit("shell:drag-drop", { paths: ["/r.zip"], position: { x: 1, y: 1 } }));
    expect(screen.queryAllByRole("dialog")).toHaveLength(dialogsBefore);
    expect(shell.callsOf("parse_workbook")).toEqual([]);
  });

  test("a dialog that is hidden does not hold drops back", async () => {
    await open();
    const hidden = document.createElement("div");
    hidden.setAttribute("role", "dialog");
    hidden.style.display = "none";
    document.body.append(hidden);
    try {
      act(() => shell.emit("shell:drag-enter", { paths: ["/r.zip"], position: { x: 1, y: 1 } }));
      expect(cue()).toBeTruthy();
    } finally {
      hidden.remove();
    }
  });
});

test("the parse progress strip shows while a parse runs", async () => {
  await open();
  expect(screen.queryByRole("region", { name: "Parse progress" })).toBeNull();
  act(() => setParseRunning(true));
  expect(screen.getByRole("region", { name: "Parse progress" })).toBeTruthy();
  act(() => setParseRunning(false));
  expect(screen.queryByRole("region", { name: "Parse progress" })).toBeNull();
});

describe("the beta notice", () => {
  beforeEach(() => shell.handleShell("app_version", () => "0.2.1-beta.51"));

  test("shows at start until dismissed for good, and the badge names the version", async () => {
    await open();
    const notice = screen.getByRole("dialog", { name: "Beta Notice" });
    expect(screen.getByText("Beta").title).toBe("Beta version 0.2.1-beta.51");
    fireEvent.click(within(notice).getByRole("checkbox", { name: "Don't show again" }));
    fireEvent.click(within(notice).getByRole("button", { name: "OK" }));
    expect(screen.queryByRole("dialog", { name: "Beta Notice" })).toBeNull();
    expect(localStorage.getItem("zarvodesk.startup-beta-dismissed.v1.0.2.1-beta.51")).toBe("true");
  });

  test("OK without the box only closes it for this page", async () => {
    const view = await open();
    fireEvent.click(screen.getByRole("button", { name: "OK" }));
    expect(Object.keys(localStorage).filter((k) => k.includes("beta"))).toEqual([]);
    view.unmount();
    await open();
    expect(screen.getByRole("dialog", { name: "Beta Notice" })).toBeTruthy();
  });

  test("comes back for a new version after an older one was dismissed", async () => {
    localStorage.setItem("zarvodesk.startup-beta-dismissed.v1.0.2.1-beta.50", "true");
    localStorage.setItem("zarvodesk.startup-beta-dismissed.v1.0.2.1-beta.51", "false");
    await open();
    expect(screen.getByRole("dialog", { name: "Beta Notice" })).toBeTruthy();
  });

  test("stays away once dismissed for this version", async () => {
    localStorage.setItem("zarvodesk.startup-beta-dismissed.v1.0.2.1-beta.51", "true");
    await open();
    expect(screen.queryByRole("dialog", { name: "Beta Notice" })).toBeNull();
  });
});

test("case state left by an earlier page is cleared at start, and the clearing is written down", async () => {
  localStorage.setItem("zarvodesk.saved-maps.v1", "[]");
  localStorage.setItem("zarvodesk.map-drawings.v1:case", "[]");
  localStorage.setItem("zarvodesk.communication-bookmark-categories.v1", "[]");
  await open();
  expect(Object.keys(localStorage).sort()).toEqual(["zarvodesk.communication-bookmark-categories.v1"]);
  const lines = shell.callsOf("append_frontend_diagnostic").map((c) => JSON.parse(c.line as string));
  expect(lines.filter((l) => l.phase === "leftoverCaseWorkCleared")).toEqual([{ at: expect.any(String), phase: "leftoverCaseWorkCleared", entries: 2 }]);
});

describe("case state left by an earlier page waits for the work it may belong to", () => {
  const leftover = () => Object.keys(localStorage).filter((key) => key === "zarvodesk.saved-maps.v1");
  const cleared = () =>
    shell
      .callsOf("append_frontend_diagnostic")
      .map((c) => JSON.parse(c.line as string))
      .filter((l) => l.phase === "leftoverCaseWorkCleared");
  const INTERRUPTED = { provider: "google", source_path: "/cases/b", checkpoint_path: "/tmp/zarvodesk-parse-1", created_at: 1_790_000_000 };
  const askedToResume = () => screen.getByRole("dialog", { name: "Resume the Interrupted Parse?" });

  // Through the store: its overlay still holds what the last test's page did.
  beforeEach(() => caseStore.set("zarvodesk.saved-maps.v1", "[]"));

  test("an Unsaved Workspace of an earlier session on disk keeps it", async () => {
    shell.handle("list_saved_projects", () => JSON.stringify([{ id: "__unsaved_workspace__", name: "Unsaved Workspace", sourcePaths: [], profileCount: 2 }]));
    await open();
    expect(leftover()).toEqual(["zarvodesk.saved-maps.v1"]);
    expect(cleared()).toEqual([]);
  });

  test.each([["Discard"], ["Not Now"]])("an interrupted parse keeps it while it is asked about; %s lets it go with the pending record", async (button) => {
    localStorage.setItem("zarvo.pending-parse.v1", JSON.stringify({ paths: ["/cases/b"], reparse: true, caseName: "" }));
    shell.handle("read_interrupted_parse", () => JSON.stringify(INTERRUPTED));
    shell.handle("discard_all_interrupted_parses", () => null);
    await open();
    expect(leftover()).toEqual(["zarvodesk.saved-maps.v1"]);
    await act(async () => {
      fireEvent.click(within(askedToResume()).getByRole("button", { name: button }));
      await flush();
    });
    expect(leftover()).toEqual([]);
    expect(localStorage.getItem("zarvo.pending-parse.v1")).toBeNull();
    expect(cleared()).toEqual([{ at: expect.any(String), phase: "leftoverCaseWorkCleared", entries: 1 }]);
  });

  test("a reparse resumed keeps it while its dialog is open; cancelled, it is let go", async () => {
    localStorage.setItem("zarvo.pending-parse.v1", JSON.stringify({ paths: ["/cases/a.zip", "/cases/b"], reparse: true, caseName: "" }));
    shell.handle("read_interrupted_parse", () => JSON.stringify(INTERRUPTED));
    shell.handle("path_exists", () => true);
    await open();
    await act(async () => {
      fireEvent.click(within(askedToResume()).getByRole("button", { name: "Resume" }));
      await flush();
    });
    const dialog = screen.getByRole("dialog", { name: "Parse Again From the Beginning?" });
    expect(leftover()).toEqual(["zarvodesk.saved-maps.v1"]);
    await act(async () => {
      fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
      await flush();
    });
    expect(localStorage.getItem("zarvo.pending-parse.v1")).toBeNull();
    expect(leftover()).toEqual([]);
  });

  test("a pending record that no interrupted parse goes on with is forgotten at start", async () => {
    localStorage.setItem("zarvo.pending-parse.v1", JSON.stringify({ paths: ["/cases/b"], reparse: true, caseName: "" }));
    await open();
    expect(localStorage.getItem("zarvo.pending-parse.v1")).toBeNull();
    expect(leftover()).toEqual([]);
  });
});

test("with no case state left over, nothing is written down", async () => {
  await open();
  expect(shell.callsOf("append_frontend_diagnostic")).toEqual([]);
});

describe("the case details editor", () => {
  const openEditor = async () => {
    await open();
    fireEvent.click(within(sidebar()).getByRole("button", { name: "Edit Case Details" }));
    return screen.getByRole("dialog", { name: "Edit Case Details" });
  };

  test("refuses a name Windows would refuse, then takes the details and the title", async () => {
    const editor = await openEditor();
    const name = within(editor).getByLabelText("Case Name");
    const save = within(editor).getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(within(editor).getByText("Used as the name when you save the case.")).toBeTruthy();
    fireEvent.change(name, { target: { value: "Smith: burglary" } });
    expect(within(editor).getByRole("alert").textContent).toBe("A case name cannot contain :. Windows does not allow it in a name.");
    expect(save.disabled).toBe(true);
    fireEvent.change(name, { target: { value: "  Smith burglary " } });
    fireEvent.change(within(editor).getByLabelText("Your Title"), { target: { value: "Analyst" } });
    fireEvent.change(within(editor).getByLabelText("Analyst"), { target: { value: "Ana Ruiz" } });
    await act(async () => {
      fireEvent.click(save);
    });
    expect(screen.queryByRole("dialog", { name: "Edit Case Details" })).toBeNull();
    expect(localStorage.getItem("zarvo.investigator-title.v1")).toBe("Analyst");

    const again = within(sidebar()).getByRole("button", { name: "Edit Case Details" });
    fireEvent.click(again);
    const reopened = screen.getByRole("dialog", { name: "Edit Case Details" });
    expect((within(reopened).getByLabelText("Case Name") as HTMLInputElement).value).toBe("Smith burglary");
    expect((within(reopened).getByLabelText("Analyst") as HTMLInputElement).value).toBe("Ana Ruiz");
  });

  test("a title of one's own starts as Other with its text, taken from this machine", async () => {
    localStorage.setItem("zarvo.investigator-title.v1", "Detective Sergeant");
    const editor = await openEditor();
    expect((within(editor).getByLabelText("Your Title") as HTMLSelectElement).value).toBe("Other…");
    expect((within(editor).getByLabelText("Type your title") as HTMLInputElement).value).toBe("Detective Sergeant");
    expect(within(editor).getByLabelText("Detective Sergeant")).toBeTruthy();
  });

  test("for a saved case: another case's name is refused, a new name is saved at once, and a failed save says so", async () => {
    localStorage.setItem("zarvodesk.unsaved-work-tip-dismissed.v1", "true");
    let listed: Array<Record<string, unknown>> = [{ id: "Jones", name: "Jones", sourcePaths: [], profileCount: 1 }];
    let failing = false;
    shell.handle("list_saved_projects", () => JSON.stringify(listed));
    shell.handle("write_saved_project", ({ projectId, content }) => {
      if (failing) throw "Failed to write saved project: disk full";
      const { metadata } = JSON.parse(content as string);
      listed = [...listed.filter((m) => m.id !== projectId), metadata];
      return JSON.stringify({ stores: {} });
    });
    shell.handle("remove_superseded_store_copies", () => JSON.stringify({ removed: 0 }));
    shell.handleShell("dialog_open", () => "/cases/meta.zip");
    shell.handle("parse_workbook", () => JSON.stringify(meta));
    await open();
    const dashboard = screen.getByRole("region", { name: "Dashboard" });
    fireEvent.click(within(dashboard).getByRole("button", { name: "Open File" }));
    await act(flush);
    fireEvent.click(within(dashboard).getByRole("button", { name: "Save Case" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Case Name" }), { target: { value: "Smith" } });
    await act(async () => {
      fireEvent.click(within(screen.getByRole("dialog", { name: "Save Case" })).getByRole("button", { name: "Save" }));
      await flush();
    });
    expect(within(dashboard).getByRole("button", { name: "Progress Saved" })).toBeTruthy();

    const rename = async (name: string) => {
      fireEvent.click(within(dashboard).getByRole("button", { name: "Edit Case Details" }));
      const editor = screen.getByRole("dialog", { name: "Edit Case Details" });
      fireEvent.change(within(editor).getByLabelText("Case Name"), { target: { value: name } });
      await act(async () => {
        fireEvent.click(within(editor).getByRole("button", { name: "Save" }));
        await flush();
      });
      return screen.queryByRole("dialog", { name: "Edit Case Details" });
    };
    const refused = await rename(" jones");
    expect(within(refused!).getByRole("alert").textContent).toBe("A saved case is already named “Jones”. Choose a different name so the two can be told apart.");
    fireEvent.click(within(refused!).getByRole("button", { name: "Cancel" }));
    expect(await rename("")).not.toBeNull();
    expect(screen.getByText("A saved case needs a name.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));

    expect(await rename("Smith burglary")).toBeNull();
    const last = shell.callsOf("write_saved_project").at(-1)!;
    expect(last.projectId).toBe("Smith");
    expect(JSON.parse(last.content as string).metadata.name).toBe("Smith burglary");

    failing = true;
    const kept = await rename("Smith robbery");
    expect(within(kept!).getByRole("alert").textContent).toBe("The details are in the case, but saving it did not finish. Use Save Case to save it.");
  });

  test("Escape and Cancel leave the details as they were", async () => {
    const editor = await openEditor();
    fireEvent.change(within(editor).getByLabelText("Agency"), { target: { value: "County" } });
    fireEvent.keyDown(within(editor).getByLabelText("Agency"), { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Edit Case Details" })).toBeNull();
    fireEvent.click(within(sidebar()).getByRole("button", { name: "Edit Case Details" }));
    const reopened = screen.getByRole("dialog", { name: "Edit Case Details" });
    expect((within(reopened).getByLabelText("Agency") as HTMLInputElement).value).toBe("");
    expect(localStorage.getItem("zarvo.investigator-title.v1")).toBeNull();
  });
});

test("Export waits for profiles; saving and clearing the case are there from the start", async () => {
  await open();
  const dashboard = screen.getByRole("region", { name: "Dashboard" });
  const disabled = (name: string) => (within(dashboard).getByRole("button", { name }) as HTMLButtonElement).disabled;
  expect([disabled("Export"), disabled("Save Case"), disabled("Clear Files")]).toEqual([true, false, false]);
});

describe("adding returns", () => {
  const dashboardButton = (name: string) => () => fireEvent.click(within(screen.getByRole("region", { name: "Dashboard" })).getByRole("button", { name }));
  const openFile = dashboardButton("Open File");
  beforeEach(() => shell.handle("tower_dump", () => ({ files: [], paths: [] })));

  test.each([
    ["Open Folder", "/cases/dumps", true],
    ["Open File", "/cases/dumps/att.csv", false],
  ])("%s sorts its path as a drop does: a tower dump chosen asks how to read it", async (button, chosen, directory) => {
    shell.handleShell("dialog_open", () => chosen);
    shell.handle("tower_dump", () => ({
      files: [{ name: "att.csv", path: "/cases/dumps/att.csv", carrier: "att", kind: "tower", format: "csv" }],
      paths: [{ path: chosen, tower_files: 1, other_files: 0 }],
    }));
    shell.handle("parse_workbook", () => JSON.stringify(meta));
    await open();
    dashboardButton(button)();
    const choice = await screen.findByRole("dialog", { name: "Tower Dumps Found" });
    expect(shell.shellCalls.find((c) => c.operation === "dialog_open")?.args).toMatchObject({ directory });
    expect(shell.callsOf("tower_dump")).toEqual([{ action: "detect", args: { paths: [chosen] } }]);
    await act(async () => {
      fireEvent.click(within(choice).getByRole("button", { name: "Cancel" }));
      await flush();
    });
    expect(shell.callsOf("parse_workbook")).toEqual([]);
  });

  test("a cell-site list chosen with Open File goes to the cell-site database, not to a parse", async () => {
    shell.handleShell("dialog_open", () => "/cases/att-sites.csv");
    shell.handle("cell_site_db", () => [{ path: "/cases/att-sites.csv", carrier: "att" }]);
    shell.handle("parse_workbook", () => JSON.stringify(meta));
    await open();
    openFile();
    await vi.waitFor(() => expect(shell.callsOf("cell_site_db")[0]).toEqual({ action: "detect", args: { paths: ["/cases/att-sites.csv"] } }));
    await act(flush);
    expect(shell.callsOf("parse_workbook")).toEqual([]);
  });

  test("Open File parses the chosen return with the media choice of Settings, and the sidebar lists its profiles", async () => {
    localStorage.setItem("zarvodesk.parse-message-media-only.v1", "true");
    shell.handleShell("dialog_open", () => "/cases/meta.zip");
    shell.handle("parse_workbook", () => JSON.stringify(meta));
    await open();
    openFile();
    await act(flush);
    expect(shell.callsOf("parse_workbook")).toEqual([{ path: "/cases/meta.zip", metaMediaScope: "messages" }]);
    expect(shell.shellCalls.find((c) => c.operation === "dialog_open")?.args).toMatchObject({ directory: false });
    expect(within(sidebar()).getAllByText(/^Instagram ID 17841400000000001$|^Account ID 17841400000000001$|17841400000000001$/).length).toBeGreaterThan(0);
  });

  test("a page loaded again while the program parses shows that parse where it stands, and its return joins the case", async () => {
    let finish: (result: string) => void = () => {};
    shell.handle("running_parse", () => ({ path: "/cases/meta.zip", seconds: 40, progress: { stage: "Reading messages", current: 4, total: 10 } }));
    shell.handle("join_parse", () => new Promise<string>((resolve) => (finish = resolve)));
    await open();
    const strip = await screen.findByRole("region", { name: "Parse progress" });
    expect(strip.textContent).toContain("Reading messages");
    expect(strip.textContent).toContain("4 of 10");
    expect(strip.textContent).toContain("File: /cases/meta.zip");
    act(() => shell.emit("parse-progress", { stage: "Reading media", current: 9, total: 10 }));
    expect(strip.textContent).toContain("9 of 10");
    await act(async () => {
      finish(JSON.stringify(meta));
      await flush();
    });
    expect(screen.queryByRole("region", { name: "Parse progress" })).toBeNull();
    expect(within(sidebar()).getAllByText(/17841400000000001$/).length).toBeGreaterThan(0);
    expect(shell.callsOf("parse_workbook")).toEqual([]);
  });

  test("once the return is in, the unsaved-work tip offers Save Case…, and its box keeps it away", async () => {
    shell.handleShell("dialog_open", () => "/cases/meta.zip");
    shell.handle("parse_workbook", () => JSON.stringify(meta));
    await open();
    openFile();
    await act(flush);
    const tip = screen.getByRole("dialog", { name: "Tip: save this work as a case" });
    fireEvent.click(within(tip).getByRole("checkbox", { name: "Don't show again" }));
    fireEvent.click(within(tip).getByRole("button", { name: "Save Case…" }));
    expect(localStorage.getItem("zarvodesk.unsaved-work-tip-dismissed.v1")).toBe("true");
    expect(screen.queryByRole("dialog", { name: "Tip: save this work as a case" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Save Case" })).toBeTruthy();
  });

  test("the folders no parser read: Parse As parses the chosen one as its provider, the other stays a case warning", async () => {
    const unread = {
      unread_files: [
        { target: "/cases/x/takeout", name: "takeout", count: 2, files: ["/cases/x/takeout/a.json", "/cases/x/takeout/b.json"], looks_like: "google" },
        { target: "/cases/x/notes", name: "notes", count: 1, files: ["/cases/x/notes/n.txt"], looks_like: null },
      ],
      unread_providers: [{ id: "google", label: "GOOGLE" }],
    };
    shell.handleShell("dialog_open", () => "/cases/x");
    shell.handle("parse_workbook", (args) => JSON.stringify(args.provider ? { ok: false, error: "Nothing for Google here." } : { ...meta, ...unread }));
    await open();
    fireEvent.click(within(screen.getByRole("region", { name: "Dashboard" })).getByRole("button", { name: "Open Folder" }));
    await act(flush);
    const strip = screen.getByRole("region", { name: "Parse outcome" });
    expect(strip.textContent).toMatch(/Parsing finished\d+ profiles added in \d+s\. 3 files were not read\./);
    fireEvent.click(within(strip).getByRole("button", { name: "Review 3 Unread Files" }));
    fireEvent.click(screen.getByRole("button", { name: "Parse 1 Folder" }));
    await act(flush);
    expect(shell.callsOf("parse_workbook").map((args) => [args.path, args.provider])).toEqual([
      ["/cases/x", undefined],
      ["/cases/x/takeout", "google"],
    ]);
    // The folder given its provider is a return already: only the chosen folder was sorted.
    expect(shell.callsOf("tower_dump").map((args) => args.args)).toEqual([{ paths: ["/cases/x"] }]);
    expect(screen.getByRole("dialog", { name: "Unable to Add the Return" }).textContent).toContain("Nothing for Google here.");
    expect(shownCase().warnings.filter((w) => w.startsWith("Not read by any parser"))).toEqual(["Not read by any parser: 1 file in notes: n.txt"]);
  });

  test.each([
    ["a failed parse shows its error", { ok: false, error: "The return /cases/x.zip could not be found." }, "The return /cases/x.zip could not be found."],
    ["a parse without an error text shows the empty-result message", { ok: false }, "No parseable account data was found."],
    ["a parse without profiles shows the empty-result message", { ok: true, profiles: [] }, "No parseable account data was found."],
  ])("%s", async (_, result, message) => {
    shell.handleShell("dialog_open", () => "/cases/x.zip");
    shell.handle("parse_workbook", () => JSON.stringify(result));
    await open();
    openFile();
    await act(flush);
    expect(screen.getByRole("dialog", { name: "Unable to Add the Return" }).textContent).toContain(message);
  });

  test("a return with protected files asks for its password in the page and parses again with it, timed without the waits", async () => {
    // The clock moves only as the test says: 40 s in the open dialog, 3 s per parse, 25 s over the password.
    vi.useFakeTimers({ toFake: ["Date"] });
    const pass = (seconds: number) => vi.setSystemTime(Date.now() + seconds * 1000);
    try {
      shell.handleShell("dialog_open", () => {
        pass(40);
        return "/cases/locked.zip";
      });
      shell.handle("parse_workbook", (args) => {
        pass(3);
        return JSON.stringify(
          args.zipPassword === "s3cret"
            ? meta
            : {
                ok: false,
                error: "This return holds password-protected files.",
                requires_password: true,
                password_required_provider: "meta",
                password_required_files: ["/cases/locked.zip"],
              },
        );
      });
      await open();
      openFile();
      await act(flush);
      const ask = screen.getByRole("dialog", { name: "Password Required" });
      expect(ask.textContent).toContain("Provider: Meta / Instagram");
      expect(ask.textContent).toContain("Encrypted ZIP archive: /cases/locked.zip");
      pass(25);
      fireEvent.change(within(ask).getByLabelText("Password"), { target: { value: "s3cret" } });
      fireEvent.click(within(ask).getByRole("button", { name: "Parse" }));
      await act(flush);
      expect(shell.callsOf("parse_workbook").map((args) => args.zipPassword)).toEqual([undefined, "s3cret"]);
      expect(within(sidebar()).getByRole("region", { name: "META" })).toBeTruthy();
      expect(screen.getByRole("region", { name: "Parse outcome" }).textContent).toContain("3 profiles added in 6s.");
      expect(shownCase().dashboardSummary.processingTimeSeconds).toBe(6);
    } finally {
      vi.useRealTimers();
    }
  });

  test("while a parse runs another return is refused with the notice", async () => {
    let finish: (reply: string) => void = () => {};
    shell.handleShell("dialog_open", () => "/cases/a.zip");
    shell.handle("parse_workbook", () => new Promise<string>((resolve) => (finish = resolve)));
    await open();
    openFile();
    await act(flush);
    openFile();
    await act(flush);
    expect(screen.getByRole("dialog", { name: "A parse is still running" }).textContent).toContain("Adding more returns is available when it finishes.");
    await act(async () => finish(JSON.stringify(meta)));
    await act(flush);
    expect(shell.callsOf("parse_workbook")).toHaveLength(1);
  });
});

describe("help and About", () => {
  test("a screen's request opens the help at its topic, a second request moves it, and the sidebar's Help opens home", async () => {
    await open();
    act(() => void window.dispatchEvent(new CustomEvent("zarvo-open-help", { detail: { topicId: "bm-shortcuts" } })));
    // The help viewer is loaded on first use: give a busy machine its time.
    await screen.findByRole("heading", { name: "Bookmark keyboard shortcuts" }, { timeout: 15_000 });
    act(() => void window.dispatchEvent(new CustomEvent("zarvo-open-help", { detail: { topicId: "hash-media" } })));
    await screen.findByRole("heading", { name: "Hashing media" });
    fireEvent.click(screen.getByRole("button", { name: "Close help" }));
    expect(screen.queryByRole("dialog", { name: "Help" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Help" }));
    await screen.findByRole("heading", { name: "Zarvo Help" });
  });

  test("About names the shell's version and the build date", async () => {
    shell.handleShell("app_version", () => "0.2.1-beta.51");
    localStorage.setItem("zarvodesk.startup-beta-dismissed.v1.0.2.1-beta.51", "true");
    await open();
    fireEvent.click(screen.getByRole("button", { name: "About" }));
    const about = screen.getByRole("dialog");
    expect(within(about).getByText(/^Version /).textContent).toBe("Version 0.2.1-beta.51");
    expect(within(about).getByText(/^Built /).textContent).toMatch(/^Built \d{4}-\d{2}-\d{2}$/);
    fireEvent.click(within(about).getByRole("button", { name: "OK" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
