import { beforeEach, expect, test } from "vitest";
import { blankWorkspace } from "../../model/caseFile";
import type { CaseFile, RawData } from "../../model/types";
import { installMockShell, type MockShell } from "../../shell/mock";
import { recordingReporter } from "../../test-fixtures/reporter";
import { profileOf } from "../../test-fixtures/profile";
import type { BookmarkInventoryEntry } from "../exportChoices";
import { batchFileNames, exhibitNames, exportBookmarks, exportSelected, groupChoices, missingNote, slug, type ExhibitOptions } from "./exhibitBuilder";
import { ExhibitAssets, mediaItemMedia, messageMedia } from "./exhibitMedia";
import { identityKeys, messageRow, pageCitation, partiesText, presenceLines, sourceDetails } from "./exhibitRows";

let shell: MockShell;
const { runner, reports } = recordingReporter();

const ALICE = profileOf({
  id: "42",
  provider: "meta",
  providerLabel: "Meta",
  displayName: "Alice",
  raw: { meta_message_store: { path: "/s/alice.sqlite" }, media_store: { path: "/s/alice-media.sqlite" } },
});
const BO = profileOf({ id: "43", provider: "meta", providerLabel: "Meta", displayName: "Bo", raw: { meta_message_store: { path: "/s/bo.sqlite" } } });
const caseFile: CaseFile = { ...blankWorkspace(), providers: [{ key: "meta", displayName: "Meta", icon: "", profiles: [ALICE, BO] }] };

const entry = (profileKey: string, label: string): BookmarkInventoryEntry => ({
  profileKey,
  providerKey: "meta",
  providerLabel: "Meta",
  profileLabel: label,
  profileIdLabel: "ID",
  profileId: "x",
  total: 1,
  sections: [
    { section: "communications", label: "Messages", total: 1, categories: [{ id: "key", label: "Key", color: "#f00", count: 1 }] },
    { section: "media", label: "Media", total: 1, categories: [{ id: "key", label: "Key", color: "#f00", count: 1 }] },
  ],
});
const inventory = [entry("meta:42", "Alice"), entry("meta:43", "Bo")];
const options: ExhibitOptions = { format: "html", heading: "", theme: "light", zone: { value: "UTC", label: "UTC" }, hideRecipients: false };

const messages: Record<string, RawData[]> = {
  "/s/alice.sqlite": [
    { id: "a2", author: "Alice", sent: "2024-01-02T00:00:00Z", body: "second", thread_name: "Chat" },
    { id: "a1", author: "Bo", sent: "2024-01-01T00:00:00Z", body: "first <b>", thread_name: "Chat" },
    { id: "a0", author: "Bo", body: "undated" },
  ],
  "/s/bo.sqlite": [{ id: "b1", author: "Bo", sent: "2024-01-03T00:00:00Z", body: "bo's" }],
};

beforeEach(() => {
  shell = installMockShell();
  reports.length = 0;
  shell.handle("read_message_store_messages_by_ids", ({ path, ids }) => ({
    ok: true,
    messages: (messages[path as string] ?? []).filter((m) => (ids as string[]).includes(m.id as string)),
  }));
  shell.handle("write_text_file", () => null);
});

test("slugs, titles and file names", () => {
  expect([slug("Case 7: Ana's phone!"), slug("—"), slug("ABC")]).toEqual(["case-7-ana-s-phone", "exhibit", "abc"]);
  expect(exhibitNames("one-report", "", "Alice", ["Key"], "")).toEqual({ title: "Bookmarked Evidence", fileName: "bookmarked-evidence" });
  expect(exhibitNames("one-report", "Case 7", "Alice", ["Key"], "Media")).toEqual({ title: "Case 7 — Media", fileName: "case-7-media" });
  expect(exhibitNames("individual", "", "Alice", ["Key", "Hot"], "Messages")).toEqual({ title: "Key, Hot — Alice — Messages", fileName: "alice-key-hot-messages" });
});

test("batch names are made unique without regard to case", () => {
  expect(batchFileNames(["x", "X", "x", "y"], "html")).toEqual(["x.html", "X-2.html", "x-3.html", "y.html"]);
  expect([missingNote(0), missingNote(1), missingNote(2)]).toEqual([
    "",
    " 1 original was unavailable and are listed in the export.",
    " 2 originals were unavailable and are listed in the export.",
  ]);
});

test("grouping follows the mode and the split by type, in order of first appearance", () => {
  const choices = ["meta:43|communications|key", "meta:42|communications|key", "meta:42|media|key", "meta:9|media|gone"];
  const keys = (mode: "one-report" | "individual", split: boolean) => groupChoices(choices, inventory, mode, split).map((g) => g.key);
  expect(keys("one-report", false)).toEqual(["all"]);
  expect(keys("one-report", true)).toEqual(["all::communications", "all::media"]);
  expect(keys("individual", false)).toEqual(["meta:43::key", "meta:42::key"]);
  expect(groupChoices(choices, inventory, "one-report", false)[0].profileKeys).toEqual(["meta:43", "meta:42"]);
});

test("identity keys and parties", () => {
  expect(identityKeys(" Ana Lee (+1 555-123-4567) ")).toEqual(["ana lee (+1 555-123-4567)", "ana lee", "15551234567"]);
  expect(identityKeys("user 123456 and 7654321")).toEqual(["user 123456 and 7654321", "123456", "7654321"]);
  expect(partiesText({ participants: ["Ana", "ana", "Bo"], participant_count: 5 }, "Cy")).toBe("Ana, Bo, +2 more members (5 members in the chat)");
  expect(partiesText({ participants: ["Ana", "Bo"], participants_truncated: true }, "Ana")).toBe("Ana, Bo ...");
  expect(partiesText({}, "Cy")).toBe("Cy");
  expect(messageRow({ author: "+1 (555) 123-4567", direction: "" }, new Set(["15551234567"]), "UTC").direction).toBe("outgoing");
  expect(messageRow({ author: "Alice", direction: "incoming", thread_name: "unthreaded", thread_id: "t9" }, new Set(["alice"]), "UTC")).toMatchObject({
    direction: "incoming",
    thread: "t9",
    sent: "Unknown time",
  });
});

// What the parsers store of a row's place, and the line the exhibit says of it; the program's own fields
// (its kind, the content-missing flag, the raw columns, its place in a store) are never shown.
const INTERNAL = { artifact_type: "message", content_missing: false, raw_fields: { Sender: "x" }, _store_index: 4, category: "Messages" };
test.each<[string, Record<string, unknown>, string]>([
  ["a file and its section", { source_locations: [{ file: "messages/inbox.csv", section: "Direct Messages" }] }, 'File messages/inbox.csv, section "Direct Messages"'],
  [
    "a member of an archive",
    { source_locations: [{ file: "export.zip!chat/messages.json", section: "Chats" }] },
    'File chat/messages.json in the archive export.zip, section "Chats"',
  ],
  [
    "the row's own page, sheet and row fill in",
    { source_locations: [{ file: "r.xlsx", section: "Messages" }], source_sheet: "DMs", source_row: 12 },
    'File r.xlsx, section "Messages", sheet "DMs", row 12',
  ],
  ["pages of a location, in order, over the row's", { source_locations: [{ file: "records.html", pages: [14, 3] }], source_page: 9 }, "File records.html, pages 3, 14"],
  ["a location given as a bare name", { source_locations: ["records.html"], source_page: "7" }, "File records.html, page 7"],
  [
    "no locations: the row's file, archive and member",
    { archive_source: "/r/return.zip", archive_member: "photos/a.jpg", source_section: "Photos" },
    'File photos/a.jpg in the archive /r/return.zip, section "Photos"',
  ],
  ["a phone extraction's database and table", { source_file: "sms.db", source_db: "sms.db", source_table: "message" }, "File sms.db\nDatabase sms.db, table message"],
  ["only a label of its source", { evidence_sources: ["Unified Messages (records.html)"] }, "Unified Messages (records.html)"],
  ["a list form's source text", { source: "records.html" }, "Source: records.html"],
  ["nothing of its place", {}, ""],
])("source details in words: %s", (_, place, want) => {
  expect(sourceDetails({ ...INTERNAL, ...place })).toBe(want);
});

test("source details of a merged message: the note, then each record's place", () => {
  const note = sourceDetails({
    context_note: "Kept in two productions",
    source_records: [
      { ...INTERNAL, source_locations: [{ file: "a.html", page: 2 }] },
      { ...INTERNAL, source_file: "b.csv", source_row: 4 },
    ],
  });
  expect(note).toBe("Kept in two productions\nSource record 1:\nFile a.html, page 2\nSource record 2:\nFile b.csv, row 4");
});

test("bookmarks over two profiles in batch: one exhibit each, sorted with undated items last, x.html and x-2.html", async () => {
  shell.handleShell("dialog_open", () => "/out");
  const bookmarks = { "meta:42": { communications: { a1: "key", a2: "key", a0: "key" } }, "meta:43": { communications: { b1: "key" } } };
  await exportBookmarks(caseFile, ["meta:42|communications|key", "meta:43|communications|key"], "individual", false, bookmarks, inventory, { ...options, heading: "X" }, runner);
  const writes = shell.callsOf("write_text_file");
  expect(writes.map((w) => w.path)).toEqual(["/out/x-alice-key.html", "/out/x-bo-key.html"]);
  const alice = writes[0].content as string;
  expect(alice.indexOf("first &lt;b&gt;")).toBeLessThan(alice.indexOf("second"));
  expect(alice.indexOf("second")).toBeLessThan(alice.indexOf("undated"));
  expect(shell.callsOf("read_message_store_messages_by_ids")).toEqual([
    { path: "/s/alice.sqlite", ids: ["a1", "a2", "a0"] },
    { path: "/s/bo.sqlite", ids: ["b1"] },
  ]);
  expect(reports.at(-1)).toBe("success 2 exhibits written. /out");
});

test("nothing readable writes nothing and says so; a store error fails the run", async () => {
  const bookmarks = { "meta:42": { communications: { gone: "key" } } };
  await exportBookmarks(caseFile, ["meta:42|communications|key"], "one-report", false, bookmarks, inventory, options, runner);
  expect(reports.at(-1)).toBe("failure None of the bookmarked evidence could be read, so nothing was written.");
  shell.handle("read_message_store_messages_by_ids", () => ({ ok: false }));
  await exportBookmarks(caseFile, ["meta:42|communications|key"], "one-report", false, bookmarks, inventory, options, runner);
  expect(reports.at(-1)).toBe("failure Unable to read bookmarked messages.");
  expect(shell.callsOf("write_text_file")).toEqual([]);
});

test("media: read in pages, one original embedded once per path, one that cannot be embedded kept as missing", async () => {
  const items = [
    { media_id: "p1", source_name: "one.jpg", local_path: "/m/one.jpg", date_taken: "2024-01-01T00:00:00Z" },
    { media_id: "p2", source_name: "again.jpg", local_path: "/m/one.jpg", date_taken: "2024-01-02T00:00:00Z" },
    { media_id: "p3", source_name: "huge.mp4", local_path: "/m/huge.mp4", kind: "video", date_taken: "2024-01-03T00:00:00Z" },
    { media_id: "p4", source_name: "nowhere.jpg", date_taken: "2024-01-04T00:00:00Z" },
  ];
  shell.handle("read_media_store_page", ({ offset, limit }) => ({
    ok: true,
    total: items.length,
    media: items.slice(offset as number, Math.min(items.length, (offset as number) + Math.min(limit as number, 3))),
  }));
  shell.handle("ensure_local_media_path", ({ localPath }) => localPath);
  shell.handle("read_media_data_url", ({ path }) => {
    if (path === "/m/huge.mp4") throw "The file is too large to read as a data URL (3.0 GB; at most 512 MB).";
    return "data:image/jpeg;base64,/9j/AA==";
  });
  shell.handleShell("dialog_save", () => "/out/sel.html");
  const selection = {
    ownerId: "g",
    profileKey: "meta:42",
    profileLabel: "Alice",
    providerLabel: "Meta",
    section: "media",
    sectionLabel: "Media",
    itemIds: ["p1", "p2", "p3", "p4"],
  };
  await exportSelected(caseFile, [selection as never], options, runner);
  expect(shell.callsOf("read_media_store_page").map((c) => [c.offset, c.limit, c.mediaIds, c.sortDirection])).toEqual([
    [0, 200, ["p1", "p2", "p3", "p4"], "asc"],
    [3, 200, ["p1", "p2", "p3", "p4"], "asc"],
  ]);
  expect(shell.callsOf("read_media_data_url").map((c) => c.path)).toEqual(["/m/one.jpg", "/m/huge.mp4"]);
  const html = shell.callsOf("write_text_file")[0].content as string;
  const doc = new DOMParser().parseFromString(html, "text/html");
  const assets = JSON.parse(doc.getElementById("embedded-media-assets")!.textContent!);
  expect(Object.keys(assets)).toEqual(["#zarvo-asset-1"]);
  expect([...doc.querySelectorAll("[data-embedded-src]")].map((e) => e.getAttribute("data-embedded-src"))).toEqual(["#zarvo-asset-1", "#zarvo-asset-1"]);
  expect(doc.querySelectorAll(".media-status-missing").length).toBe(2);
  expect(html).toContain("Original unavailable: Unable to embed huge.mp4: The file is too large");
  expect(reports.at(-1)).toBe("success Export created with 4 items. 2 originals were unavailable and are listed in the export. /out/sel.html");
});

test("PDF, Word and Excel go to the back end as one payload", async () => {
  shell.handleShell("dialog_save", () => "/out/x.xlsx");
  shell.handle("export_conversation_messages", ({ outputPath }) => ({ ok: true, output: outputPath }));
  const selection = {
    ownerId: "r",
    profileKey: "meta:42",
    profileLabel: "Alice",
    providerLabel: "Meta",
    section: "communications" as const,
    sectionLabel: "Messages",
    itemIds: ["a1", "a0"],
  };
  await exportSelected(caseFile, [selection], { ...options, format: "excel", hideRecipients: true, heading: "A very long exhibit heading for the sheet" }, runner);
  const [call] = shell.callsOf("export_conversation_messages");
  expect(call.outputPath).toBe("/out/x.xlsx");
  const payload = JSON.parse(call.messagesJson as string);
  expect(payload).toMatchObject({ title: "A very long exhibit heading for the sheet", exportLayout: "full", hideRecipients: true, messageCount: 2, profileId: "42" });
  expect(payload.messages.map((m: RawData) => [m.body, m.sentUtc, m.sentMs, m.hideParties])).toEqual([
    ["first <b>", "January 1, 2024, 12:00:00 AM UTC", Date.UTC(2024, 0, 1), true],
    ["undated", "", null, true],
  ]);
  expect(payload.worksheets).toEqual([{ name: "A very long exhibit heading for", messages: payload.messages }]);
  expect(reports.at(-1)).toBe("success Export created with 2 items. /out/x.xlsx");
});

test.each([
  ["a presence note that names where it is", { presence_note: "Found in the final production" }, ["Found in the final production"]],
  [
    "present in preservations, missing from the final production; an earlier unlisted preservation counts as not present",
    {
      source_presence: {
        present_in: ["/r/Preservation-3/records.html", "/r/Preservation-4/records.html", "/r/Preservation-5/index.html"],
        missing_from: ["/r/final/records.html"],
      },
    },
    ["PRESENT: Preservation-3 through Preservation-5.", "NOT PRESENT: Preservation-1 through Preservation-2, records.html."],
  ],
  [
    "a source named in parentheses",
    { presence_note: "not found in x", source_presence: { present_in: ["Business record (export.csv)"], missing_from: [] } },
    ["PRESENT: export.csv."],
  ],
])("presence lines: %s", (_, message, lines) => {
  expect(presenceLines(message)).toEqual(lines);
});

test("a message absent from the final production is flagged Deleted with its presence lines", () => {
  const row = messageRow({ author: "bo", body: "x", source_presence: { present_in: ["/r/Preservation-1/records.html"], missing_from: ["/r/records.html"] } }, new Set(), "UTC");
  expect(row.flags).toEqual([{ label: "Deleted", tone: "deleted", detail: "not in the final production; PRESENT: Preservation-1.; NOT PRESENT: records.html." }]);
  expect(messageRow({ author: "bo", deleted: true, deleted_at: "2024-01-01" }, new Set(), "UTC").flags[0].detail).toBe("the extraction marks it deleted; deleted 2024-01-01");
});

const PRESERVED = { present_in: ["/r/Preservation-1/records.html", "/r/Preservation-2/records.html"], missing_from: ["/r/records.html"] };
test.each([
  ["no location gives a page", [{ file: "/r/records.html", section: "Messages" }], {}, ""],
  [
    "the final production's records page before its index, pages ascending without repeats",
    [
      { file: "/r/index.html", page: 1 },
      { file: "/r/records.html", pages: [9, 4] },
      { file: "/r/records.html", page: "4" },
      { file: "/r/Preservation-3/records.html", page: 2 },
    ],
    {},
    "records.html pages 4, 9",
  ],
  [
    "else the highest-numbered preservation",
    [
      { file: "/r/Preservation-1/records.html", page: 7 },
      { file: "/r/Preservation-2/records.html", page: 12 },
      { file: "/r/Preservation-2/records.html", page: 0 },
    ],
    {},
    "Preservation-2/records.html page 12",
  ],
  [
    "else the most recently generated business record",
    [
      { file: "old.pdf", business_record: true, generated: "2023-01-01T00:00:00Z", page: 1 },
      { file: "new.pdf", business_record: true, generated: "2024-05-01T00:00:00Z", page: 3 },
    ],
    {},
    "new.pdf page 3",
  ],
  [
    "a business record marked as the final production",
    [
      { file: "new.pdf", business_record: true, generated: "2024-05-01T00:00:00Z", page: 3 },
      { file: "final.pdf", business_record: true, final_production: true, generated: "2020-01-01T00:00:00Z", page: 8 },
    ],
    {},
    "final.pdf page 8",
  ],
  ["a row read from one page of a PDF gives that page to its file", [{ file: "Messages.pdf", section: "Direct Messages" }], { source_page: 5 }, "Messages.pdf page 5"],
  [
    "a page that is not a positive whole number is no page",
    [
      { file: "a.pdf", page: -1 },
      { file: "b.pdf", page: "2a" },
    ],
    {},
    "",
  ],
])("page citation: %s", (_, locations, extra, citation) => {
  expect(pageCitation({ source_locations: locations, ...extra })).toBe(citation);
});

test("the page citation closes the presence lines of a message absent from the final production", () => {
  const row = messageRow({ author: "bo", body: "x", source_presence: PRESERVED, source_locations: [{ file: "/r/Preservation-2/records.html", page: 14 }] }, new Set(), "UTC");
  expect(row.flags[0].detail).toBe("not in the final production; PRESENT: Preservation-1 through Preservation-2.; NOT PRESENT: records.html.; Preservation-2/records.html page 14");
  expect(presenceLines({ presence_note: "Kept in the preservation only", source_locations: [{ file: "/r/records.html", page: 2 }] })).toEqual([
    "Kept in the preservation only",
    "records.html page 2",
  ]);
});

test.each([
  ["no flags for a plain message", {}, []],
  [
    "every flag in order: Deleted, the report's labels, each possible match, no content, text from another source, also found in",
    {
      content_missing: true,
      deleted: true,
      labels: [{ label: "Key", explanation: "why" }],
      possible_matches: [{ name: "IMG_1.jpg", media_id: "m1" }, { name: "IMG_2.jpg" }],
      body_source: "the phone's database",
      body_source_location: "sms.db",
      also_found_in: [
        { origin: "Phone", source: "sms.db", table: "message", state: "Deleted" },
        { origin: "Cloud", source: "backup", deleted: true },
        { origin: "Phone", source: "SMS.DB", table: "chat" },
      ],
    },
    [
      ["Deleted", "deleted", "the extraction marks it deleted"],
      ["Key", "neutral", undefined, "why"],
      ["Possible match, by file name only", "neutral", "IMG_1.jpg"],
      ["Possible match, by file name only", "neutral", "IMG_2.jpg"],
      ["No content retained", "neutral", undefined, "The extraction holds this message's time but none of its content - it may have been deleted or not retained."],
      ["Text from the phone's database", "corroborated", undefined, "The app's record of this message held no text; these words come from the phone's database (sms.db)."],
      [
        "Also found in sms.db, backup",
        "corroborated",
        undefined,
        "Phone: sms.db (message) - recorded there as deleted (Deleted)\nCloud: backup - recorded there as deleted\nPhone: SMS.DB (chat)",
      ],
    ],
  ],
  ["a phone extraction's record state: Deleted", { deleted: "Deleted" }, [["Deleted", "deleted", "extraction: Deleted"]]],
  ["a phone extraction's record state: Intact", { deleted: "Intact" }, []],
  ["entries that name nothing give no flag", { also_found_in: [{ origin: "Phone" }, "text"], possible_matches: [] }, []],
])("message flags: %s", (_, fields, flags) => {
  const row = messageRow({ author: "bo", body: "x", ...fields }, new Set(), "UTC");
  expect(row.flags.map((flag) => [flag.label, flag.tone, flag.detail, flag.title].slice(0, flag.title ? 4 : 3))).toEqual(flags);
});

test.each([
  [
    "a HEIC picture: its original embedded, shown through a PNG preview",
    { source_name: "IMG_1.HEIC", local_path: "/m/IMG_1.HEIC" },
    true,
    { kind: "image", src: "#zarvo-asset-2", originalSrc: "#zarvo-asset-1" },
    ["IMG_1.HEIC", "1-preview.png"],
  ],
  [
    "a QuickTime video: its original embedded, played through an MP4",
    { source_name: "clip.mov", local_path: "/m/clip.mov", kind: "video" },
    true,
    { kind: "video", src: "#zarvo-asset-2", originalSrc: "#zarvo-asset-1" },
    ["clip.mov", "1-playback.mp4"],
  ],
  ["a JPEG needs no preview", { source_name: "a.jpg", local_path: "/m/a.jpg" }, true, { kind: "image", src: "#zarvo-asset-1", originalSrc: "#zarvo-asset-1" }, ["a.jpg"]],
  [
    "a preview that cannot be made keeps the original, with no source to show",
    { source_name: "IMG_2.heic", local_path: "/m/IMG_2.heic" },
    false,
    { kind: "image", src: "", originalSrc: "#zarvo-asset-1", statusClass: "local" },
    ["IMG_2.heic"],
  ],
])("media previews: %s", async (_, record, previews, media, names) => {
  shell.handle("ensure_local_media_path", ({ localPath }) => localPath);
  shell.handle("read_media_data_url", ({ extension }) => `data:application/octet-stream;base64,${btoa(String(extension))}`);
  for (const command of ["create_image_for_review", "transcode_media_for_playback"])
    shell.handle(command, ({ path }) => {
      if (!previews) throw "The converter is not installed.";
      return `/cache/${String(path).split("/").pop()}.preview`;
    });
  const assets = new ExhibitAssets();
  const made = await mediaItemMedia(record, 1, assets);
  expect(made.media).toMatchObject(media);
  expect([...assets.assets.values()].map((asset) => asset.name)).toEqual(names);
  expect(assets.missing).toBe(0);
});

const LINKED_ONLY = { kind: "unknown", statusClass: "external", statusLabel: "Linked only - not loaded", src: "" };
test.each([
  ["a web picture, linked media blocked", "https://cdn.example/a.jpg", false, { ...LINKED_ONLY, remoteUrl: "https://cdn.example/a.jpg" }],
  ["a web picture, linked media allowed", "https://cdn.example/a.jpg", true, { kind: "image", statusLabel: "External URL", src: "https://cdn.example/a.jpg" }],
  ["a service on this computer is a web address like any other", "http://127.0.0.1:631/a.jpg", false, { ...LINKED_ONLY, remoteUrl: "http://127.0.0.1:631/a.jpg" }],
  ["a web page, linked media allowed, is no medium", "https://cdn.example/page", true, { kind: "unknown", statusLabel: "Missing Reference", src: "" }],
  ["inline bytes need nothing", "data:image/png;base64,AA", false, { kind: "link", statusLabel: "External URL", src: "data:image/png;base64,AA" }],
  ["a file on a share is never fetched", "smb://server/share/a.jpg", true, { statusLabel: "Missing Reference", src: "", remoteUrl: "" }],
])("a message's medium known only by its link: %s", async (_, url, allowed, media) => {
  if (allowed) localStorage.setItem("zarvodesk.media-url-fetch-allowed.v1", "true");
  else localStorage.removeItem("zarvodesk.media-url-fetch-allowed.v1");
  expect(await messageMedia({ url })).toMatchObject(media);
  localStorage.removeItem("zarvodesk.media-url-fetch-allowed.v1");
});
