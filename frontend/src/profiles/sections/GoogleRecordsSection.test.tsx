import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, test } from "vitest";
import { installMockShell, type MockShell } from "../../shell/mock";
import { profileOf } from "../../test-fixtures/profile";
import { activityType, GOOGLE_RECORD_SPECS } from "./googleRecords";
import { recordTextItems } from "./StoredRecordSection";
import { GoogleRecordsSection, openedName } from "./GoogleRecordsSection";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
});

const show = (raw: Record<string, unknown>) => render(<GoogleRecordsSection profile={profileOf({ provider: "google", raw })} zone="UTC" />);
const section = (title: string) => screen.getByRole("heading", { name: new RegExp(`^${title}`) }).closest(".record-section") as HTMLElement;

describe("Google activity types", () => {
  test.each([
    ["Searched for pizza", "Searched for"],
    ["Searched pizza", "Searched"],
    ["Watched a video", "Watched"],
    ["Played", "Played"],
    ["played", "Played"],
    ["LISTENED TO a song", "Listened to"],
    ["Directions to work", "Directions to"],
    ["Readme opened", "Other"],
    ["Subscribed", "Other"],
    ["", "Other"],
  ])("%j is of type %j", (text, type) => expect(activityType(text)).toBe(type));

  test("the activity falls back on its detail and date, newest first, and filters by type", () => {
    show({
      google_activity: [
        { product: "Search", action: "Searched for pizza", date_time: "2024-01-01T10:00:00Z" },
        { product: "YouTube", detail: "Watched a video", date_raw: "2024-03-01T10:00:00Z" },
        { product: "Search", action: "Visited example.com", date_time: "2024-02-01T10:00:00Z" },
      ],
    });
    const table = section("GOOGLE PRODUCT ACTIVITY");
    const first = () =>
      within(table)
        .getAllByRole("row")
        .slice(1)
        .map((row) => row.textContent ?? "");
    expect(first()[0]).toContain("Watched a video");
    expect(first()[2]).toContain("Searched for pizza");
    expect(within(table).getByRole("columnheader", { name: /Activity/ })).toBeTruthy();
    expect(within(table).queryByRole("columnheader", { name: /^Type/ })).toBeNull();
    const typeFilter = within(table).getByLabelText(/Type/) as HTMLSelectElement;
    fireEvent.change(typeFilter, { target: { value: "Watched" } });
    expect(first()).toHaveLength(1);
    expect(first()[0]).toContain("Watched a video");
  });
});

describe("Google record sections", () => {
  test("only lists with rows show, in their order, with only the columns that have values", () => {
    show({
      google_drive_activity: [{ time: "2024-01-01T00:00:00Z", item: "plan.docx", action: "Edit" }],
      google_calendar_events: [{ summary: "Dentist", starts: "2024-01-02T09:00:00Z" }],
      google_keep_notes: [],
    });
    const titles = screen.getAllByRole("heading").map((heading) => heading.textContent ?? "");
    expect(titles.map((title) => title.replace(/\s*\d.*$/, ""))).toEqual(["GOOGLE CALENDAR", "GOOGLE DRIVE ACTIVITY"]);
    const calendar = section("GOOGLE CALENDAR");
    expect(
      within(calendar)
        .getAllByRole("columnheader")
        .map((cell) => cell.textContent?.split(/[\s▾]/u)[0]),
    ).toEqual(["Event", "Starts"]);
    expect(calendar.textContent).toContain("January 2, 2024");
  });

  test("a Drive file opens only with a document path, or a member with its archive", async () => {
    shell.handle("prepare_media_for_native_open", () => "/tmp/open/abc.pdf");
    shell.handle("open_with_system", () => null);
    show({
      google_drive_items: [
        { title: "member only", file: "takeout.zip", archive_member: "Drive/member only.pdf" },
        { title: "zipped", file: "takeout.zip", archive_member: "Drive/zipped (2).pdf", archive_source: "/cases/takeout.zip" },
      ],
    });
    const buttons = within(section("GOOGLE DRIVE FILES")).getAllByRole("button", { name: "takeout.zip" });
    expect(buttons).toHaveLength(1);
    fireEvent.click(buttons[0]);
    await waitFor(() => expect(shell.callsOf("open_with_system")).toEqual([{ target: "/tmp/open/abc.pdf" }]));
    expect(shell.callsOf("prepare_media_for_native_open")[0]).toMatchObject({
      archiveSource: "/cases/takeout.zip",
      archiveMember: "Drive/zipped (2).pdf",
      sourceName: "zipped.pdf",
    });
  });

  test("a Drive file that would run is shown in its folder, and the table says so", async () => {
    shell.handle("prepare_media_for_native_open", () => "/tmp/open/abc.desktop");
    shell.handle("open_with_system", () => ({ revealed: true }));
    show({ google_drive_items: [{ title: "launcher.desktop", file: "takeout.zip", document_path: "/cases/x/launcher.desktop" }] });
    fireEvent.click(screen.getByRole("button", { name: "takeout.zip" }));
    expect((await screen.findByRole("alert")).textContent).toBe("launcher.desktop was not opened: it could run as a program, so its folder is shown in the file manager instead.");
  });

  test.each([
    ["no path back", () => null, "Could not open zipped: The file could not be read out of the return."],
    [
      "a failed read",
      () => {
        throw "Archive member not found";
      },
      "Could not open zipped: Archive member not found",
    ],
  ])("a Drive file with %s says why it did not open", async (_, prepare, note) => {
    shell.handle("prepare_media_for_native_open", prepare);
    show({ google_drive_items: [{ title: "zipped", file: "takeout.zip", document_path: "/cases/x/zipped.pdf" }] });
    fireEvent.click(screen.getByRole("button", { name: "takeout.zip" }));
    expect((await screen.findByRole("alert")).textContent).toBe(note);
    expect(shell.callsOf("open_with_system")).toEqual([]);
  });

  test.each([
    ["Drive/report (1).pdf", "report.pdf"],
    ["C:\\x\\scan (12)", "scan"],
    ["plain.txt", "plain.txt"],
    ["a (1) b.txt", "a (1) b.txt"],
  ])("a copy of %j opens as %j", (member, name) => expect(openedName(member)).toBe(name));
});

test("a section's records as the texts Smart Analysis reads: its text keys, its first time, its id or place", () => {
  const notes = GOOGLE_RECORD_SPECS.find((spec) => spec.field === "google_keep_notes")!;
  expect(
    recordTextItems(
      [
        { id: "n1", modified: "", created: "2024-01-01T00:00:00Z", title: "Plumber", text: "Call 2125551234", labels: ["not read"] },
        { title: "", text: ["line one", "line two"], trashed_at: "2024-03-01T00:00:00Z" },
      ],
      notes,
    ),
  ).toEqual([
    { id: "n1", text: "Plumber\nCall 2125551234", time: "2024-01-01T00:00:00Z", who: "", source: "GOOGLE KEEP NOTES", thread: "", direction: "" },
    { id: "2", text: "line one\nline two", time: "2024-03-01T00:00:00Z", who: "", source: "GOOGLE KEEP NOTES", thread: "", direction: "" },
  ]);
});

test("Smart Analysis is offered on the sections that hold free text, over the records the search leaves", async () => {
  show({
    google_keep_notes: [
      { id: "n1", title: "Plumber", text: "Call 2125551234" },
      { id: "n2", title: "List", text: "milk" },
    ],
    google_app_installs: [{ title: "Maps", package: "com.maps" }],
  });
  expect(within(section("INSTALLED APPS")).queryByRole("button", { name: "Smart Analysis" })).toBeNull();
  const calls: unknown[] = [];
  shell.handle("extract_text_contacts", (args) => {
    calls.push(args.items);
    return { analyzed: 1, addresses: [], phones: [] };
  });
  fireEvent.change(within(section("GOOGLE KEEP NOTES")).getByRole("searchbox"), { target: { value: "plumber" } });
  fireEvent.click(within(section("GOOGLE KEEP NOTES")).getByRole("button", { name: "Smart Analysis" }));
  await screen.findByText("1 item analyzed");
  expect((calls[0] as { id: string }[]).map((item) => item.id)).toEqual(["n1"]);
});
