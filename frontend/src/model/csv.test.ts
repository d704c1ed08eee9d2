// @vitest-environment node
import { describe, expect, it } from "vitest";
import { writeCsv, type CsvForm } from "./csv";

const rows = [
  ["Name", "Note"],
  ['Ann "A" Lee', "line one\nline two"],
  ["plain", undefined],
];

describe("writeCsv", () => {
  it.each<[CsvForm, string]>([
    ["spreadsheet", '\uFEFFName,Note\r\n"Ann ""A"" Lee","line one\nline two"\r\nplain,\r\n'],
    ["quoted", '"Name","Note"\r\n"Ann ""A"" Lee","line one\nline two"\r\n"plain",""'],
    ["quoted-lf", '"Name","Note"\n"Ann ""A"" Lee","line one\nline two"\n"plain",""'],
    ["plain-lf", 'Name,Note\n"Ann ""A"" Lee","line one\nline two"\nplain,'],
    ["crlf", 'Name,Note\r\n"Ann ""A"" Lee","line one\nline two"\r\nplain,\r\n'],
  ])("writes the %s form", (form, expected) => {
    expect(writeCsv(rows, form)).toBe(expected);
  });

  it("quotes spreadsheet cells only for a quote, comma, CR or LF and keeps formula-looking values", () => {
    expect(writeCsv([["a,b", "c\rd", "=SUM(A1)", "+1", "x"]], "spreadsheet")).toBe('\uFEFF"a,b","c\rd",=SUM(A1),+1,x\r\n');
  });

  it("leaves a lone CR unquoted in the plain-lf form", () => {
    expect(writeCsv([["c\rd", "a,b"]], "plain-lf")).toBe('c\rd,"a,b"');
  });

  it("writes nothing but the mark for no rows in the spreadsheet form", () => {
    expect(writeCsv([], "spreadsheet")).toBe("\uFEFF");
    expect(writeCsv([], "quoted")).toBe("");
  });
});
