// The cellular map's header choice (kept on this computer) and the dates and
// times of what is mapped, shown as the title or in a box on the map.
import { wallTimeInZone } from "../../model/dateText";
import { formatCalendarDate, formatClock } from "../../model/zones";
import { readSetting, writeSetting } from "../../storage/settings";
import { utcMillis, type CellularPerson } from "../model/cellularBase";
import { machineKeys } from "../model/cellularMapSettings";
import { recordKey } from "../model/cellularRecords";

export type HeaderOption = "default" | "dates" | "box";

export const HEADER_OPTIONS: ReadonlyArray<{ value: HeaderOption; label: string; title: string }> = [
  { value: "default", label: "Option 1: numbers and carriers", title: "Cellular Map; the numbers and their carriers; cell sites from mapped records" },
  { value: "dates", label: "Option 2: dates as the title", title: "The dates and times of what is mapped; cell sites from mapped records" },
  {
    value: "box",
    label: "Option 3: no header; dates in a box",
    title: "For a full-screen map: the header put away, and the dates and times of what is mapped in a box on the map - drag it where you want it, right-click for its type size",
  },
];

export function readHeaderOption(): HeaderOption {
  const value = readSetting(machineKeys.header);
  return value === "dates" || value === "box" ? value : "default";
}

export const writeHeaderOption = (option: HeaderOption): void => writeSetting(machineKeys.header, option);

/**
 * When the mapped records start, first to last, in the zone: one
 * instant as "<date> <time>", one date as "<date>, <time> to <time>", else
 * "<date> <time> to <date> <time>"; empty with nothing mapped.
 */
export function mappedDatesText(people: readonly CellularPerson[], mapped: ReadonlySet<string>, zone: string): string {
  let first: number | undefined;
  let last: number | undefined;
  for (const person of people)
    for (const event of person.events) {
      if (!mapped.has(recordKey(person, event))) continue;
      const at = utcMillis(event.start);
      if (at === undefined) continue;
      if (first === undefined || at < first) first = at;
      if (last === undefined || at > last) last = at;
    }
  if (first === undefined || last === undefined) return "";
  const a = wallTimeInZone(first, zone) ?? wallTimeInZone(first, "UTC")!;
  const b = wallTimeInZone(last, zone) ?? wallTimeInZone(last, "UTC")!;
  const dateA = formatCalendarDate(a);
  const dateB = formatCalendarDate(b);
  if (first === last) return `${dateA} ${formatClock(a)}`;
  if (dateA === dateB) return `${dateA}, ${formatClock(a)} to ${formatClock(b)}`;
  return `${dateA} ${formatClock(a)} to ${dateB} ${formatClock(b)}`;
}
