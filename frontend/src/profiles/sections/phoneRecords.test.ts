import { describe, expect, it } from "vitest";
import { appsText, coverageLines, groupCount, groupCsv, groupFileName, isWaiting, splitWords, statusLine, type GroupState } from "./phoneRecords";

describe("what the extraction holds", () => {
  it("says nothing when no records were decoded", () => {
    expect(coverageLines({ tagged_files: 10 })).toEqual([]);
  });

  it("words each sentence for one and for several", () => {
    expect(coverageLines({ records_decoded: 1, attachments_link_only: 1, email_attachments_no_file: 1 })).toEqual([
      "The report holds 1 decoded records, and every one was read.",
      "1 message attachment has only a link, with no file in the extraction.",
      "1 email attachment has no file in the extraction: empty on the phone, or not copied.",
    ]);
    const lines = coverageLines({
      records_decoded: 12345,
      not_requested: { InstalledApplications: 40, WebBookmark: 2, Empty: 0 },
      other_record_types: { FitnessGoal: 3 },
      tagged_files: 800,
      media_requested: true,
      media_collections: { Images: 50, Videos: 2 },
      media_left_out: { app_resource: 7, not_extracted: 1 },
      files_not_shown: { Documents: 4 },
      attachments_not_extracted: 9,
      attachments_not_extracted_by_app: { WhatsApp: 5, Telegram: 1, Signal: 1, Viber: 1, Kik: 1 },
      attachments_link_only: 3,
      attachments_link_only_by_app: { Snapchat: 3 },
      attachments_possible_matches: 2,
      attachments_found_by_id_and_name: 4,
      attachments_shared_items: 6,
      email_attachments_no_file: 2,
      locations_without_coordinates: 11,
    });
    expect(lines).toEqual([
      "The report holds 12,345 decoded records. 42 were not read because their category was not chosen for this parse (Installed Applications 40, Web Bookmark 2); every other record was read.",
      "3 are of kinds Zarvo has no table for. They are under Other Records with all their fields: Fitness Goal 3.",
      "The extraction holds 800 of the phone's files. Zarvo reads them when one is opened, not while parsing, which is why a large extraction parses quickly.",
      "In Media: Images 50, Videos 2.",
      "Pictures, videos and recordings not in Media: artwork that came with an app 7, not copied into the extraction 1.",
      "Files of other kinds, which no section shows: Documents 4.",
      "9 message attachments are named in the report, but the extraction holds no file for them (WhatsApp 5, Kik 1, Signal 1, Telegram 1, 1 other app 1). Cellebrite recorded them without copying them, so Zarvo cannot show them; a fuller extraction, or the app's provider, may have them.",
      "3 message attachments have only a link, with no file in the extraction (Snapchat 3). 2 share a file name with a file on the phone and are marked as possible matches. That is by file name only, and a name may not be unique.",
      "4 attachments the report links to no file were matched to their file on the phone, by the same attachment id and the same name.",
      "6 attachments are shares or embeds, which never had a file of their own.",
      "2 email attachments have no file in the extraction: empty on the phone, or not copied.",
      "11 location records have no coordinates and are not mapped.",
    ]);
    expect(coverageLines({ records_decoded: 5, media_requested: false })[1]).toBe(
      "Media was not chosen for this parse, so the phone's pictures, videos and recordings are not in Media.",
    );
  });

  it("names the four apps with the most and sums the rest", () => {
    expect(appsText({})).toBe("");
    expect(appsText({ A: 1, B: 1, C: 1, D: 1, E: 2, F: 3 })).toBe(" (F 3, E 2, A 1, B 1, 2 other apps 2)");
    expect(splitWords("SMSMessages")).toBe("SMS Messages");
  });
});

describe("a record group in a range", () => {
  const state = (over: Partial<GroupState>): GroupState => ({
    ranged: true,
    whole: false,
    failed: false,
    read: 0,
    size: 500,
    inRange: 0,
    count: { value: undefined, failed: false },
    ...over,
  });

  it("counts exactly when whole, else by the store's range count", () => {
    expect(groupCount(false, false, 0, 500, { pending: true, failed: false, value: undefined })).toEqual({ value: 500, failed: false });
    expect(groupCount(true, true, 7, 500, { pending: true, failed: false, value: undefined })).toEqual({ value: 7, failed: false });
    expect(groupCount(true, false, 0, 500, { pending: true, failed: false, value: undefined })).toEqual({ value: undefined, failed: false });
    expect(groupCount(true, false, 0, 500, { pending: false, failed: true, value: 500 })).toEqual({ value: 500, failed: true });
  });

  it.each<[string, Partial<GroupState>, string | undefined, boolean]>([
    ["reading, nothing in range yet, counting", {}, "Loading 500 records... those in the range will show when they arrive.", true],
    ["reading, the store counts one", { count: { value: 1, failed: false } }, "Loading 500 records... 1 is in the range, and will show when they arrive.", true],
    ["reading, the store counts several", { count: { value: 3, failed: false } }, "Loading 500 records... 3 are in the range, and will show when they arrive.", true],
    [
      "failed, none read in range, the store counts some",
      { failed: true, read: 40, count: { value: 3, failed: false } },
      "Only 40 of 500 records could be read from the store, and none of those is in the range; the store counts 3 that are.",
      true,
    ],
    [
      "failed, none read in range, the count failed too",
      { failed: true, read: 40, count: { value: 500, failed: true } },
      "Only 40 of 500 records could be read from the store, and none of those is in the range.",
      true,
    ],
    [
      "failed with rows in range",
      { failed: true, read: 40, inRange: 2, count: { value: 3, failed: false } },
      "Only 40 of 500 records could be read from the store. Search and filters cover those 40.",
      false,
    ],
    [
      "reading with rows in range",
      { read: 100, inRange: 2, count: { value: 3, failed: false } },
      "Loading 500 records... Search and filters cover the first 100 until they arrive.",
      false,
    ],
    ["whole", { whole: true, read: 500, inRange: 2, count: { value: 2, failed: false } }, undefined, false],
  ])("%s", (_, over, line, waiting) => {
    expect(statusLine(state(over), true)).toBe(line);
    expect(isWaiting(state(over))).toBe(waiting);
  });
});

describe("a group's CSV", () => {
  it("names the file from the profile and the title, and writes cells as shown", () => {
    expect(groupFileName("Alice's Phone: 2/2", "Web History")).toBe("Alice's Phone 2 2-Web History.csv");
    expect(groupFileName("..", "Notes")).toBe("Phone-Notes.csv");
    const csv = groupCsv(
      [
        { time: "2024-04-01T02:30:00Z", title: 'Say "hi", now', visits: 3, details: { a: 1 } },
        { time: "4/1/2024 2:30 PM", title: "plain" },
      ],
      [
        ["time", "Time"],
        ["title", "Title"],
        ["visits", "Visits"],
        ["details", "Details"],
      ],
      new Set(["time"]),
      "America/New_York",
    );
    expect(csv).toBe(
      '\uFEFFTime,Title,Visits,Details\r\n"March 31, 2024, 10:30:00 PM EDT","Say ""hi"", now",3,"{""a"":1}"\r\n4/1/2024 2:30 PM (zone not stated in the return),plain,,\r\n',
    );
  });
});
