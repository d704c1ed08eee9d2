// Modify Sector: the user's own azimuth, beam, arm and inset for the cells
// drawn on one sector, kept with the case per cell and laid over the
// carrier's values wherever the cell is drawn.
import { METRES_PER_MILE, type SectorOverride } from "../model/cellGeometry";
import { cellLabel, isFiniteNumber } from "../model/cellularRecords";
import type { SectorDrawing } from "./sectorLayers";

/** The clicked cell first, then the other cells drawn on its tower with the same azimuth in their place. */
export function sectorCells(drawing: SectorDrawing, drawings: readonly SectorDrawing[]): string[] {
  const cells = [drawing.cell];
  for (const other of drawings) if (other.site.key === drawing.site.key && other.place.azimuth === drawing.place.azimuth && !cells.includes(other.cell)) cells.push(other.cell);
  return cells;
}

export function sectorMenuHeading(cells: readonly string[], drawing: SectorDrawing): string {
  const more = cells.length - 1;
  return `Sector ${cellLabel(drawing.cell, drawing.place)}${more > 0 ? ` and ${more} more cell${more === 1 ? "" : "s"}` : ""}`;
}

export interface SectorFields {
  azimuth: string;
  beamwidth: string;
  armMiles: string;
  insetPercent: string;
}

const rounded = (value: number, places: number) => String(Number(value.toFixed(places)));

/** The dialog's fields at first: what is drawn, else the place's azimuth, else the map's usual values. */
export function startFields(drawing: SectorDrawing): SectorFields {
  const drawn = !drawing.circle;
  const azimuth = drawn ? drawing.shape.azimuth : isFiniteNumber(drawing.place.azimuth) ? drawing.place.azimuth : 0;
  return {
    azimuth: rounded(azimuth, 1),
    beamwidth: rounded(drawn ? drawing.shape.beamwidth : 120, 1),
    armMiles: rounded(drawing.shape.arm / METRES_PER_MILE || 0.7, 2),
    insetPercent: rounded(drawing.shape.inset * 100, 0),
  };
}

const RANGES: Record<keyof SectorFields, [number, number]> = {
  azimuth: [0, 359],
  beamwidth: [1, 360],
  armMiles: [0.05, 20],
  insetPercent: [0, 100],
};

/** The override the fields give, or undefined while any field holds no number in its range. */
export function overrideOf(fields: SectorFields): Required<Pick<SectorOverride, "azimuth" | "beamwidth" | "arm" | "inset">> | undefined {
  const values = {} as Record<keyof SectorFields, number>;
  for (const key of Object.keys(RANGES) as Array<keyof SectorFields>) {
    const text = fields[key].trim();
    const value = Number(text);
    const [low, high] = RANGES[key];
    if (text === "" || !Number.isFinite(value) || value < low || value > high) return undefined;
    values[key] = value;
  }
  return { azimuth: values.azimuth, beamwidth: values.beamwidth, arm: values.armMiles * METRES_PER_MILE, inset: values.insetPercent / 100 };
}

/** The overrides with those of the cells set to `override`, or removed without one. */
export function withOverrides(overrides: Readonly<Record<string, SectorOverride>>, cells: readonly string[], override?: SectorOverride): Record<string, SectorOverride> {
  const next = { ...overrides };
  for (const cell of cells) {
    if (override) next[cell] = { ...override };
    else delete next[cell];
  }
  return next;
}

/** All the cells start ticked when the clicked one is drawn with a direction (its azimuth, a 360° beam or an override); otherwise just the clicked one. */
export function startTicked(cells: readonly string[], drawing: SectorDrawing, overrides: Readonly<Record<string, SectorOverride>>): string[] {
  const drawnSpec = isFiniteNumber(drawing.place.azimuth) || drawing.place.beamwidth === 360 || overrides[drawing.cell] !== undefined;
  return drawnSpec ? [...cells] : [drawing.cell];
}
