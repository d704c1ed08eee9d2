import { describe, expect, test } from "vitest";
import { shownTime } from "../../../model/zones";
import type { CellEvent, CellPlace, CellularPerson } from "../../model/cellularRecords";
import type { CalloutActivity, CalloutColumn, CalloutOptions } from "./calloutLines";
import { defaultRow, explanationFileName, explanationSlide, partNote, slideRows, zoneText, type Measure, type SlideRow } from "./calloutExplanation";

const place: CellPlace = { cell: "C1", latitude: 41.88, longitude: -87.63, azimuth: 90, beamwidth: 120 };
const person = (extra: Partial<CellularPerson> = {}): CellularPerson => ({
  key: "p1",
  label: "(555) 010-1111",
  carrier: "att",
  network: "att",
  color: "#2563eb",
  events: [],
  places: new Map([["C1", place]]),
  productionDate: "",
  number: "15550101111",
  ...extra,
});
const activity = (event: CellEvent, p = person()): CalloutActivity => ({ person: p, event, cell: "C1", place, order: 0, carrier: p.carrier, at: event.start ?? "" });
const options = (zone = "America/Chicago"): CalloutOptions => ({
  formatTime: (iso) => shownTime(iso, zone),
  durationStyle: "mmss",
  overrides: {},
  names: new Map([["15550109876", "A&B <Crew>"]]),
  tollMarks: true,
});
const COLUMNS: CalloutColumn[] = ["time", "direction", "type", "other", "duration", "azimuth", "distance"];
const call: CellEvent = { id: "v1", kind: "voice", direction: "outgoing", start: "2024-03-01T16:00:05Z", duration: 75, other: "5550109876" };
const signal: CellEvent = { id: "t1", kind: "ta", start: "2024-03-01T16:10:00Z", ta_metres: 676 };
const rows = (events: CellEvent[], zone?: string) =>
  slideRows(
    events.map((e) => activity(e)),
    COLUMNS,
    options(zone),
    ",",
  );
// Eight pixels a character, whatever the font: enough to lay the slide out.
const measure: Measure = (text) => text.length * 8;

describe("the explained line", () => {
  test("a number's name is a part of its own, after a space", () => {
    const [row] = rows([call]);
    expect(row.parts.map((p) => [p.key, p.before, p.text])).toEqual([
      ["time", "", "10:00:05 AM CST"],
      ["kind", ", ", "Outgoing Voice"],
      ["other", ", ", "(555) 010-9876"],
      ["name", " ", "(A&B <Crew>)"],
      ["duration", ", ", "1:15"],
      ["azimuth", ", ", "90°"],
    ]);
  });

  test("the call with most to explain is chosen, signaling last, the later of two alike", () => {
    expect(defaultRow(rows([call, signal, signal]))).toBe(0);
    expect(defaultRow(rows([call, { ...call, id: "v2" }, signal]))).toBe(1);
  });

  const [callRow] = rows([call]);
  const part = (key: string, row: SlideRow = callRow) =>
    partNote(
      row.parts.find((p) => p.key === key)!,
      row,
      "America/Chicago",
      "mmss",
    );
  test.each([
    ["time", "Time", "When the call began, in Central Time (CST)."],
    ["kind", "Direction & Type", "A voice call the target's phone placed."],
    ["other", "Other Party", "The number on the other end of the call."],
    ["name", "Name", "The name the investigation has given that number."],
    ["duration", "Duration", "How long the call lasted, minutes:seconds. 1:15 is 1 minute 15 seconds."],
    ["azimuth", "Azimuth", "The compass direction the cell's antenna faces, in degrees from north. 90° is east."],
  ])("the %s part is explained", (key, heading, text) => expect(part(key)).toEqual({ heading, text }));

  test("a distance loses its final period; a toll record's other party says where it came from", () => {
    const [signalRow] = rows([signal]);
    expect(part("distance", signalRow).text).toBe("How far from the tower the network measured the phone (timing advance): about 0.42 mi.");
    const [paired] = slideRows([activity({ ...call, other_from: { carrier: "att", id: "x" } }, person({ carrier: "boost" }))], COLUMNS, options(), ",");
    expect(part("other", paired).text).toBe(
      "The number on the other end of the call. Boost Mobile's record does not name it; it is taken from AT&T's toll records of the same call, hence the asterisk.",
    );
  });

  test("a zone that already names its abbreviation does not repeat it", () => {
    const [utcRow] = rows([call], "UTC");
    expect(partNote(utcRow.parts[0], utcRow, "UTC", "mmss").text).toBe("When the call began, in UTC.");
  });

  test.each([
    ["UTC", "UTC"],
    ["America/Chicago", "Central Time"],
  ])("the zone %s reads %s", (zone, text) => expect(zoneText(zone)).toBe(text));

  test.each([
    [3, "Callout Explanation - Tower 3"],
    [null, "Callout Explanation - Not Mapped"],
  ])("the picture of tower %s is named %s", (tower, name) => expect(explanationFileName(tower)).toBe(name));
});

describe("the slide", () => {
  const slide = (title: string, events: CellEvent[], explained = events.length - 1) =>
    explanationSlide({ title, tower: 3, color: "#1d4ed8", rows: rows(events), explained, linesAbove: 5, zone: "America/Chicago", durationStyle: "mmss", measure });
  const parsed = (svg: string) => new DOMParser().parseFromString(svg, "image/svg+xml");

  test("markup in a site, cell or name is drawn as text, never read as markup", () => {
    const { svg } = slide("CID <b>&1", [call]);
    const doc = parsed(svg);
    expect(doc.getElementsByTagName("parsererror")).toHaveLength(0);
    expect(doc.getElementsByTagName("b")).toHaveLength(0);
    const texts = [...doc.getElementsByTagName("text")].map((t) => t.textContent);
    expect(texts).toContain("CID <b>&1");
    expect(texts.some((t) => t?.includes("(A&B <Crew>)"))).toBe(true);
  });

  test("a colour that is not #rrggbb is not written", () => {
    const { svg } = explanationSlide({
      title: "CID 1",
      tower: 3,
      color: 'red"/><image href="http://x',
      rows: rows([call]),
      explained: 0,
      linesAbove: 0,
      zone: "UTC",
      durationStyle: "mmss",
      measure,
    });
    expect(parsed(svg).getElementsByTagName("image")).toHaveLength(0);
    expect(svg).not.toContain("http://x");
  });

  test("it is 1920 wide with a box per part, the notes beside, and the lines of that date above the explained one", () => {
    const earlier = { ...call, id: "v0", start: "2024-03-01T15:00:00Z" };
    const dayBefore = { ...call, id: "v-1", start: "2024-02-28T15:00:00Z" };
    const { svg, width, height } = slide("CIDs 1, 2", [dayBefore, earlier, call]);
    const doc = parsed(svg);
    expect(width).toBe(1920);
    expect(doc.documentElement.getAttribute("width")).toBe("1920");
    expect(Number(doc.documentElement.getAttribute("height"))).toBe(height);
    const texts = [...doc.getElementsByTagName("text")].map((t) => t.textContent ?? "");
    for (const heading of ["Time", "Direction & Type", "Other Party", "Name", "Duration", "Azimuth", "Cell Site IDs", "Date", "Tower Number", "The Line Explained"])
      expect(texts, heading).toContain(heading);
    // The line from the day before is not drawn: only those of the explained line's date.
    expect(texts.filter((t) => t.startsWith("9:00:00 AM"))).toHaveLength(1);
  });

  test.each([
    ["a call of many parts", [call]],
    ["a signal under lines above", [{ ...call, id: "v0", start: "2024-03-01T15:00:00Z" }, call, signal]],
  ])("no connector crosses a note: %s", (_, events) => {
    const doc = parsed(slide("CIDs 1, 2", events).svg);
    const notes = [...doc.querySelectorAll('rect[rx="10"]')].map((r) => ["x", "y", "width", "height"].map((k) => Number(r.getAttribute(k))));
    const inside = (x: number, y: number) => notes.some(([left, top, w, h]) => x > left + 1 && x < left + w - 1 && y > top + 1 && y < top + h - 1);
    const connectors = [...doc.getElementsByTagName("polyline")].map((p) => (p.getAttribute("points") ?? "").split(" ").map((xy) => xy.split(",").map(Number)));
    expect(connectors.length).toBeGreaterThan(3);
    for (const points of connectors)
      for (let i = 1; i < points.length; i++) {
        const [[x1, y1], [x2, y2]] = [points[i - 1], points[i]];
        for (let t = 0.01; t < 1; t += 0.01) expect(inside(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t), JSON.stringify(points)).toBe(false);
      }
  });
});
