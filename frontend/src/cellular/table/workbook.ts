// A minimal Excel workbook written in the page: the package's XML parts as
// text, zipped with fflate. Enough for spreadsheets of records: one bold
// header row frozen at the top, column widths from the texts, numbers as
// numbers, moments as date cells, and cells coloured by font or fill.
import { zipSync, strToU8 } from "fflate";
import { escapeXml } from "../../maps/places";

export const XLSX_MIME = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

export interface StyledCell {
  value: string | number | null | undefined;
  /** "#rrggbb" */
  color?: string;
  fill?: string;
  /**
   * The moment the text shows, in milliseconds read as a wall time: the cell is
   * a date cell of it (shown as yyyy-mm-dd hh:mm:ss), or its text where a
   * spreadsheet's dates cannot hold it.
   */
  date?: number;
}

export type WorkbookCell = string | number | null | undefined | StyledCell;

export interface WorkbookSheet {
  name: string;
  header: readonly string[];
  rows: ReadonlyArray<ReadonlyArray<WorkbookCell>>;
}

const XML_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const PACKAGE_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships";
const SHEET_NAME_MAX = 31;

/** Sheet names as the spreadsheet allows them: no : \ / ? * [ ], at most 31 characters, unique without case. */
export function sheetNames(names: readonly string[]): string[] {
  const taken = new Set<string>();
  return names.map((raw) => {
    const clean = raw.replace(/[:\\/?*[\]]/g, " ").trim() || "Sheet";
    let name = clean.slice(0, SHEET_NAME_MAX);
    for (let n = 2; taken.has(name.toLowerCase()); n++) name = `${clean.slice(0, SHEET_NAME_MAX - 3)} ${n}`;
    taken.add(name.toLowerCase());
    return name;
  });
}

/** "A" … "Z", "AA" … for a column counted from 0. */
export function columnLetters(index: number): string {
  let letters = "";
  for (let n = index + 1; n > 0; n = Math.floor((n - 1) / 26)) letters = String.fromCharCode(65 + ((n - 1) % 26)) + letters;
  return letters;
}

/** "FFRRGGBB" of a colour: upper-case without "#", padded with "0" to six and cut to six. */
const argb = (color: string) => `FF${color.replace(/^#/, "").toUpperCase().padEnd(6, "0").slice(0, 6)}`;

const isStyled = (cell: WorkbookCell): cell is StyledCell => typeof cell === "object" && cell !== null;

const DAY_MS = 86_400_000;
/** The serial of 1970-01-01, counted from the spreadsheet's 1899-12-30. */
const EPOCH_SERIAL = 25_569;
/** Dates from 1900-03-01 (below it the spreadsheet's calendar counts a day that never was) to the end of 9999. */
const FIRST_DATE_MS = Date.UTC(1900, 2, 1);
const LAST_DATE_MS = Date.UTC(9999, 11, 31, 23, 59, 59);
const DATE_FORMAT_ID = 164;

/** The date serial of a cell's moment, or undefined when it has none a date cell can hold. */
function dateSerial(cell: WorkbookCell): number | undefined {
  if (!isStyled(cell) || cell.date === undefined || !Number.isFinite(cell.date)) return undefined;
  const whole = Math.floor(cell.date / 1000) * 1000;
  return whole >= FIRST_DATE_MS && whole <= LAST_DATE_MS ? whole / DAY_MS + EPOCH_SERIAL : undefined;
}
const valueOf = (cell: WorkbookCell) => (isStyled(cell) ? cell.value : cell);
const textLength = (value: unknown) => (value === undefined || value === null ? 0 : String(value).length);

interface Styles {
  xml: string;
  /** Cell format of each (font colour, fill) pair. */
  formatOf: (cell: StyledCell) => number | undefined;
}

function buildStyles(sheets: readonly WorkbookSheet[]): Styles {
  const pairKey = (cell: StyledCell) => `${cell.color ?? ""}|${cell.fill ?? ""}|${dateSerial(cell) !== undefined ? "date" : ""}`;
  const pairs = new Map<string, StyledCell>();
  for (const sheet of sheets)
    for (const row of sheet.rows)
      for (const cell of row) if (isStyled(cell) && (cell.color || cell.fill || dateSerial(cell) !== undefined) && !pairs.has(pairKey(cell))) pairs.set(pairKey(cell), cell);

  const fonts = ['<font><sz val="11"/><name val="Calibri"/></font>', '<font><b/><sz val="11"/><name val="Calibri"/></font>'];
  const fills = ['<fill><patternFill patternType="none"/></fill>', '<fill><patternFill patternType="gray125"/></fill>'];
  const formats = ['<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>', '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>'];
  const index = new Map<string, number>();
  for (const [key, cell] of pairs) {
    let fontId = 0;
    let fillId = 0;
    if (cell.color) {
      fontId = fonts.length;
      fonts.push(`<font><sz val="11"/><color rgb="${argb(cell.color)}"/><name val="Calibri"/></font>`);
    }
    if (cell.fill) {
      fillId = fills.length;
      fills.push(`<fill><patternFill patternType="solid"><fgColor rgb="${argb(cell.fill)}"/><bgColor indexed="64"/></patternFill></fill>`);
    }
    const dated = dateSerial(cell) !== undefined;
    index.set(key, formats.length);
    formats.push(
      `<xf numFmtId="${dated ? DATE_FORMAT_ID : 0}" fontId="${fontId}" fillId="${fillId}" borderId="0" xfId="0"` +
        `${dated ? ' applyNumberFormat="1"' : ""}${cell.color ? ' applyFont="1"' : ""}${cell.fill ? ' applyFill="1"' : ""}/>`,
    );
  }
  const xml =
    `${XML_HEAD}<styleSheet xmlns="${MAIN_NS}">` +
    `<numFmts count="1"><numFmt numFmtId="${DATE_FORMAT_ID}" formatCode="yyyy-mm-dd hh:mm:ss"/></numFmts>` +
    `<fonts count="${fonts.length}">${fonts.join("")}</fonts>` +
    `<fills count="${fills.length}">${fills.join("")}</fills>` +
    '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>' +
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>' +
    `<cellXfs count="${formats.length}">${formats.join("")}</cellXfs>` +
    "</styleSheet>";
  return { xml, formatOf: (cell) => index.get(pairKey(cell)) };
}

function cellXml(ref: string, cell: WorkbookCell, style: number | undefined): string {
  const value = valueOf(cell);
  const s = style === undefined ? "" : ` s="${style}"`;
  const serial = dateSerial(cell);
  if (serial !== undefined) return `<c r="${ref}"${s}><v>${serial}</v></c>`;
  if (typeof value === "number" && Number.isFinite(value)) return `<c r="${ref}"${s}><v>${value}</v></c>`;
  const text = value === undefined || value === null ? "" : String(value);
  if (text !== "") return `<c r="${ref}"${s} t="inlineStr"><is><t xml:space="preserve">${escapeXml(text)}</t></is></c>`;
  return style === undefined ? "" : `<c r="${ref}"${s}/>`;
}

function sheetXml(sheet: WorkbookSheet, styles: Styles): string {
  // Loops, not spreads: a sheet of a hundred thousand rows is more arguments than a call takes.
  const widths = sheet.header.map(textLength);
  for (const row of sheet.rows)
    row.forEach((cell, c) => {
      widths[c] = Math.max(widths[c] ?? 0, textLength(valueOf(cell)));
    });
  for (let c = 0; c < widths.length; c++) widths[c] = Math.min(60, Math.max(8, (widths[c] ?? 0) + 2));
  const cols = widths.map((w, c) => `<col min="${c + 1}" max="${c + 1}" width="${w}" customWidth="1"/>`).join("");
  const header = `<row r="1">${sheet.header.map((h, c) => cellXml(`${columnLetters(c)}1`, h, 1)).join("")}</row>`;
  const body = sheet.rows
    .map((row, r) => {
      const n = r + 2;
      const cells = row.map((cell, c) => cellXml(`${columnLetters(c)}${n}`, cell, isStyled(cell) ? styles.formatOf(cell) : undefined));
      return `<row r="${n}">${cells.join("")}</row>`;
    })
    .join("");
  return (
    `${XML_HEAD}<worksheet xmlns="${MAIN_NS}" xmlns:r="${REL_NS}">` +
    '<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>' +
    '<selection pane="bottomLeft" activeCell="A2" sqref="A2"/></sheetView></sheetViews>' +
    (cols ? `<cols>${cols}</cols>` : "") +
    `<sheetData>${header}${body}</sheetData></worksheet>`
  );
}

/** The sheets as the bytes of an .xlsx file. */
export function writeWorkbook(sheets: readonly WorkbookSheet[]): Uint8Array {
  const names = sheetNames(sheets.map((s) => s.name));
  const styles = buildStyles(sheets);
  const numbers = sheets.map((_, i) => i + 1);
  const ML = "application/vnd.openxmlformats-officedocument.spreadsheetml";
  const parts: Record<string, string> = {
    "[Content_Types].xml":
      `${XML_HEAD}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">` +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
      '<Default Extension="xml" ContentType="application/xml"/>' +
      `<Override PartName="/xl/workbook.xml" ContentType="${ML}.sheet.main+xml"/>` +
      `<Override PartName="/xl/styles.xml" ContentType="${ML}.styles+xml"/>` +
      numbers.map((n) => `<Override PartName="/xl/worksheets/sheet${n}.xml" ContentType="${ML}.worksheet+xml"/>`).join("") +
      "</Types>",
    "_rels/.rels": `${XML_HEAD}<Relationships xmlns="${PACKAGE_REL_NS}">` + `<Relationship Id="rId1" Type="${REL_NS}/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
    "xl/workbook.xml":
      `${XML_HEAD}<workbook xmlns="${MAIN_NS}" xmlns:r="${REL_NS}"><sheets>` +
      numbers.map((n) => `<sheet name="${escapeXml(names[n - 1])}" sheetId="${n}" r:id="rId${n}"/>`).join("") +
      "</sheets></workbook>",
    "xl/_rels/workbook.xml.rels":
      `${XML_HEAD}<Relationships xmlns="${PACKAGE_REL_NS}">` +
      numbers.map((n) => `<Relationship Id="rId${n}" Type="${REL_NS}/worksheet" Target="worksheets/sheet${n}.xml"/>`).join("") +
      `<Relationship Id="rId${sheets.length + 1}" Type="${REL_NS}/styles" Target="styles.xml"/></Relationships>`,
    "xl/styles.xml": styles.xml,
  };
  sheets.forEach((sheet, i) => (parts[`xl/worksheets/sheet${i + 1}.xml`] = sheetXml(sheet, styles)));
  const files: Record<string, Uint8Array> = {};
  for (const [name, xml] of Object.entries(parts)) files[name] = strToU8(xml);
  return zipSync(files, { level: 6 });
}

const SLICE = 32768;

/** "data:<mime>;base64,…", encoded a slice at a time so that a large file never builds one huge argument list. */
export function dataUrl(bytes: Uint8Array, mime: string): string {
  const chunks: string[] = [];
  for (let i = 0; i < bytes.length; i += SLICE) chunks.push(String.fromCharCode(...bytes.subarray(i, i + SLICE)));
  return `data:${mime};base64,${btoa(chunks.join(""))}`;
}
