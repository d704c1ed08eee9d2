import { strFromU8, unzipSync } from "fflate";
import { describe, expect, test } from "vitest";
import { fontOnFill } from "./recordExports";
import { escapeXml } from "../../maps/places";
import { columnLetters, dataUrl, sheetNames, writeWorkbook, type WorkbookSheet } from "./workbook";

const parts = (sheets: WorkbookSheet[]) => {
  const files = unzipSync(writeWorkbook(sheets));
  return Object.fromEntries(Object.entries(files).map(([name, bytes]) => [name, strFromU8(bytes)]));
};

describe("sheet names", () => {
  const long = "A".repeat(35);
  test.each([
    ["a repeat counts from 2", ["Contact Frequency", "Contact Frequency", "contact frequency"], ["Contact Frequency", "Contact Frequency 2", "contact frequency 3"]],
    ["long names cut to 31, a repeat to 28 and its number", [long, long], ["A".repeat(31), `${"A".repeat(28)} 2`]],
    ["forbidden characters become spaces; empty is Sheet", ["a:b\\c/d?e*f[g]", " / ", ""], ["a b c d e f g", "Sheet", "Sheet 2"]],
  ])("%s", (_, names, expected) => expect(sheetNames(names)).toEqual(expected));
});

test.each([
  [0, "A"],
  [25, "Z"],
  [26, "AA"],
  [51, "AZ"],
  [52, "BA"],
  [701, "ZZ"],
  [702, "AAA"],
])("column %i is %s", (index, letters) => expect(columnLetters(index)).toBe(letters));

describe("texts", () => {
  test.each([
    ["markup", `a & <b> "c" 'd'`, "a &amp; &lt;b&gt; &quot;c&quot; &#39;d&#39;"],
    ["controls but tab and breaks", "a\u0000b\u0008c\u000Bd\u001Fe\tf\ng\rh", "abcde\tf\ng\rh"],
    ["non-characters", "x\uFFFEy\uFFFFz", "xyz"],
    ["lone surrogates", "a\uD83Db\uDE00c\uDE00\uD83D", "abc"],
    ["a valid pair stays", "pin \uD83D\uDCCD", "pin \uD83D\uDCCD"],
  ])("%s", (_, text, xml) => expect(escapeXml(text)).toBe(xml));
});

describe("the package", () => {
  const sheets: WorkbookSheet[] = [
    {
      name: "Records",
      header: ["Name", "Seconds", "Marker"],
      rows: [
        ["Alice", 0, { value: "", fill: "#ffff00", color: fontOnFill("#ffff00") }],
        [{ value: "Bob", fill: "#1d4ed8", color: fontOnFill("#1d4ed8") }, "", null],
        [{ value: "Eve", color: "#abc" }, 12.5, { value: "x", fill: "#ffff00", color: "#000000" }],
      ],
    },
    { name: "Records", header: ["Only"], rows: [] },
  ];
  const xml = parts(sheets);

  test("holds exactly the parts a spreadsheet reads", () => {
    expect(Object.keys(xml).sort()).toEqual([
      "[Content_Types].xml",
      "_rels/.rels",
      "xl/_rels/workbook.xml.rels",
      "xl/styles.xml",
      "xl/workbook.xml",
      "xl/worksheets/sheet1.xml",
      "xl/worksheets/sheet2.xml",
    ]);
    expect(xml["xl/workbook.xml"]).toContain('<sheet name="Records" sheetId="1" r:id="rId1"/><sheet name="Records 2" sheetId="2" r:id="rId2"/>');
    expect(xml["xl/_rels/workbook.xml.rels"]).toContain('Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"');
    expect(xml["[Content_Types].xml"]).toContain('PartName="/xl/worksheets/sheet2.xml"');
  });

  test("cells: header bold, numbers as values, empty styled cells kept, empty plain cells left out", () => {
    const sheet = xml["xl/worksheets/sheet1.xml"];
    expect(sheet).toContain('<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>');
    expect(sheet).toContain('<c r="A1" s="1" t="inlineStr"><is><t xml:space="preserve">Name</t></is></c>');
    expect(sheet).toContain('<c r="B2"><v>0</v></c>');
    expect(sheet).toContain('<c r="C2" s="2"/>');
    expect(sheet).toContain('<row r="3"><c r="A3" s="3" t="inlineStr"><is><t xml:space="preserve">Bob</t></is></c></row>');
    expect(sheet).toContain('<c r="B4"><v>12.5</v></c><c r="C4" s="2" t="inlineStr">');
    expect(sheet).toContain('<col min="1" max="1" width="8" customWidth="1"/><col min="2" max="2" width="9" customWidth="1"/>');
  });

  test("each colour pair is one format, in the order met, its font and fill as ARGB", () => {
    const styles = xml["xl/styles.xml"];
    expect(styles).toContain('<fonts count="5">');
    expect(styles).toContain('<font><sz val="11"/><color rgb="FF000000"/><name val="Calibri"/></font>');
    expect(styles).toContain('<font><sz val="11"/><color rgb="FFFFFFFF"/><name val="Calibri"/></font>');
    expect(styles).toContain('<color rgb="FFABC000"/>');
    expect(styles).toContain('<fgColor rgb="FFFFFF00"/><bgColor indexed="64"/>');
    expect(styles).toContain('<fgColor rgb="FF1D4ED8"/>');
    const formats = /<cellXfs count="(\d+)">(.*)<\/cellXfs>/.exec(styles)!;
    expect(formats[1]).toBe("5");
    expect(formats[2].match(/<xf /g)).toHaveLength(5);
    expect(formats[2]).toContain('<xf numFmtId="0" fontId="2" fillId="2" borderId="0" xfId="0" applyFont="1" applyFill="1"/>');
    expect(formats[2]).toContain('<xf numFmtId="0" fontId="4" fillId="0" borderId="0" xfId="0" applyFont="1"/>');
  });
});

test("a data URL over several slices decodes to the same bytes", () => {
  const bytes = Uint8Array.from({ length: 100_003 }, (_, i) => (i * 7919) % 256);
  const url = dataUrl(bytes, "application/octet-stream");
  expect(url.startsWith("data:application/octet-stream;base64,")).toBe(true);
  const back = Uint8Array.from(atob(url.split(",")[1]), (c) => c.charCodeAt(0));
  expect(back).toEqual(bytes);
});

test("a moment is a date cell of the date-time format, coloured like any other cell; one a date cannot hold stays text", () => {
  const xml = parts([
    {
      name: "Records",
      header: ["Date/Time (UTC)"],
      rows: [
        [{ value: "2024-03-01 14:00:00", date: Date.UTC(2024, 2, 1, 14, 0, 0, 700) }],
        [{ value: "2024-03-01 14:00:00", date: Date.UTC(2024, 2, 1, 14), color: "#abc000" }],
        [{ value: "1800-01-01 00:00:00", date: Date.UTC(1800, 0, 1) }],
        ["no time"],
      ],
    },
  ]);
  const styles = xml["xl/styles.xml"];
  expect(styles).toContain('<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy-mm-dd hh:mm:ss"/></numFmts>');
  expect(styles).toContain('<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>');
  expect(styles).toContain('<xf numFmtId="164" fontId="2" fillId="0" borderId="0" xfId="0" applyNumberFormat="1" applyFont="1"/>');
  const sheet = xml["xl/worksheets/sheet1.xml"];
  // 2024-03-01 is day 45352 of the spreadsheet's calendar; 14:00 is 7/12 of a day, the part second dropped.
  const serial = (ref: string) => new RegExp(`<c r="${ref}" s="(\\d+)"><v>([\\d.]+)</v></c>`).exec(sheet)?.slice(1).map(Number);
  expect(serial("A2")?.[0]).toBe(2);
  expect(serial("A2")?.[1]).toBeCloseTo(45352 + 14 / 24, 9);
  expect(serial("A3")?.[0]).toBe(3);
  expect(serial("A3")?.[1]).toBeCloseTo(45352 + 14 / 24, 9);
  expect(sheet).toContain('<c r="A4" t="inlineStr"><is><t xml:space="preserve">1800-01-01 00:00:00</t></is></c>');
  expect(sheet).toContain('<c r="A5" t="inlineStr"><is><t xml:space="preserve">no time</t></is></c>');
});
