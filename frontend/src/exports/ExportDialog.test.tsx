import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { startCaseTemplate } from "../model/caseFile";
import type { CaseFile } from "../model/types";
import { profileOf } from "../test-fixtures/profile";
import { ExportDialog, type ExportDialogProps } from "./ExportDialog";
import type { BookmarkInventoryEntry } from "./exportChoices";
import { ExportSelectionRegistry } from "./selectionRegistry";

const caseFile: CaseFile = {
  ...startCaseTemplate(),
  providers: [
    {
      key: "meta",
      displayName: "Meta",
      icon: "",
      profiles: [
        profileOf({ provider: "meta", id: "111", displayName: "alice", profileIdLabel: "Account ID", raw: { media_store: { path: "/s/a.sqlite", count: 3 } } }),
        profileOf({ provider: "meta", id: "222", primaryIdentifier: "bob@example.com", profileIdLabel: "Account ID" }),
      ],
    },
    { key: "google", displayName: "Google", icon: "", profiles: [profileOf({ provider: "google", id: "333", raw: { media_store: { path: "/s/c.sqlite" } } })] },
    { key: "apple", displayName: "Apple", icon: "", profiles: [] },
  ],
};

const inventory: BookmarkInventoryEntry[] = [
  {
    profileKey: "meta:111",
    providerKey: "meta",
    providerLabel: "Meta",
    profileLabel: "alice",
    profileIdLabel: "Account ID",
    profileId: "111",
    total: 9,
    sections: [
      {
        section: "communications",
        label: "Communications",
        total: 5,
        categories: [
          { id: "red", label: "Key evidence", color: "#dc2626", count: 3 },
          { id: "blue", label: "Follow up", color: "#2563eb", count: 2 },
        ],
      },
      {
        section: "media",
        label: "Media",
        total: 4,
        categories: [
          { id: "red", label: "Key evidence", color: "#dc2626", count: 1 },
          { id: "blue", label: "Follow up", color: "#2563eb", count: 3 },
        ],
      },
    ],
  },
];

function open(props: Partial<ExportDialogProps> = {}) {
  const onClose = vi.fn();
  const { unmount } = render(<ExportDialog caseFile={caseFile} defaultTheme="dark" bookmarkInventory={[]} onClose={onClose} {...props} />);
  return { onClose, unmount, dialog: () => screen.getByRole("dialog") };
}

const destination = (name: string) => screen.getByRole("button", { name: new RegExp(`^${name}`) }) as HTMLButtonElement;
const box = (tree: string, name: string) => within(screen.getByRole("group", { name: tree })).getByRole("checkbox", { name }) as HTMLInputElement;

afterEach(() => {
  localStorage.clear();
  for (const entry of ExportSelectionRegistry.list()) ExportSelectionRegistry.set(entry.ownerId, null);
});

test("the destination list says what each export holds, and leaves out Export Selected with nothing selected", () => {
  const { onClose } = open();
  expect(screen.getByRole("heading", { name: "Export" })).toBeTruthy();
  expect(screen.queryByRole("button", { name: /^Export Selected/ })).toBeNull();
  expect(destination("Export Bookmarked Evidence").disabled).toBe(true);
  expect(destination("Export Bookmarked Evidence").textContent).toContain("Nothing in this case is bookmarked yet.");
  expect(destination("Export Profiles").disabled).toBe(false);
  expect(destination("Export IPs").textContent).toContain("Every logged address, with its network operator, as a spreadsheet.");
  expect(destination("Media Hash Values").textContent).toContain("MD5, SHA-1 and SHA-256 of every image and video");

  act(() =>
    ExportSelectionRegistry.set("reader", {
      ownerId: "reader",
      profileKey: "meta:111",
      profileLabel: "alice",
      providerLabel: "Meta",
      section: "communications",
      sectionLabel: "Messages",
      itemIds: Array.from({ length: 1500 }, (_, i) => `m${i}`),
    }),
  );
  expect(destination("Export Selected").textContent).toContain("1,500 items selected in alice.");
  fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
  expect(onClose).toHaveBeenCalledTimes(1);
  fireEvent.keyDown(window, { key: "Escape" });
  expect(onClose).toHaveBeenCalledTimes(2);
});

test("an empty case offers nothing but Cancel", () => {
  render(<ExportDialog caseFile={startCaseTemplate()} defaultTheme="light" bookmarkInventory={[]} onClose={() => {}} />);
  for (const name of ["Export Profiles", "Export IPs", "Media Hash Values"]) expect(destination(name).disabled).toBe(true);
  expect(destination("Media Hash Values").textContent).toContain("No profile in this case holds images or videos.");
});

test("opened on a profile, only that profile is ticked in the profile, IP and media trees", () => {
  const onExportMediaHashes = vi.fn();
  open({ initialProfileKeys: ["meta:111"], onExportMediaHashes });
  for (const [entry, title] of [
    ["Export Profiles", "Export Profiles"],
    ["Export IPs", "Export IPs"],
    ["Media Hash Values", "Export Media Hash Values"],
  ]) {
    fireEvent.click(destination(entry));
    expect(screen.getByRole("heading", { name: title })).toBeTruthy();
    const tree = entry === "Media Hash Values" ? "Profiles with media" : "Profiles";
    expect(box(tree, "alice").checked).toBe(true);
    expect(box(tree, "Meta").indeterminate).toBe(entry !== "Media Hash Values");
    if (entry !== "Media Hash Values") expect(box(tree, "bob@example.com").checked).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
  }

  // The media tree lists only profiles with a store; its action hands over the reduced case.
  fireEvent.click(destination("Media Hash Values"));
  const tree = within(screen.getByRole("group", { name: "Profiles with media" }));
  expect(tree.queryByRole("checkbox", { name: "bob@example.com" })).toBeNull();
  expect(box("Profiles with media", "alice").getAttribute("aria-describedby")).toBeTruthy();
  expect(screen.getByText("Account ID: 111")).toBeTruthy();
  fireEvent.click(box("Profiles with media", "All profiles"));
  expect(box("Profiles with media", "333").checked).toBe(true);
  fireEvent.click(screen.getByRole("radio", { name: "Videos" }));
  fireEvent.click(screen.getByRole("radio", { name: /^Project VIC/ }));
  fireEvent.click(screen.getByRole("button", { name: "Export Hash Values" }));
  const [chosen, kind, format] = onExportMediaHashes.mock.calls[0];
  expect([chosen.providers.map((g: { key: string }) => g.key), kind, format]).toEqual([["meta", "google"], "video", "vics"]);
  expect(chosen.providers[0].profiles.map((p: { id: string }) => p.id)).toEqual(["111"]);
});

test("group ticks tick their members, and a page with nothing ticked cannot export", () => {
  open({ onExportProfiles: vi.fn() });
  fireEvent.click(destination("Export Profiles"));
  const action = () => screen.getByRole("button", { name: /^Export \d+ Profiles?$/ }) as HTMLButtonElement;
  expect(action().textContent).toBe("Export 3 Profiles");
  fireEvent.click(box("Profiles", "All profiles"));
  expect(action().textContent).toBe("Export 0 Profiles");
  expect(action().disabled).toBe(true);
  expect(screen.getByRole("status").textContent).toBe("Tick at least one profile to export.");
  fireEvent.click(box("Profiles", "Meta"));
  expect(box("Profiles", "All profiles").indeterminate).toBe(true);
  fireEvent.click(box("Profiles", "bob@example.com"));
  expect(box("Profiles", "Meta").indeterminate).toBe(true);
  expect(action().textContent).toBe("Export 1 Profile");
  expect(screen.getByRole("status").textContent).toBe("");
});

test("a destination whose routine is not in this version keeps its action disabled and says so", () => {
  open();
  fireEvent.click(destination("Export IPs"));
  const action = screen.getByRole("button", { name: "Export IPs" }) as HTMLButtonElement;
  expect(action.disabled).toBe(true);
  expect(screen.getByText("Exporting IP addresses is not available in this version of Zarvo yet.")).toBeTruthy();
});

test("bookmarks per category and account, split by type, count four files; starting keeps the heading", () => {
  localStorage.setItem("zarvo.exportHeading", "Stored heading");
  const onExportBookmarks = vi.fn();
  open({ bookmarkInventory: inventory, onExportBookmarks });
  fireEvent.click(destination("Export Bookmarked Evidence"));
  expect(screen.queryByRole("checkbox", { name: "Communications" })).toBeNull();
  fireEvent.click(screen.getByRole("checkbox", { name: "alice" }));
  // Ticking the profile opened its card.
  expect(screen.getByRole("button", { name: "Hide bookmarks for alice" }).textContent).toContain("9 bookmarked ▾");
  expect(screen.getByText("1 file will be written")).toBeTruthy();
  expect(screen.getByRole("button", { name: "Export Report" })).toBeTruthy();

  fireEvent.click(screen.getByRole("radio", { name: "One export per category, for each account" }));
  fireEvent.click(screen.getByRole("checkbox", { name: "Split by type: messages, media and email in separate files" }));
  expect(screen.getByText("4 files will be written")).toBeTruthy();
  const header = screen.getByRole("textbox", { name: "Header" }) as HTMLInputElement;
  expect([header.value, header.placeholder, header.maxLength]).toEqual(["Stored heading", "Category — Profile", 120]);
  expect(screen.getByText("Stored heading — Category — Profile")).toBeTruthy();

  // Unticking a section leaves the profile half ticked.
  fireEvent.click(screen.getAllByRole("checkbox", { name: "Media" })[0]);
  expect((screen.getByRole("checkbox", { name: "alice" }) as HTMLInputElement).indeterminate).toBe(true);
  expect(screen.getByText("2 files will be written")).toBeTruthy();
  fireEvent.click(screen.getAllByRole("checkbox", { name: "Media" })[0]);

  fireEvent.change(header, { target: { value: "   " } });
  fireEvent.click(screen.getByRole("checkbox", { name: 'Hide "To" on each message' }));
  fireEvent.click(screen.getByRole("button", { name: "Export 4 Exhibits" }));
  expect(onExportBookmarks).toHaveBeenCalledWith(
    ["meta:111|communications|red", "meta:111|communications|blue", "meta:111|media|red", "meta:111|media|blue"],
    "individual",
    "html",
    "   ",
    "dark",
    true,
    true,
  );
  expect(localStorage.getItem("zarvo.exportHeading")).toBeNull();
  expect(localStorage.getItem("zarvo.exportHideRecipients")).toBe("1");

  // Unticking closes the card again.
  fireEvent.click(screen.getByRole("checkbox", { name: "Everything bookmarked" }));
  expect(screen.getByRole("button", { name: "Show bookmarks for alice" }).textContent).toContain("▸");
  expect(screen.queryByText(/will be written/)).toBeNull();
  expect((screen.getByRole("button", { name: "Export Report" }) as HTMLButtonElement).disabled).toBe(true);
  expect(screen.getByRole("status").textContent).toBe("Tick the bookmarks to put in the exhibit.");
});

test("opened on a profile page, that profile's bookmarks are ticked and shown", () => {
  open({ bookmarkInventory: inventory, initialProfileKeys: ["meta:111"], onExportBookmarks: vi.fn() });
  fireEvent.click(destination("Export Bookmarked Evidence"));
  expect((screen.getByRole("checkbox", { name: "alice" }) as HTMLInputElement).checked).toBe(true);
  expect(screen.getByRole("button", { name: "Hide bookmarks for alice" })).toBeTruthy();
  expect(screen.getByRole("status").textContent).toBe("1 file will be written");
  expect((screen.getByRole("button", { name: "Export Report" }) as HTMLButtonElement).disabled).toBe(false);
});

// A print format is written light whatever is chosen for HTML; what was chosen for HTML comes back with it.
test.each<[string, string, string, string]>([
  ["PDF", "pdf", "light", "dark"],
  ["Word", "word", "light", "dark"],
  ["HTML — interactive, media included", "html", "dark", "dark"],
])("an exhibit in %s is written %s and the next export opens on it", (label, format, written, kept) => {
  const onExportSelected = vi.fn();
  ExportSelectionRegistry.set("reader", {
    ownerId: "reader",
    profileKey: "meta:111",
    profileLabel: "alice",
    providerLabel: "Meta",
    section: "communications",
    sectionLabel: "Messages",
    itemIds: ["m1"],
  });
  const first = open({ onExportSelected, defaultTheme: "light" });
  fireEvent.click(destination("Export Selected"));
  fireEvent.click(screen.getByRole("radio", { name: "Dark" }));
  fireEvent.click(screen.getByRole("radio", { name: label }));
  const theme = (name: string) => screen.getByRole("radio", { name }) as HTMLInputElement;
  expect([theme("Light").checked, theme("Light").matches(":disabled")]).toEqual(format === "html" ? [false, false] : [true, true]);
  fireEvent.click(screen.getByRole("button", { name: "Export 1 Item" }));
  expect(onExportSelected.mock.calls[0].slice(1, 4)).toEqual([format, "", written]);
  first.unmount();

  open({ onExportSelected, defaultTheme: "light" });
  fireEvent.click(destination("Export Selected"));
  expect((screen.getByRole("radio", { name: label }) as HTMLInputElement).checked).toBe(true);
  fireEvent.click(screen.getByRole("radio", { name: "HTML — interactive, media included" }));
  expect(theme(kept === "dark" ? "Dark" : "Light").checked).toBe(true);
});

test("a profile report's format and theme are kept apart from the exhibits' format", () => {
  const onExportProfiles = vi.fn();
  const first = open({ onExportProfiles, defaultTheme: "dark" });
  fireEvent.click(destination("Export Profiles"));
  fireEvent.click(screen.getByRole("radio", { name: "Word" }));
  expect((screen.getByRole("radio", { name: "Light" }) as HTMLInputElement).checked).toBe(true);
  fireEvent.click(screen.getByRole("button", { name: /^Export \d+ Profiles$/ }));
  expect(onExportProfiles.mock.calls[0].slice(1)).toEqual(["word", "light"]);
  first.unmount();
  open({ onExportProfiles, defaultTheme: "dark" });
  fireEvent.click(destination("Export Profiles"));
  expect((screen.getByRole("radio", { name: "Word" }) as HTMLInputElement).checked).toBe(true);
  expect(localStorage.getItem("zarvo.export-exhibit-format.v1")).toBeNull();
});

test("the selected page lists each live selection and hands them over with the exhibit options", () => {
  const onExportSelected = vi.fn();
  ExportSelectionRegistry.set("reader", {
    ownerId: "reader",
    profileKey: "meta:111",
    profileLabel: "alice",
    providerLabel: "Meta",
    section: "communications",
    sectionLabel: "Messages",
    itemIds: ["m1"],
  });
  open({ onExportSelected, defaultTheme: "light" });
  fireEvent.click(destination("Export Selected"));
  expect(screen.getByRole("heading", { name: "Export Selected" })).toBeTruthy();
  expect(screen.getByText("Meta · Messages · 1 selected")).toBeTruthy();
  expect((screen.getByRole("textbox", { name: "Header" }) as HTMLInputElement).placeholder).toBe("Selected Evidence");
  fireEvent.click(screen.getByRole("radio", { name: "Excel" }));
  expect(screen.queryByText("The file can be switched after export.")).toBeNull();
  expect(screen.getByText("Written light, for print: only HTML has a dark theme.")).toBeTruthy();
  fireEvent.change(screen.getByRole("textbox", { name: "Header" }), { target: { value: " Chat with Bob " } });
  fireEvent.click(screen.getByRole("button", { name: "Export 1 Item" }));
  const [selections, ...rest] = onExportSelected.mock.calls[0];
  expect([selections.map((s: { ownerId: string }) => s.ownerId), ...rest]).toEqual([["reader"], "excel", " Chat with Bob ", "light", false]);
  expect(localStorage.getItem("zarvo.exportHeading")).toBe("Chat with Bob");
});
