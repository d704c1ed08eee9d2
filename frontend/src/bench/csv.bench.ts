// @vitest-environment node
// 1,000,000 rows of 10 columns written in each CSV form, against papaparse's
// unparse of the same rows with the same quoting and row separator: the one
// writer every export goes through should keep up with a widely used one.

import Papa from "papaparse";
import { bench, describe } from "vitest";
import { writeCsv, type CsvForm } from "../model/csv";

const ROWS = 1_000_000;

/** Times, addresses, names, notes with commas, quotes and line breaks, and empty cells. */
function rows(): string[][] {
  const out: string[][] = [];
  for (let i = 0; i < ROWS; i += 1) {
    out.push([
      `2024-${String((i % 12) + 1).padStart(2, "0")}-15T10:${String(i % 60).padStart(2, "0")}:00Z`,
      `10.${(i >> 16) & 255}.${(i >> 8) & 255}.${i & 255}:443`,
      i % 7 === 0 ? `Smith, John ${i}` : `user${i}`,
      i % 11 === 0 ? `said "hello" ${i}` : "Instagram",
      i % 13 === 0 ? `line one\nline two ${i}` : "",
      String(i),
      "Meta",
      i % 5 === 0 ? "" : "AS7922 Comcast Cable Communications, LLC",
      `records.zip!messages/inbox/thread_${i % 500}.html`,
      `Account ID: ${1_000_000_000 + i}`,
    ]);
  }
  return out;
}

const data = rows();
const options = { time: 0, iterations: 3, warmupTime: 0, warmupIterations: 1 };

const PAPA: Record<CsvForm, Papa.UnparseConfig> = {
  spreadsheet: { newline: "\r\n", quotes: false },
  quoted: { newline: "\r\n", quotes: true },
  "quoted-lf": { newline: "\n", quotes: true },
  // papaparse also quotes a lone CR here; the rows hold none, so the work is the same.
  "plain-lf": { newline: "\n", quotes: false },
  // papaparse leaves the last row without its CR LF; one line ending less is no measurable work.
  crlf: { newline: "\r\n", quotes: false },
};

for (const form of ["spreadsheet", "quoted", "quoted-lf", "plain-lf", "crlf"] as const) {
  describe(`${ROWS.toLocaleString("en-US")} rows of 10 columns, ${form} form`, () => {
    bench("writeCsv", () => void writeCsv(data, form), options);
    bench("papaparse unparse", () => void Papa.unparse(data, PAPA[form]), options);
  });
}
