// What the cellular map draws for its shown tower sites: a sector per placed
// cell and number, numbers on one sector stepped in toward the tower, and the
// timing-advance bands grouped per cell, value and number.
import type { CellPlace, CellularPerson } from "../model/cellularBase";
import { type SectorOverride, type SectorSpec, type LatLon, sectorSpecOf, bandPolygon, sectorPolygon } from "../model/cellGeometry";
import { recordKey, taBand, type SiteActivity, type TowerSite } from "../model/cellularRecords";

export interface SectorDrawing {
  key: string;
  cell: string;
  place: CellPlace;
  site: TowerSite;
  color: string;
  person: CellularPerson;
  shape: SectorSpec;
  /** Whether the cell's own direction is unknown and it is drawn as a circle. */
  circle: boolean;
  step: number;
  steps: number;
  shaded: boolean;
  insetMetres: number;
  armMetres: number;
  /** The position the shading of the shared sector is anchored at. */
  insetAt: { latitude: number; longitude: number };
}

export interface TaArc {
  key: string;
  cell: string;
  place: CellPlace;
  site: TowerSite;
  color: string;
  person: CellularPerson;
  shape: SectorSpec;
  inner: number;
  outer: number;
  zero: boolean;
  count: number;
  ta: number;
  activities: SiteActivity[];
}

export interface SectorOptions {
  overrides: Readonly<Record<string, SectorOverride>>;
  armMetres: number;
  inset: number;
  phoneSteps: boolean;
}

/** The cell's spec, else a full circle at the override's or the map's arm and inset. */
export function shapeOf(place: CellPlace, cell: string, options: Pick<SectorOptions, "overrides" | "armMetres" | "inset">): { shape: SectorSpec; circle: boolean } {
  const override = options.overrides[cell];
  const defaults = { arm: options.armMetres, inset: options.inset };
  const spec = sectorSpecOf(place, override, defaults);
  if (spec) return { shape: spec, circle: false };
  return { shape: { azimuth: 0, beamwidth: 360, arm: override?.arm ?? defaults.arm, inset: override?.inset ?? defaults.inset }, circle: true };
}

/** Where a sector stands, to 4 decimals, with its rounded direction: the drawings that share one. */
export const sectorPositionKey = (site: Pick<TowerSite, "latitude" | "longitude">, shape: SectorSpec): string =>
  `${site.latitude.toFixed(4)},${site.longitude.toFixed(4)}|${Math.round(shape.azimuth)}|${Math.round(shape.beamwidth)}`;

/**
 * One drawing per cell and number of the shown sites. With stepping, the
 * numbers on one sector take steps in their load order; the sector's inset
 * and arm are the largest among them, and only a number's first drawing on it
 * is shaded. Drawings come in step order, so later steps lie on top.
 */
export function sectorDrawings(sites: readonly TowerSite[], people: readonly CellularPerson[], options: SectorOptions): SectorDrawing[] {
  const loadOrder = new Map(people.map((p, i) => [p.key, i]));
  const drawings: SectorDrawing[] = [];
  const seen = new Set<string>();
  for (const site of sites)
    for (const activity of site.activities) {
      const key = `${activity.cell}|${activity.person.key}`;
      if (seen.has(key)) continue;
      seen.add(key);
      const { shape, circle } = shapeOf(activity.place, activity.cell, options);
      drawings.push({
        key,
        cell: activity.cell,
        place: activity.place,
        site,
        color: activity.person.color,
        person: activity.person,
        shape,
        circle,
        step: 0,
        steps: 1,
        shaded: true,
        insetMetres: shape.arm * shape.inset,
        armMetres: shape.arm,
        insetAt: { latitude: activity.place.latitude ?? site.latitude, longitude: activity.place.longitude ?? site.longitude },
      });
    }
  if (!options.phoneSteps) return drawings;

  const bySector = new Map<string, SectorDrawing[]>();
  for (const drawing of drawings) {
    const key = sectorPositionKey(drawing.site, drawing.shape);
    bySector.set(key, [...(bySector.get(key) ?? []), drawing]);
  }
  const stepped: SectorDrawing[] = [];
  for (const shared of bySector.values()) {
    const persons = [...new Set(shared.map((d) => d.person.key))].sort((a, b) => (loadOrder.get(a) ?? 0) - (loadOrder.get(b) ?? 0));
    const insetMetres = Math.max(...shared.map((d) => d.shape.arm * d.shape.inset));
    const armMetres = Math.max(...shared.map((d) => d.shape.arm));
    const shadedFor = new Set<string>();
    for (const drawing of shared) {
      const shaded = !shadedFor.has(drawing.person.key);
      shadedFor.add(drawing.person.key);
      stepped.push({ ...drawing, step: persons.indexOf(drawing.person.key), steps: persons.length, shaded, insetMetres, armMetres, insetAt: shared[0].insetAt });
    }
  }
  return stepped.sort((a, b) => a.step - b.step);
}

/**
 * The distances a drawing's shading covers: one step shades the whole inset;
 * of several, each but the last is a ring just inside the one before, and the
 * last the wedge inside them all.
 */
export function stepSpan(drawing: Pick<SectorDrawing, "step" | "steps" | "insetMetres" | "armMetres">): { inner: number; outer: number } {
  const { step, steps, insetMetres: inset, armMetres: arm } = drawing;
  if (steps <= 1) return { inner: 0, outer: inset };
  const size = Math.min(arm * 0.02, inset / (steps - 0.5));
  if (step >= steps - 1) return { inner: 0, outer: inset - (steps - 1) * size };
  return { inner: inset - (step + 1) * size, outer: inset - step * size };
}

/** The timing-advance bands of the shown sites, one per cell, value and number, in the order they are drawn. */
export function taArcs(sites: readonly TowerSite[], options: SectorOptions): TaArc[] {
  const arcs = new Map<string, TaArc>();
  for (const site of sites)
    for (const activity of site.activities) {
      const band = taBand(activity.event);
      if (!band) continue;
      const ta = typeof activity.event.ta === "number" ? activity.event.ta : 0;
      const key = `${activity.cell}|${ta}|${activity.person.key}`;
      const known = arcs.get(key);
      if (known) {
        known.count += 1;
        known.activities.push(activity);
        continue;
      }
      arcs.set(key, {
        key,
        cell: activity.cell,
        place: activity.place,
        site,
        color: activity.person.color,
        person: activity.person,
        shape: shapeOf(activity.place, activity.cell, options).shape,
        inner: band.inner,
        outer: band.outer,
        zero: activity.event.ta_zero === true,
        count: 1,
        ta,
        activities: [activity],
      });
    }
  return [...arcs.values()];
}

export const arcPolygon = (arc: TaArc): LatLon[] => bandPolygon(arc.site.latitude, arc.site.longitude, arc.shape, arc.inner, arc.outer);

/** The bands drawn on a drawing's sector, whose spans its shading outline leaves out. */
export function bandsUnder(drawing: SectorDrawing, arcs: readonly TaArc[]): TaArc[] {
  const key = sectorPositionKey(drawing.site, drawing.shape);
  return arcs.filter((arc) => sectorPositionKey(arc.site, arc.shape) === key);
}

function inside(point: LatLon, ring: readonly LatLon[]): boolean {
  let hit = false;
  for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
    const [yi, xi] = ring[i];
    const [yj, xj] = ring[j];
    if (yi > point[0] !== yj > point[0] && point[1] < ((xj - xi) * (point[0] - yi)) / (yj - yi) + xi) hit = !hit;
  }
  return hit;
}

/** Every band whose shape holds the point, the top one (drawn last) first. */
export function arcsAt(point: LatLon, arcs: readonly TaArc[]): TaArc[] {
  return arcs.filter((arc) => inside(point, arcPolygon(arc))).reverse();
}

export type HeatMode = "off" | "towers" | "ta";

export interface HeatShape {
  positions: LatLon[];
  weight: number;
}

/**
 * The heat of the sites' records: with "towers" each placed cell's sector
 * at its arm, weighted by its distinct records; with "ta" each cell's band
 * per distance, weighted by its records.
 */
export function heatShapes(sites: readonly TowerSite[], mode: HeatMode, options: SectorOptions): HeatShape[] {
  if (mode === "ta") {
    const bands = new Map<string, HeatShape>();
    for (const arc of taArcs(sites, options)) {
      const key = `${arc.site.key}|${arc.cell}|${arc.inner}`;
      const known = bands.get(key);
      if (known) known.weight += arc.count;
      else bands.set(key, { positions: arcPolygon(arc), weight: arc.count });
    }
    return [...bands.values()];
  }
  if (mode !== "towers") return [];
  const cells = new Map<string, { activity: SiteActivity; site: TowerSite; records: Set<string> }>();
  for (const site of sites)
    for (const activity of site.activities) {
      const key = `${site.key}|${activity.cell}`;
      const known = cells.get(key) ?? { activity, site, records: new Set<string>() };
      known.records.add(recordKey(activity.person, activity.event));
      cells.set(key, known);
    }
  return [...cells.values()].map(({ activity, site, records }) => {
    const { shape } = shapeOf(activity.place, activity.cell, options);
    const lat = activity.place.latitude ?? site.latitude;
    const lon = activity.place.longitude ?? site.longitude;
    return { positions: sectorPolygon(lat, lon, shape, shape.arm), weight: records.size };
  });
}
