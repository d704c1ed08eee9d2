// The one CSV writer of the front end. Every table leaves the program through
// writeCsv in one of its forms; cells are written as they are (no formula
// prefixing), because exported evidence must keep its exact values.

/**
 * "spreadsheet": quotes only where needed, CR LF after every row, a byte-order mark.
 * "quoted" and "quoted-lf": every cell quoted, rows joined by CR LF or LF.
 * "plain-lf": quotes only for a double quote, comma or LF, rows joined by LF, no mark.
 * "crlf": quotes only where needed, CR LF after every row, no mark.
 */
export type CsvForm = "spreadsheet" | "quoted" | "quoted-lf" | "plain-lf" | "crlf";

const BYTE_ORDER_MARK = "\uFEFF";
const NEEDS_QUOTES = /[",\r\n]/;
const NEEDS_QUOTES_LF = /[",\n]/;

function quoted(cell: string): string {
  return `"${cell.replace(/"/g, '""')}"`;
}

/** Rows of texts (a missing value is an empty text) as CSV in the given form. */
export function writeCsv(rows: ReadonlyArray<ReadonlyArray<string | null | undefined>>, form: CsvForm): string {
  const quoteAll = form === "quoted" || form === "quoted-lf";
  const separator = form === "quoted-lf" || form === "plain-lf" ? "\n" : "\r\n";
  const needsQuotes = form === "plain-lf" ? NEEDS_QUOTES_LF : NEEDS_QUOTES;
  const lines = rows.map((row) =>
    row
      .map((value) => {
        const cell = value ?? "";
        return quoteAll || needsQuotes.test(cell) ? quoted(cell) : cell;
      })
      .join(","),
  );
  if (form === "spreadsheet") return BYTE_ORDER_MARK + lines.map((line) => line + separator).join("");
  if (form === "crlf") return lines.map((line) => line + separator).join("");
  return lines.join(separator);
}
