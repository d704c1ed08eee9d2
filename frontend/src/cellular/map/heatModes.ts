// The cellular map's heat: which modes the loaded records offer, which
// records the heat is drawn from, and the frame's heat input for a mode.
import type { HeatInput } from "../../maps/heat/heatLayer";
import { isFiniteNumber, utcMillis, type CellularPerson } from "../model/cellularBase";
import { buildTowerSites, hasEstimate, recordKey, type Handovers } from "../model/cellularRecords";
import { periodUtc } from "../model/mapRecords";
import { heatShapes, type SectorOptions } from "./sectorLayers";
import { sourceName } from "./otherSources";
import { towerHeatShapes, type TowerUse } from "../analytics/towerUse";

export interface HeatChoice {
  value: string;
  label: string;
  title: string;
}

export type HeatFrom = "all" | "table" | "period";

const SOURCE_MODE = "source:";

/** The towers Tower Frequency sent, offered once it has: never kept as the map's mode. */
export const TOWER_FREQUENCY_HEAT: HeatChoice = {
  value: "tower-frequency",
  label: "Tower Frequency's towers",
  title: "The towers Tower Frequency listed, the most used the hottest",
};

/** The source providers with points among the people, in order of first appearance. */
const providersOf = (people: readonly CellularPerson[]): string[] => [...new Set(people.flatMap((p) => (p.source && p.events.length > 0 ? [p.source.provider] : [])))];

/** The modes the records offer, Off aside: each only when something of its kind is loaded. */
export function heatChoices(people: readonly CellularPerson[], towerFrequency = false): HeatChoice[] {
  const targets = people.filter((p) => !p.source);
  const choices: HeatChoice[] = [];
  if (targets.length > 0) choices.push({ value: "towers", label: "Towers", title: "Each mapped cell's sector, hottest where the most records were: the area they cover" });
  if (targets.some((p) => p.events.some((e) => e.kind === "ta")))
    choices.push({
      value: "ta",
      label: "Timing advance arcs",
      title: "The mapped timing advance arcs, hottest where they overlap; the sites and sectors are put away",
    });
  if (targets.some((p) => p.events.some((e) => (e.kind === "location" && isFiniteNumber(e.fix?.accuracy)) || hasEstimate(e))))
    choices.push({ value: "precision", label: "Precision locations", title: "The precision locations and estimates on the map" });
  const providers = providersOf(people);
  for (const provider of providers) choices.push({ value: `${SOURCE_MODE}${provider}`, label: `${sourceName(provider)} locations`, title: `The ${sourceName(provider)} points` });
  if (providers.length >= 2) choices.push({ value: "sources", label: "All other sources", title: "Every other source's points" });
  if (towerFrequency) choices.push(TOWER_FREQUENCY_HEAT);
  return choices;
}

export interface HeatScope {
  from: HeatFrom;
  /** The table's rows, for "table". */
  rows: readonly string[];
  hidden: ReadonlySet<string>;
  /** Ratings turned on, for rated sources' points under "all". */
  ratingsOn: ReadonlySet<string>;
  period: { from: string; to: string };
  zone: string;
}

/** The record keys the heat is drawn from. */
export function heatRecords(people: readonly CellularPerson[], scope: HeatScope): Set<string> {
  if (scope.from === "table") return new Set(scope.rows);
  const from = scope.from === "period" ? utcMillis(periodUtc(scope.period.from, scope.zone)) : undefined;
  const to = scope.from === "period" ? utcMillis(periodUtc(scope.period.to, scope.zone)) : undefined;
  const keys = new Set<string>();
  for (const person of people) {
    if (scope.hidden.has(person.key)) continue;
    for (const event of person.events) {
      if (person.source?.rated && scope.from === "all" && !scope.ratingsOn.has(event.rating ?? "")) continue;
      if (from !== undefined || to !== undefined) {
        const start = utcMillis(event.start);
        if (start === undefined || (from !== undefined && start < from) || (to !== undefined && start > to)) continue;
      }
      keys.add(recordKey(person, event));
    }
  }
  return keys;
}

/** The frame's heat for a mode over the records in scope. */
export function heatInputOf(
  people: readonly CellularPerson[],
  mode: string,
  scope: ReadonlySet<string>,
  handovers: Handovers,
  options: SectorOptions,
  towers: readonly TowerUse[] = [],
): HeatInput {
  if (mode === TOWER_FREQUENCY_HEAT.value) return { points: [], shapes: towerHeatShapes(towers, options) };
  if (mode === "towers" || mode === "ta") return { points: [], shapes: heatShapes(buildTowerSites(people, scope, handovers), mode, options) };
  const points: HeatInput["points"] = [];
  for (const person of people) {
    const wanted =
      mode === "precision" ? !person.source : mode === "sources" ? person.source !== undefined : person.source !== undefined && mode === `${SOURCE_MODE}${person.source.provider}`;
    if (!wanted) continue;
    for (const event of person.events) {
      if (!scope.has(recordKey(person, event))) continue;
      const fix = event.fix;
      if (!fix || !isFiniteNumber(fix.latitude) || !isFiniteNumber(fix.longitude)) continue;
      if (mode === "precision" && !((event.kind === "location" && isFiniteNumber(fix.accuracy)) || hasEstimate(event))) continue;
      if (mode !== "precision" && event.kind !== "point") continue;
      points.push({ latitude: fix.latitude, longitude: fix.longitude });
    }
  }
  return { points };
}
