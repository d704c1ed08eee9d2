import { noteStoreMoves } from "../storage/caseSave";
import { blankCaseDetails } from "../model/caseFile";
import type { CaseFile, Profile } from "../model/types";
import { installMockShell, type MockShell } from "../shell/mock";
import { profileOf } from "../test-fixtures/profile";
import type { ExportReporter } from "../ui/dialogs/ExportStatus";
import {
  caseFilePart,
  exportMediaHashes,
  HASH_CANCELED,
  hashCsvRows,
  hashedFrom,
  hashExportMessage,
  hashFileName,
  hashStatusText,
  VICS_CONTEXT,
  vicsDocument,
  vicsMedia,
  type MediaHashRow,
  type OwnedHashRow,
} from "./mediaHashes";

function row(overrides: Partial<MediaHashRow> = {}): MediaHashRow {
  return {
    media_id: "m1",
    kind: "image",
    source_name: "",
    mime_type: "",
    local_path: "",
    archive_source: "",
    archive_member: "",
    url: "",
    date_taken: "",
    date_modified: "",
    status: "hashed",
    md5: "",
    sha1: "",
    sha256: "",
    size_bytes: null,
    hashed_from: "",
    hashed_at: "",
    detail: "",
    ...overrides,
  };
}

const alice = { providerLabel: "META", profileLabel: "alice", profileIdLabel: "Account ID", profileId: "111" };
const bob = { providerLabel: "GOOGLE", profileLabel: "bob", profileIdLabel: "GAIA ID", profileId: "222" };
const owned = (owner: typeof alice, overrides: Partial<MediaHashRow>): OwnedHashRow => ({ ...row(overrides), owner });

describe("the values worked out from a hash row", () => {
  test.each<[Partial<MediaHashRow>, string]>([
    [{ source_name: "cat.jpg", archive_member: "a/b.jpg" }, "cat.jpg"],
    [{ archive_member: "photos/2024\\b.jpg", local_path: "/x/y.jpg" }, "b.jpg"],
    [{ archive_member: "outer.zip!inner.png" }, "inner.png"],
    [{ local_path: "/cases/media/y.jpg", url: "https://cdn.example/z.jpg" }, "y.jpg"],
    [{ url: "https://cdn.example/v/z.mp4" }, "z.mp4"],
    [{}, "m1"],
  ])("file name of %j is %j", (fields, name) => {
    expect(hashFileName(row(fields))).toBe(name);
  });

  test.each<[Partial<MediaHashRow>, string]>([
    [{ hashed_from: "/r.zip!a.jpg", archive_source: "/other.zip", archive_member: "a.jpg" }, "/r.zip!a.jpg"],
    [{ archive_source: "/r.zip", archive_member: "a.jpg", local_path: "/l.jpg" }, "/r.zip!a.jpg"],
    [{ archive_member: "a.jpg", local_path: "/l.jpg" }, "/l.jpg"],
    [{ url: "https://cdn.example/z.jpg" }, "https://cdn.example/z.jpg"],
  ])("hashed from of %j is %j", (fields, from) => {
    expect(hashedFrom(row(fields))).toBe(from);
  });

  test.each([
    ["hashed", "Hashed"],
    ["not_in_return", "Not in return (link only)"],
    ["unreadable", "Could not be read"],
    ["", "Not hashed"],
  ])("status %j reads %j", (status, shown) => {
    expect(hashStatusText(status)).toBe(shown);
  });

  test.each([
    ["2024-17", "Smith", "2024-17"],
    ["", 'A/B: "x"', "A-B- -x-"],
    ["  ", "  ", "case"],
    ["", "///", "-"],
  ])("case number %j and name %j give the file name part %j", (caseNumber, caseName, part) => {
    expect(caseFilePart({ ...blankCaseDetails(), caseNumber, caseName })).toBe(part);
  });

  test.each<[string[], "csv" | "vics", string]>([
    [["hashed"], "csv", "1 media hash value exported."],
    [
      ["hashed", "hashed", "unreadable"],
      "csv",
      "2 media hash values exported. 1 item was not hashed because the file was not in the return or could not be read; they are listed with the reason.",
    ],
    [
      ["not_in_return", "unreadable"],
      "vics",
      "0 media hash values exported. 2 items were not hashed because the file was not in the return or could not be read and are left out of the VICS file.",
    ],
    [
      ["hashed", "unreadable"],
      "vics",
      "1 media hash value exported. 1 item was not hashed because the file was not in the return or could not be read and is left out of the VICS file.",
    ],
  ])("rows %j as %s report %j", (statuses, format, message) => {
    expect(
      hashExportMessage(
        statuses.map((status) => row({ status })),
        format,
      ),
    ).toBe(message);
  });
});

describe("the VICS document", () => {
  const md5 = "0cc175b9c0f1b6a831c399e269772661";
  const rows = [
    owned(alice, {
      media_id: "a1",
      source_name: "sent.jpg",
      md5,
      sha1: "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8",
      size_bytes: 12,
      mime_type: "image/jpeg",
      archive_source: "/r1.zip",
      archive_member: "t1/sent.jpg",
      date_modified: "2024-02-01T10:00:00Z",
    }),
    owned(alice, { media_id: "a2", status: "not_in_return", url: "https://cdn.example/only-link.jpg" }),
    owned(bob, { media_id: "b1", source_name: "again.jpg", md5: md5.toUpperCase(), local_path: "/returns/b/again.jpg" }),
    owned(alice, { media_id: "a3", source_name: "twice.jpg", md5, hashed_from: "/r1.zip!t2/sent.jpg" }),
    owned(bob, { media_id: "b2", source_name: "clip.mp4", sha256: "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb" }),
    owned(bob, { media_id: "b3", status: "hashed" }),
  ];

  test("one picture found in two profiles is one entry with every file and both owners", () => {
    const media = vicsMedia(rows);
    expect(media).toHaveLength(2);
    expect(media[0]).toEqual({
      MediaID: 1,
      MD5: md5.toUpperCase(),
      SHA1: "86F7E437FAA5A7FCE15D1DDCB9EAEAEA377667B8",
      MediaSize: 12,
      MimeType: "image/jpeg",
      IsPrecategorized: false,
      Comments: "META Account ID 111; GOOGLE GAIA ID 222",
      MediaFiles: [
        { FileName: "sent.jpg", FilePath: "/r1.zip!t1/sent.jpg", Modified: "2024-02-01T10:00:00Z" },
        { FileName: "again.jpg", FilePath: "/returns/b/again.jpg" },
        { FileName: "twice.jpg", FilePath: "/r1.zip!t2/sent.jpg" },
      ],
    });
    expect(Object.keys(media[0])).toEqual(["MediaID", "MD5", "SHA1", "MediaSize", "MimeType", "IsPrecategorized", "Comments", "MediaFiles"]);
  });

  test("a row with only SHA-256 gets only that hash, and rows not hashed are left out", () => {
    expect(vicsMedia(rows)[1]).toEqual({
      MediaID: 2,
      SHA256: "CA978112CA1BBDCAFAC231B39A23DC4DA786EFF8147C4E72B9807785AFEE48BB",
      IsPrecategorized: false,
      Comments: "GOOGLE GAIA ID 222",
      MediaFiles: [{ FileName: "clip.mp4", FilePath: "" }],
    });
  });

  test("the case object names the case, the program and its version, in that order", () => {
    const document = vicsDocument(rows, { ...blankCaseDetails(), caseName: "Smith" }, "0.2.1");
    expect(Object.keys(document)).toEqual(["@odata.context", "value"]);
    expect(document["@odata.context"]).toBe(VICS_CONTEXT);
    const [only] = document.value;
    expect(Object.keys(only)).toEqual(["CaseID", "CaseNumber", "SourceApplicationName", "SourceApplicationVersion", "Media"]);
    expect(only).toMatchObject({ CaseID: "", CaseNumber: "Smith", SourceApplicationName: "Zarvo", SourceApplicationVersion: "0.2.1" });
  });
});

describe("the hash CSV", () => {
  const rows = [
    owned(alice, {
      media_id: "a1",
      source_name: "a.jpg",
      md5: "aa",
      size_bytes: 5,
      local_path: "/l/a.jpg",
      hashed_at: "2024-01-15T15:00:00Z",
      date_taken: "2024-07-04 09:30:00",
      date_modified: "2024-07-04T13:30:00Z",
    }),
    owned(alice, { media_id: "a2", status: "unreadable", size_bytes: 9, local_path: "/l/gone.jpg", detail: "No such file", hashed_at: "2024-01-15T15:00:00Z" }),
  ];

  test("with UTC each time group is one column", () => {
    const [header, first] = hashCsvRows(rows, "UTC", "0.2.1");
    expect(header).toEqual([
      "Provider",
      "Account",
      "Account ID",
      "Media ID",
      "Type",
      "File Name",
      "Status",
      "Size (bytes)",
      "MD5",
      "SHA-1",
      "SHA-256",
      "Hashed From",
      "Hashed At (UTC)",
      "Hashed By",
      "Date Taken (UTC)",
      "Date Modified (UTC)",
      "Link",
      "Note",
    ]);
    expect(first.slice(12, 16)).toEqual(["January 15, 2024, 3:00:00 PM UTC", "Zarvo 0.2.1", "2024-07-04 09:30:00 (zone not stated in the return)", "July 4, 2024, 1:30:00 PM UTC"]);
  });

  test("with another zone each time group has its zone first, then UTC; an unreadable time leaves UTC empty", () => {
    const [header, first, second] = hashCsvRows(rows, "America/New_York", "");
    expect(header.slice(12)).toEqual([
      "Hashed At (Eastern)",
      "Hashed At (UTC)",
      "Hashed By",
      "Date Taken (Eastern)",
      "Date Taken (UTC)",
      "Date Modified (Eastern)",
      "Date Modified (UTC)",
      "Link",
      "Note",
    ]);
    expect(first).toEqual([
      "META",
      "alice",
      "111",
      "a1",
      "image",
      "a.jpg",
      "Hashed",
      "5",
      "aa",
      "",
      "",
      "/l/a.jpg",
      "January 15, 2024, 10:00:00 AM EST",
      "January 15, 2024, 3:00:00 PM UTC",
      "Zarvo",
      "2024-07-04 09:30:00 (zone not stated in the return)",
      "",
      "July 4, 2024, 9:30:00 AM EDT",
      "July 4, 2024, 1:30:00 PM UTC",
      "",
      "",
    ]);
    // Size, hashed from and hashed by belong to hashed rows only.
    expect([second[6], second[7], second[11], second[14], second.at(-1)]).toEqual(["Could not be read", "", "", "", "No such file"]);
  });
});

describe("exporting media hash values", () => {
  let shell: MockShell;
  let reports: Array<[string, ...unknown[]]>;
  let runner: ExportReporter;

  const withStore = (id: string, name: string, path?: string): Profile =>
    profileOf({ id, provider: "meta", providerLabel: "META", profileIdLabel: "Account ID", displayName: name, raw: path ? { media_store: { path, count: 2 } } : {} });

  const caseOf = (profiles: Profile[], caseNumber = "24-001"): CaseFile => ({
    caseDetails: { ...blankCaseDetails(), caseNumber },
    searchTerms: [],
    providers: [{ key: "meta", displayName: "Meta", icon: "", profiles }],
    warnings: [],
    connections: [],
    dashboardSummary: { processingTimeSeconds: 0 },
    sourcePaths: [],
    sourceRelocations: [],
    returnParses: [],
    updatedAt: "2025-01-01T00:00:00Z",
  });

  beforeEach(() => {
    shell = installMockShell();
    reports = [];
    runner = {
      start: (...args) => reports.push(["start", ...args]),
      finish: () => reports.push(["finish"]),
      success: (...args) => reports.push(["success", ...args]),
      failure: (...args) => reports.push(["failure", ...args]),
    };
    shell.handleShell("app_version", () => "0.2.1");
    shell.handle("hash_media_store", () => ({ total: 1, hashed: 1, already_hashed: 0, not_in_return: 0, unreadable: 0, cancelled: false }));
    shell.handle("read_media_hashes", ({ path }) =>
      JSON.stringify([row({ media_id: `${path}-1`, md5: "ab", source_name: "x.jpg" }), row({ media_id: `${path}-2`, status: "not_in_return" })]),
    );
    shell.handleShell("dialog_save", () => "/out/hashes.csv");
    shell.handle("write_text_file", () => null);
  });

  test("hashes each store in turn, then saves the CSV of every row under the case's name", async () => {
    const chosen = caseOf([withStore("1", "alice", "/s/a.sqlite"), withStore("2", "", "/s/b.sqlite"), withStore("3", "carol")]);
    await exportMediaHashes(chosen, chosen, "image", "csv", runner, "UTC");
    expect(shell.callsOf("hash_media_store")).toEqual([
      { path: "/s/a.sqlite", kind: "image", algorithms: ["md5", "sha1", "sha256"], progressEvent: "export-progress", rehash: false },
      { path: "/s/b.sqlite", kind: "image", algorithms: ["md5", "sha1", "sha256"], progressEvent: "export-progress", rehash: false },
    ]);
    expect(shell.callsOf("read_media_hashes")).toEqual([
      { path: "/s/a.sqlite", kind: "image" },
      { path: "/s/b.sqlite", kind: "image" },
    ]);
    expect(reports.filter(([what]) => what === "start")).toEqual([
      ["start", "Exporting Media Hash Values", "Hashing images for alice (1 of 2)...", { canCancel: true }],
      ["start", "Exporting Media Hash Values", "Hashing images for 2 (2 of 2)...", { canCancel: true }],
    ]);
    expect(shell.shellCalls.find((c) => c.operation === "dialog_save")?.args).toMatchObject({
      defaultPath: "24-001-media-hashes.csv",
      filters: [{ name: "CSV files", extensions: ["csv"] }],
    });
    const [written] = shell.callsOf("write_text_file");
    const lines = String(written.content).split("\r\n");
    expect(lines).toHaveLength(5);
    expect(lines[1]).toMatch(/^"META","alice","1","\/s\/a.sqlite-1","image","x.jpg","Hashed",/);
    expect(reports.at(-2)).toEqual(["finish"]);
    expect(reports.at(-1)).toEqual([
      "success",
      "2 media hash values exported. 2 items were not hashed because the file was not in the return or could not be read; they are listed with the reason.",
      "/out/hashes.csv",
    ]);
  });

  test("a store a save moved while it was hashed: its new place is hashed for what it lacks, and read there", async () => {
    const chosen = caseOf([withStore("1", "alice", "/s/a.sqlite")]);
    shell.handle("hash_media_store", ({ path }) => {
      if (path === "/s/a.sqlite") noteStoreMoves(new Map([["/s/a.sqlite", "/case/data/index-a.sqlite"]]));
      return { total: 1, hashed: path === "/s/a.sqlite" ? 1 : 0, already_hashed: 0, not_in_return: 0, unreadable: 0, cancelled: false };
    });
    await exportMediaHashes(chosen, chosen, "image", "csv", runner, "UTC");
    expect(shell.callsOf("hash_media_store").map((c) => c.path)).toEqual(["/s/a.sqlite", "/case/data/index-a.sqlite"]);
    expect(shell.callsOf("read_media_hashes")).toEqual([{ path: "/case/data/index-a.sqlite", kind: "image" }]);
  });

  test("saves the VICS document as indented JSON with its own name and filter", async () => {
    shell.handleShell("dialog_save", () => "/out/hashes.json");
    const chosen = caseOf([withStore("1", "alice", "/s/a.sqlite")], "");
    await exportMediaHashes(chosen, chosen, "all", "vics", runner, "UTC");
    expect(shell.shellCalls.find((c) => c.operation === "dialog_save")?.args).toMatchObject({
      defaultPath: "case-media-hashes-vics.json",
      filters: [{ name: "Project VIC (VICS) JSON", extensions: ["json"] }],
    });
    const content = String(shell.callsOf("write_text_file")[0].content);
    expect(content.startsWith('{\n  "@odata.context": ')).toBe(true);
    expect(JSON.parse(content).value[0].Media).toHaveLength(1);
    expect(reports[0]).toEqual(["start", "Exporting Media Hash Values", "Hashing all media for alice...", { canCancel: true }]);
  });

  test.each<[string, () => void, string]>([
    ["a cancelled run", () => shell.handle("hash_media_store", () => ({ cancelled: true })), HASH_CANCELED],
    [
      "a failing command",
      () =>
        shell.handle("read_media_hashes", () => {
          throw "Failed to read media hashes: disk I/O error";
        }),
      "Failed to read media hashes: disk I/O error",
    ],
    ["a reply that is no list", () => shell.handle("read_media_hashes", () => "{}"), "The media hash values of alice could not be read."],
  ])("%s ends with its notice and writes nothing", async (_, arrange, message) => {
    arrange();
    const chosen = caseOf([withStore("1", "alice", "/s/a.sqlite")]);
    await exportMediaHashes(chosen, chosen, "all", "csv", runner, "UTC");
    expect(reports.slice(-2)).toEqual([["finish"], ["failure", message]]);
    expect(shell.callsOf("write_text_file")).toEqual([]);
  });

  test("profiles without a media store are refused, and a dismissed save dialog ends quietly", async () => {
    const none = caseOf([withStore("3", "carol")]);
    await exportMediaHashes(none, none, "all", "csv", runner, "UTC");
    expect(reports).toEqual([["failure", "None of the chosen profiles holds images or videos."]]);

    reports = [];
    shell.handleShell("dialog_save", () => null);
    const chosen = caseOf([withStore("1", "alice", "/s/a.sqlite")]);
    await exportMediaHashes(chosen, chosen, "all", "csv", runner, "UTC");
    expect(reports.at(-1)).toEqual(["finish"]);
    expect(shell.callsOf("write_text_file")).toEqual([]);
  });
});
