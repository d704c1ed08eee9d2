// The towers the targets' records used most: every record counted once at
// each tower (or each sector) it was placed on, with its kinds, targets and
// first and last use, ranked by how many records each served. Tower
// Frequency lists them by tower; Top Towers on Map ranks them by sector and
// draws them, flat and raised in 3D.
import type { Scene3D } from "../../maps/scene3d";
import { compareUtc, formatNumber, isFiniteNumber, textOrder, type CellPlace, type CellularPerson } from "../model/cellularBase";
import { bandPolygon, destinationPoint, haversineMetres, heatColour, sectorPolygon, type LatLon, type SectorSpec } from "../model/cellGeometry";
import { cellLabel, cellNetwork, placedCells, towerKeyOf, type Handovers } from "../model/cellularRecords";
import { inPeriod, targetTitle, type Period } from "./contactFlows";
import type { HeatShape, SectorOptions } from "../map/sectorLayers";
import { shapeOf } from "../map/sectorLayers";
import { plural } from "../../util/plural";

export type TowerKeyBy = "tower" | "sector";

export interface TowerUse {
  key: string;
  /** Of the first place seen. */
  latitude: number;
  longitude: number;
  carrier: string;
  /** Site name. */
  name: string;
  address: string;
  /** The cells placed here, sorted. */
  cells: string[];
  cellPlaces: Record<string, CellPlace>;
  /** Placed uses of each cell. */
  cellCounts: Record<string, number>;
  /** Records, each once. */
  total: number;
  kinds: Record<string, number>;
  /** Person keys, in the order first seen. */
  targets: string[];
  first: string;
  last: string;
  /** Rounded, for a sector keyed by its direction. */
  azimuth?: number;
}

/** Sectors of one direction this close together are one sector, though their towers are apart. */
export const SAME_SECTOR_METRES = 50;

/** The direction a cell is keyed by, or none for a cell without azimuth or one that covers all round. */
const keyedAzimuth = (place: CellPlace): number | undefined =>
  isFiniteNumber(place.azimuth) && place.beamwidth !== 360 ? ((Math.round(place.azimuth) % 360) + 360) % 360 : undefined;

interface SectorSeen {
  key: string;
  tower: string;
  latitude: number;
  longitude: number;
}

/**
 * The towers (or sectors) the targets' records in the period were placed
 * on, most used first. Only the targets' own records count, locations and
 * other sources' points never; each record once per key however many of its
 * cells were there, each placed cell once in its cell's count.
 */
export function towerUse(people: readonly CellularPerson[], period: Period, handovers: Handovers, keyBy: TowerKeyBy): TowerUse[] {
  const uses = new Map<string, TowerUse>();
  // Sectors started so far, by their rounded direction.
  const sectors = new Map<number, SectorSeen[]>();
  const sectorKey = (tower: string, place: CellPlace & { latitude: number; longitude: number }, cell: string): { key: string; azimuth?: number } => {
    const azimuth = keyedAzimuth(place);
    if (azimuth === undefined) return { key: `${tower}|cell:${cell}` };
    const same = sectors.get(azimuth) ?? [];
    const near = same.find((s) => s.tower === tower || haversineMetres(s.latitude, s.longitude, place.latitude, place.longitude) <= SAME_SECTOR_METRES);
    if (near) return { key: near.key, azimuth };
    const key = `${tower}|az:${azimuth}`;
    sectors.set(azimuth, [...same, { key, tower, latitude: place.latitude, longitude: place.longitude }]);
    return { key, azimuth };
  };
  for (const person of people) {
    if (person.source) continue;
    for (const event of person.events) {
      if (event.kind === "location" || event.kind === "point" || !inPeriod(event.start, period)) continue;
      const counted = new Set<TowerUse>();
      for (const { ref, place } of placedCells(event, person.places, handovers, person.lookup)) {
        const tower = towerKeyOf(place);
        if (!tower) continue;
        const { key, azimuth } = keyBy === "sector" ? sectorKey(tower, place, ref.cell) : { key: tower, azimuth: undefined };
        let use = uses.get(key);
        if (!use) {
          use = {
            key,
            latitude: place.latitude,
            longitude: place.longitude,
            carrier: cellNetwork(ref, person),
            name: "",
            address: "",
            cells: [],
            cellPlaces: {},
            cellCounts: {},
            total: 0,
            kinds: {},
            targets: [],
            first: "",
            last: "",
            ...(azimuth === undefined ? {} : { azimuth }),
          };
          uses.set(key, use);
        }
        use.name ||= place.site_name?.trim() ?? "";
        use.address ||= place.address?.trim() ?? "";
        if (!use.cellPlaces[ref.cell]) {
          use.cellPlaces[ref.cell] = place;
          use.cells.push(ref.cell);
        }
        use.cellCounts[ref.cell] = (use.cellCounts[ref.cell] ?? 0) + 1;
        counted.add(use);
      }
      for (const use of counted) {
        use.total += 1;
        use.kinds[event.kind] = (use.kinds[event.kind] ?? 0) + 1;
        if (!use.targets.includes(person.key)) use.targets.push(person.key);
        if (event.start) {
          if (!use.first || compareUtc(event.start, use.first) < 0) use.first = event.start;
          if (!use.last || compareUtc(event.start, use.last) > 0) use.last = event.start;
        }
      }
    }
  }
  for (const use of uses.values()) use.cells.sort();
  return [...uses.values()].sort((a, b) => b.total - a.total || textOrder(a.key, b.key));
}

// ---------------------------------------------------------------- texts

/** The kinds as the tables and summaries count them. */
export const TOWER_KINDS: ReadonlyArray<{ kind: string; label: string; word: string }> = [
  { kind: "voice", label: "Voice", word: "voice" },
  { kind: "sms", label: "SMS", word: "SMS" },
  { kind: "mms", label: "MMS", word: "MMS" },
  { kind: "data", label: "Data", word: "data" },
  { kind: "ta", label: "Signaling", word: "signaling" },
];

export const cellLabelsOf = (use: TowerUse): string[] => use.cells.map((cell) => cellLabel(cell, use.cellPlaces[cell], use.carrier));

const titlesOf = (use: TowerUse, people: readonly CellularPerson[], names: Readonly<Record<string, string>>): string[] =>
  use.targets.map((key) => people.find((p) => p.key === key)).flatMap((p) => (p ? [targetTitle(p, names)] : []));

/** "Tower Frequency[ <formatted target number>]". */
export const towerFrequencyName = (target: CellularPerson | undefined): string => `Tower Frequency${target?.number ? ` ${formatNumber(target.number)}` : ""}`;

export const TOWER_FREQUENCY_HEADER = [
  "Rank",
  "Tower",
  "Site Name",
  "Address",
  "Latitude",
  "Longitude",
  "Records",
  "Voice",
  "SMS",
  "MMS",
  "Data",
  "Signaling",
  "Targets",
  "First Use",
  "Last Use",
] as const;

const round6 = (value: number) => Number(value.toFixed(6));

/** The rows of the Tower Frequency export, numbers as numbers. */
export function towerFrequencyRows(
  uses: readonly TowerUse[],
  people: readonly CellularPerson[],
  names: Readonly<Record<string, string>>,
  formatTime: (iso: string) => string,
): Array<Array<string | number>> {
  return uses.map((use, i) => [
    i + 1,
    cellLabelsOf(use).join(", "),
    use.name,
    use.address,
    round6(use.latitude),
    round6(use.longitude),
    use.total,
    ...TOWER_KINDS.map(({ kind }) => use.kinds[kind] ?? 0),
    titlesOf(use, people, names).join("; "),
    use.first ? formatTime(use.first) : "",
    use.last ? formatTime(use.last) : "",
  ]);
}

// ---------------------------------------------------------------- Top Towers

export interface RankedTower {
  use: TowerUse;
  rank: number;
  /** Its total against the first row's. */
  share: number;
  color: string;
}

export function rankTowers(uses: readonly TowerUse[]): RankedTower[] {
  const top = uses[0]?.total ?? 0;
  return uses.map((use, i) => {
    const share = top > 0 ? use.total / top : 0;
    return { use, rank: i + 1, share, color: heatColour(share) };
  });
}

/** How many rows Top Towers ticks at first. */
export const FIRST_TICKED = 5;

/** Site name, else address, else the cell labels; a sector adds its direction. */
export function rankedName(use: TowerUse): string {
  const name = use.name || use.address || cellLabelsOf(use).join(", ");
  return use.azimuth === undefined ? name : `${name} · ${use.azimuth}°`;
}

export const rankedTitle = (row: RankedTower): string => `#${row.rank} most used ${row.use.azimuth === undefined ? "cell" : "sector"}`;

/** The summary of a ranked row: its cells, address, counts, first and last use, and targets. */
export function rankedLines(row: RankedTower, people: readonly CellularPerson[], names: Readonly<Record<string, string>>, formatTime: (iso: string) => string): string[] {
  const { use } = row;
  const labels = cellLabelsOf(use);
  const several = use.cells.length > 1;
  const cells = `${several ? "Cells" : "Cell"} ${use.cells.map((cell, i) => (several ? `${labels[i]} (${use.cellCounts[cell]})` : labels[i])).join(", ")}`;
  const sectorName = use.cellPlaces[use.cells[0]]?.sector?.trim();
  const facing = use.azimuth === undefined ? "" : ` · Sector ${sectorName ? `${sectorName}, ` : ""}facing ${use.azimuth}°`;
  const kinds = TOWER_KINDS.filter(({ kind }) => use.kinds[kind]).map(({ kind, word }) => `${use.kinds[kind]} ${word}`);
  const titles = titlesOf(use, people, names);
  return [
    cells + facing,
    ...(use.address ? [use.address] : []),
    `${plural(use.total, "record")}${kinds.length > 0 ? `: ${kinds.join(", ")}` : ""}`,
    ...(use.first ? [`First use ${formatTime(use.first)}`] : []),
    ...(use.last ? [`Last use ${formatTime(use.last)}`] : []),
    `${titles.length === 1 ? "Target" : "Targets"}: ${titles.join(", ")}`,
  ];
}

export interface DrawnCell {
  cell: string;
  latitude: number;
  longitude: number;
  shape: SectorSpec;
}

/** What a ranked row draws: a sector row its first cell's sector, a cell row each of its cells. */
export function drawnCells(use: TowerUse, options: SectorOptions): DrawnCell[] {
  const cells = use.azimuth === undefined ? use.cells : use.cells.slice(0, 1);
  return cells.map((cell) => {
    const place = use.cellPlaces[cell];
    return { cell, latitude: place.latitude ?? use.latitude, longitude: place.longitude ?? use.longitude, shape: shapeOf(place, cell, options).shape };
  });
}

export const drawnPolygon = (drawn: DrawnCell): LatLon[] => sectorPolygon(drawn.latitude, drawn.longitude, drawn.shape, drawn.shape.arm);

/** A sector row's badge stands out along its direction, inside the shading; a cell row's at its tower. */
export function badgeAt(use: TowerUse, options: SectorOptions): LatLon {
  const [first] = drawnCells(use, options);
  if (use.azimuth === undefined || !first) return [use.latitude, use.longitude];
  const inset = first.shape.inset > 0 ? first.shape.inset : 0.25;
  return destinationPoint(first.latitude, first.longitude, first.shape.azimuth, 0.55 * first.shape.arm * inset);
}

export const badgeTitle = (row: RankedTower): string => `#${row.rank} most used: ${plural(row.use.total, "record")}. Click for its summary.`;

export const TICK_SOME_TEXT = "Tick towers under Top Towers on Map (Analytics, in the column) to raise them here.";
export const OPEN_PANEL_TEXT = "Open Top Towers on Map (Analytics, in the column) and tick the towers to raise them here.";

/** Beams are narrowed by this much on each side at most, so neighbouring sectors' columns stand apart. */
const NARROW_DEGREES = 7;

/**
 * The 3D scene of the ticked rows: one column per cell, as tall and as red as
 * its row is used, a badge beyond the arm of its first directional cell, and
 * the row's summary as its details. Without the panel, or with nothing ticked,
 * the scene says what to do.
 */
export function topTowersScene(rows: readonly RankedTower[] | null, ticked: ReadonlySet<string>, options: SectorOptions, summary: (row: RankedTower) => string[]): Scene3D {
  const scene: Scene3D = { columns: [], badges: [], details: {} };
  const shown = (rows ?? []).filter((row) => ticked.has(row.use.key));
  if (shown.length === 0) return { ...scene, empty: rows ? TICK_SOME_TEXT : OPEN_PANEL_TEXT };
  for (const row of shown) {
    const group = row.use.key;
    let badge: LatLon | undefined;
    for (const cell of row.use.cells) {
      const place = row.use.cellPlaces[cell];
      const lat = place.latitude ?? row.use.latitude;
      const lon = place.longitude ?? row.use.longitude;
      const { shape, circle } = shapeOf(place, cell, options);
      const arm = shape.arm;
      const allRound = circle || shape.beamwidth >= 360;
      const narrow = Math.min(NARROW_DEGREES, shape.beamwidth / 4);
      const footprint = allRound ? sectorPolygon(lat, lon, shape, arm) : bandPolygon(lat, lon, { ...shape, beamwidth: shape.beamwidth - 2 * narrow }, 0.08 * arm, arm);
      scene.columns.push({ id: `${group}|${cell}`, positions: footprint, height: Math.max(40, Math.max(300, 0.75 * arm) * row.share), color: row.color, group });
      if (!badge && !allRound) badge = destinationPoint(lat, lon, shape.azimuth, 1.12 * arm);
    }
    const [latitude, longitude] = badge ?? badgeAt(row.use, options);
    scene.badges.push({ text: `#${row.rank}`, color: row.color, group, latitude, longitude });
    scene.details[group] = { title: rankedTitle(row), color: row.color, lines: summary(row) };
  }
  return scene;
}

// ---------------------------------------------------------------- heat

/** Tower Frequency's towers as heat: each listed tower's cells' sectors, weighted by their uses. */
export function towerHeatShapes(uses: readonly TowerUse[], options: SectorOptions): HeatShape[] {
  return uses.flatMap((use) =>
    use.cells.map((cell) => {
      const place = use.cellPlaces[cell];
      const { shape } = shapeOf(place, cell, options);
      return { positions: sectorPolygon(place.latitude ?? use.latitude, place.longitude ?? use.longitude, shape, shape.arm), weight: use.cellCounts[cell] };
    }),
  );
}
