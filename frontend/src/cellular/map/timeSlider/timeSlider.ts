// The cellular map's side of the Time Slider: which of the table's records
// play, in which groups, and how faded what they draw is while they play.
import { hasEstimate, isFiniteNumber, mappable, mappableByDefault, recordKey, utcMillis, type SiteActivity } from "../../model/cellularRecords";
import type { MapRow } from "../../model/mapRecords";
import {
  GROUP_LABELS,
  groupOn,
  itemSpan,
  normaliseItems,
  orderGroups,
  SOURCE_GROUP,
  type PlaybackGroup,
  type PlaybackItem,
  type PlaybackSettings,
} from "../../../maps/timeSlider/playback";

export interface PlaybackRecords {
  items: PlaybackItem[];
  groups: PlaybackGroup[];
  /** Records that draw their cells or points while shown, and records whose estimate is drawn. */
  cells: ReadonlySet<string>;
  fixes: ReadonlySet<string>;
  end: number;
  longest: number;
}

export function groupOf(row: MapRow): string {
  if (row.person.source) return `${SOURCE_GROUP}${row.person.key}`;
  if (row.event.kind === "location") return "precision";
  if (row.event.kind === "sms" || row.event.kind === "mms") return "messages";
  return row.event.kind;
}

/** Whether a row plays as a record: sources' points and precision locations by their fix, others mappable; with Only ticked, ticked too. */
function takesPart(row: MapRow, onlyTicked: boolean, mapped: ReadonlySet<string>): boolean {
  const { person, event } = row;
  if (person.source || event.kind === "location") return mappable(person, event) && (!onlyTicked || mapped.has(row.key));
  return onlyTicked ? mapped.has(row.key) && mappable(person, event) : mappableByDefault(person, event);
}

/** The table's rows as Time Slider items, with the groups they fall in and what each draws. */
export function playbackRecords(
  rows: readonly MapRow[],
  settings: Pick<PlaybackSettings, "onlyTicked" | "off" | "on">,
  ticked: { mapped: ReadonlySet<string>; fixMapped: ReadonlySet<string> },
): PlaybackRecords {
  const counts = new Map<string, PlaybackGroup>();
  const count = (id: string, row: MapRow) => {
    const group = counts.get(id);
    if (group) group.count++;
    else if (id.startsWith(SOURCE_GROUP)) counts.set(id, { id, label: row.person.label, color: row.person.color, count: 1, on: groupOn(settings, id) });
    else counts.set(id, { id, label: GROUP_LABELS[id] ?? id, count: 1, on: groupOn(settings, id) });
  };
  const items: PlaybackItem[] = [];
  const cells = new Set<string>();
  const fixes = new Set<string>();
  const precisionOn = groupOn(settings, "precision");
  for (const row of rows) {
    const start = utcMillis(row.event.start);
    if (start === undefined) continue;
    const group = groupOf(row);
    const record = takesPart(row, settings.onlyTicked, ticked.mapped);
    const estimate = hasEstimate(row.event) && (!settings.onlyTicked || ticked.fixMapped.has(row.key));
    if (record) count(group, row);
    if (estimate) count("precision", row);
    const drawsCells = record && groupOn(settings, group);
    const drawsFix = estimate && precisionOn;
    if (drawsCells) cells.add(row.key);
    if (drawsFix) fixes.add(row.key);
    if (!drawsCells && !drawsFix) continue;
    const seconds = row.event.duration;
    items.push({ key: row.key, start, end: start + (isFiniteNumber(seconds) && seconds > 0 ? seconds * 1000 : 0) });
  }
  const ordered = normaliseItems(items);
  return { items: ordered, groups: orderGroups([...counts.values()]), cells, fixes, ...itemSpan(ordered) };
}

/** The strongest opacity among the shown records of these activities (0 when none shows). */
export function strongest(activities: readonly SiteActivity[], shown: ReadonlyMap<string, number>): number {
  let most = 0;
  for (const a of activities) most = Math.max(most, shown.get(recordKey(a.person, a.event)) ?? 0);
  return most;
}

/** The keys of the shown items among a set: what a layer draws while playing. */
export function shownOf(keys: ReadonlySet<string>, shown: ReadonlyMap<string, number>): Set<string> {
  const out = new Set<string>();
  for (const key of shown.keys()) if (keys.has(key)) out.add(key);
  return out;
}

/** The newest record on the map: the shown one that started last (the items are reported in order). */
export const newestShown = (shown: ReadonlyMap<string, number>): string | undefined => [...shown.keys()].at(-1);

/** Whether a position lies inside the view shrunk by `margin` of its size on each side. */
export function insideMargin(bounds: { south: number; west: number; north: number; east: number }, at: [number, number], margin: number): boolean {
  const dLat = (bounds.north - bounds.south) * margin;
  const dLon = (bounds.east - bounds.west) * margin;
  return at[0] >= bounds.south + dLat && at[0] <= bounds.north - dLat && at[1] >= bounds.west + dLon && at[1] <= bounds.east - dLon;
}
