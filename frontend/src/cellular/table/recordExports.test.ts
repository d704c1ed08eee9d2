import { afterEach, describe, expect, test, vi } from "vitest";
import type { CellEvent, CellularPerson } from "../model/cellularBase";
import { machineKeys } from "../model/cellularMapSettings";
import {
  copyRecordRows,
  csvText,
  DEFAULT_RECORD_EXPORT,
  fontOnFill,
  readRecordExportConfig,
  recordClipboard,
  recordExportTable,
  recordLines,
  type ExportRow,
  type RecordExportOptions,
} from "./recordExports";

const person = (key: string, number: string, extra: Partial<CellularPerson> = {}): CellularPerson => ({
  key,
  label: `Label ${key}`,
  carrier: "att",
  network: "att",
  color: "#2563eb",
  number,
  productionDate: "",
  places: new Map([["c1", { cell: "c1", latitude: 41.5, longitude: -87.25, azimuth: 120, site_name: "Elm St" }]]),
  events: [],
  ...extra,
});

const row = (p: CellularPerson, event: Partial<CellEvent>): ExportRow => {
  const e: CellEvent = { id: `e${Math.random()}`, kind: "voice", cells: [{ cell: "c1" }], ...event };
  return { key: `${p.key}|${e.id}`, person: p, event: e };
};

const options = (over: Partial<RecordExportOptions> = {}): RecordExportOptions => ({
  zone: "UTC",
  formatTime: (iso) => `May 1, 2024, ${iso.slice(11, 16)}:00 AM UTC`,
  durationStyle: "mmss",
  names: {},
  nameColors: {},
  towers: new Map(),
  ...over,
});

const alice = person("a", "3125550100");
const bob = person("b", "7735550199");

describe("record lines", () => {
  const rows = [
    row(alice, { direction: "outgoing", other: "3125550111", start: "2024-05-01T10:00:00Z", duration: 3723 }),
    row(bob, { kind: "sms", direction: "incoming", other: "3125550100", start: "2024-05-01T08:00:00Z" }),
    row(alice, { kind: "data", start: "2024-05-01T09:00:00Z", duration: 0 }),
    row(alice, { kind: "sms", direction: "self", start: "2024-05-01T11:00:00Z" }),
    row(alice, { kind: "voice", other: "3125550111", start: "2024-05-01T12:00:00Z" }),
  ];

  test("group by target in order of first appearance, each in time order, groups a blank line apart", () => {
    const text = recordLines(rows, options({ names: { "13125550111": "Carol" } }), false);
    expect(text).toBe(
      [
        "(312) 555-0100",
        "May 1, 2024, 9:00:00 AM UTC, Data Session",
        "May 1, 2024, 10:00:00 AM UTC, Outgoing Voice Call to (312) 555-0111 (Carol), 1hr 2min 3sec",
        "May 1, 2024, 11:00:00 AM UTC, SMS to self",
        "May 1, 2024, 12:00:00 PM UTC, Voice Call with (312) 555-0111 (Carol)",
        "",
        "(773) 555-0199",
        "May 1, 2024, 8:00:00 AM UTC, Incoming SMS from (312) 555-0100",
      ].join("\r\n"),
    );
  });

  test("a target without a number is headed by its label", () => {
    expect(recordLines([row(person("x", ""), { start: "2024-05-01T10:00:00Z" })], options(), false).split("\r\n")[0]).toBe("Label x");
  });

  test("HTML escapes every name and colours only with a checked colour", () => {
    const html = recordLines(
      [row(alice, { direction: "outgoing", other: "3125550111", start: "2024-05-01T10:00:00Z" })],
      options({
        names: { "13125550100": `<img src="http://x/y.png">`, "13125550111": "Tom & 'Jerry'" },
        nameColors: { "13125550100": "#FF0000", "13125550111": "red;background:url(http://x)" },
      }),
      true,
    );
    expect(html).not.toMatch(/<img|url\(/);
    expect(html).toContain('<span style="color:#ff0000">(312) 555-0100 (&lt;img src=&quot;http://x/y.png&quot;&gt;)</span>');
    expect(html).toContain("to (312) 555-0111 (Tom &amp; &#39;Jerry&#39;)");
    expect(html).toMatch(/^<div style="font-family:Calibri,Arial,sans-serif">.*<br>.*<\/div>$/);
  });
});

describe("the export table", () => {
  const coloured = options({ names: { "13125550111": "Carol" }, nameColors: { "13125550111": "#ffff00", "13125550100": "#1d4ed8" } });

  test("fill mode writes black on yellow and white on dark blue; font mode only the colour", () => {
    const rows = [row(alice, { direction: "outgoing", other: "3125550111", start: "2024-05-01T10:00:00Z" })];
    const fill = recordExportTable(rows, { columns: ["target", "other", "otherName", "type"], colorCode: true, colorMode: "fill" }, coloured);
    expect(fill.cells[0]).toEqual([
      { value: "(312) 555-0100", fill: "#1d4ed8", color: "#ffffff" },
      { value: "(312) 555-0111", fill: "#ffff00", color: "#000000" },
      { value: "Carol", fill: "#ffff00", color: "#000000" },
      "Voice",
    ]);
    const font = recordExportTable(rows, { columns: ["other"], colorCode: true, colorMode: "font" }, coloured);
    expect(font.cells[0]).toEqual([{ value: "(312) 555-0111", color: "#ffff00" }]);
    const plain = recordExportTable(rows, { columns: ["other"], colorCode: false, colorMode: "fill" }, coloured);
    expect(plain.cells[0]).toEqual(["(312) 555-0111"]);
  });

  test("calling and called follow the direction; numbers stay numbers; the Date/Time header names the zone", () => {
    const config = { columns: ["datetime", "calling", "called", "seconds", "latitude", "azimuth", "siteName", "tower"], colorCode: false, colorMode: "font" as const };
    const out = row(alice, { direction: "outgoing", other: "3125550111", start: "2024-05-01T10:00:00Z", duration: 0 });
    const inc = row(alice, { direction: "incoming", other: "3125550111", start: "2024-05-01T10:00:00Z" });
    const table = recordExportTable([out, inc], config, options({ zone: "America/Chicago", towers: new Map([[out.key, [3, 3, 5]]]) }));
    expect(table.header[0]).toMatch(/^Date\/Time \(.+\)$/);
    expect(table.header[0]).not.toBe("Date/Time");
    expect(table.cells[0].slice(1)).toEqual(["(312) 555-0100", "(312) 555-0111", 0, 41.5, 120, "Elm St", "3 → 5"]);
    expect(table.cells[1].slice(1, 4)).toEqual(["(312) 555-0111", "(312) 555-0100", ""]);
  });

  test.each<[string, string[], string[]]>([
    ["shown in UTC, one UTC column", ["datetime", "utc", "type"], ["Date/Time (UTC)", "Type"]],
    ["the UTC column alone stays", ["utc", "type"], ["Date/Time (UTC)", "Type"]],
  ])("the time columns: %s", (_, columns, header) => {
    const start = row(alice, { direction: "outgoing", other: "3125550111", start: "2024-05-01T10:00:00Z" });
    const table = recordExportTable([start], { columns, colorCode: false, colorMode: "font" }, options({ zone: "UTC" }));
    expect(table.header).toEqual(header);
    expect(table.cells[0]).toHaveLength(header.length);
  });

  test("shown in another zone, both the zone's and the UTC column stay", () => {
    const start = row(alice, { direction: "outgoing", other: "3125550111", start: "2024-05-01T10:00:00Z" });
    const table = recordExportTable([start], { columns: ["datetime", "utc"], colorCode: false, colorMode: "font" }, options({ zone: "America/Chicago" }));
    expect(table.header).toEqual(["Date/Time (Central)", "Date/Time (UTC)"]);
  });

  test.each([
    ["#ffff00", "#000000"],
    ["#1d4ed8", "#ffffff"],
    ["#ffffff", "#000000"],
    ["#000000", "#ffffff"],
    ["#808080", "#ffffff"],
  ])("text on %s is %s", (fill, font) => expect(fontOnFill(fill)).toBe(font));
});

describe("the stored choice", () => {
  afterEach(() => localStorage.clear());
  test.each([
    ["nothing stored", null, DEFAULT_RECORD_EXPORT],
    ["unreadable", "{oops", DEFAULT_RECORD_EXPORT],
    [
      "unknown columns dropped",
      JSON.stringify({ columns: ["type", "bogus", "type", "notes"], colorCode: true, colorMode: "fill" }),
      { columns: ["type", "notes"], colorCode: true, colorMode: "fill" },
    ],
    ["only unknown columns", JSON.stringify({ columns: ["bogus"], colorCode: "yes", colorMode: "FILL" }), DEFAULT_RECORD_EXPORT],
  ])("%s", (_, stored, expected) => {
    if (stored !== null) localStorage.setItem(machineKeys.recordExport, stored);
    expect(readRecordExportConfig()).toEqual(expected);
  });
});

describe("rows on the clipboard", () => {
  const table = {
    header: ["Other Party", "Notes"],
    cells: [
      [{ value: "<b>Bob</b>", color: "#ff0000", fill: "javascript:x" }, "a\tb\r\nc"],
      ["", 'say "hi" & <script>'],
    ],
  };

  test("text is tab-separated with CR LF rows, tabs and breaks inside a value made one space", () => {
    expect(recordClipboard(table).text).toBe('Other Party\tNotes\r\n<b>Bob</b>\ta b c\r\n\tsay "hi" & <script>');
  });

  test("HTML escapes every text and writes only checked colours", () => {
    const { html } = recordClipboard(table);
    expect(html).not.toMatch(/<b>|<script>|javascript/);
    expect(html).toContain('<td style="color:#ff0000">&lt;b&gt;Bob&lt;/b&gt;</td>');
    expect(html).toContain("<td>say &quot;hi&quot; &amp; &lt;script&gt;</td>");
  });

  test("both forms go together, and the text alone where the rich item is refused", async () => {
    const write = vi.fn().mockRejectedValue(new Error("NotAllowedError"));
    const writeText = vi.fn().mockResolvedValue(undefined);
    vi.stubGlobal(
      "ClipboardItem",
      class {
        constructor(public items: Record<string, Blob>) {}
      },
    );
    Object.defineProperty(navigator, "clipboard", { value: { write, writeText }, configurable: true });
    await copyRecordRows(table);
    expect(Object.keys(write.mock.calls[0][0][0].items)).toEqual(["text/plain", "text/html"]);
    expect(writeText).toHaveBeenCalledWith(recordClipboard(table).text);
    vi.unstubAllGlobals();
  });
});

test.each([
  ["plain", ["a", "b"], "h1,h2\r\na,b\r\n"],
  ["comma", ["a,b", "c"], 'h1,h2\r\n"a,b",c\r\n'],
  ["quote", ['say "x"', ""], 'h1,h2\r\n"say ""x""",\r\n'],
  ["line break", ["a\nb", "c\rd"], 'h1,h2\r\n"a\nb","c\rd"\r\n'],
])("CSV: %s", (_, cells, expected) => expect(csvText(["h1", "h2"], [cells])).toBe(expected));
