// A device found in a tower dump, saved into cellular analysis as a profile of
// the "tdas" provider: its identifiers, what the search knew of it and every
// record it has in the store, in the cellular records' own form, held in the
// profile itself so that the saved case carries them without the store.
import { buildCaseFile } from "../../model/case/buildCase";
import { profileKey } from "../../model/caseFile";
import { combineCaseFiles } from "../../model/case/combineCases";
import type { CaseFile, RawData } from "../../model/types";
import { carrierNetwork } from "../model/cellularBase";
import { deviceNumber, type CellAt, type DeviceSummary, type SearchPlace } from "./towerDumpSearch";

export type StoreRecord = Record<string, unknown>;

const text = (value: unknown) => (typeof value === "string" ? value : "");
const number = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : undefined);
const distinct = (values: readonly string[]) => [...new Set(values.filter((v) => v !== ""))].sort();

interface StoreUse {
  cell?: unknown;
  tech?: unknown;
  distance_m?: unknown;
}

/** The record kind of the cellular records: an estimate is a location, a distance to a cell timing advance, else by the carrier's event text. */
export function cellularKind(record: StoreRecord): string {
  const uses = (Array.isArray(record.uses) ? record.uses : []) as StoreUse[];
  if (record.kind !== "tower" && number(record.est_lat) !== undefined && number(record.est_lon) !== undefined) return "location";
  if (uses.some((u) => number(u.distance_m) !== undefined)) return "ta";
  const event = text(record.event).toLowerCase();
  if (event.includes("mms")) return "mms";
  if (event.includes("sms") || event.includes("text")) return "sms";
  if (event.includes("data") || event.includes("gprs")) return "data";
  return "voice";
}

/** One store record as a cellular record of the profile. */
export function cellularEvent(record: StoreRecord): RawData {
  const uses = (Array.isArray(record.uses) ? record.uses : []) as StoreUse[];
  const kind = cellularKind(record);
  const network = carrierNetwork(text(record.carrier));
  const direction = text(record.direction);
  const event: RawData = {
    id: `${text(record.file) || "tower-dump"}:${String(record.id)}`,
    kind,
    start: text(record.at_utc),
    // The record is its own dump's carrier's, whichever carrier the profile was first seen on.
    ...(text(record.carrier) ? { carrier: text(record.carrier) } : {}),
    // A device seen on several carriers keeps each record's cells on its own carrier's network, not the profile's.
    cells: uses.map((u) => ({ cell: text(u.cell), ...(network ? { network } : {}) })).filter((c) => c.cell !== ""),
  };
  if (direction === "outgoing" || direction === "incoming") event.direction = direction;
  if (number(record.duration_s) !== undefined) event.duration = record.duration_s;
  if (text(record.associate)) event.other = record.associate;
  if (text(record.imsi)) event.imsi = record.imsi;
  const tech = uses.map((u) => text(u.tech)).find(Boolean);
  if (tech) event.network = tech;
  const ta = uses.map((u) => number(u.distance_m)).find((m) => m !== undefined);
  if (ta !== undefined) event.ta_metres = ta;
  const lat = number(record.est_lat);
  const lon = number(record.est_lon);
  if (lat !== undefined && lon !== undefined) {
    event.fix = {
      latitude: lat,
      longitude: lon,
      ...(number(record.est_m) !== undefined ? { accuracy: record.est_m } : {}),
      ...(text(record.est_conf) ? { confidence: record.est_conf } : {}),
    };
  }
  if (text(record.file)) event.file = record.file;
  if (number(record.line) !== undefined) event.item = record.line;
  return event;
}

/**
 * The parse-result entry of a device: `records` are all its records in the
 * store, `atPlaces` those that counted at the search's places (each naming
 * its place), `cells` the positions the search used.
 */
export function towerDumpProfileEntry(
  summary: DeviceSummary,
  records: readonly StoreRecord[],
  atPlaces: readonly StoreRecord[],
  places: readonly SearchPlace[],
  cells: ReadonlyMap<string, CellAt>,
  savedAt: Date = new Date(),
): RawData {
  const carriers = distinct(records.map((r) => text(r.carrier)));
  const carrier = summary.places.flatMap((p) => p.carriers)[0] ?? carriers[0] ?? "";
  const shown = deviceNumber(summary.device);
  const byNumber = !summary.device.includes(":");
  const imeis = distinct(records.map((r) => text(r.imei)));
  const models = summary.models;
  const usedCells = new Set(records.flatMap((r) => ((Array.isArray(r.uses) ? r.uses : []) as StoreUse[]).map((u) => `${text(r.carrier)}:${text(u.cell)}`)));
  const cellIndex = [...cells]
    .filter(([key]) => usedCells.has(key))
    .map(([key, at]) => ({
      cell: key.slice(key.indexOf(":") + 1),
      latitude: at.latitude,
      longitude: at.longitude,
      ...(at.azimuth != null ? { azimuth: at.azimuth } : {}),
      ...(at.beamwidth != null ? { beamwidth: at.beamwidth } : {}),
    }));
  return {
    provider: "tdas",
    profile_id: summary.device,
    carrier,
    phone_number: byNumber ? shown : "",
    phone_label: shown,
    ...(byNumber ? {} : { identified_by: summary.device.startsWith("imsi:") ? "imsi" : "imei" }),
    imsi: summary.imsis[0] ?? "",
    imsis: summary.imsis,
    imei: imeis[0] ?? "",
    imeis,
    devices: imeis.map((imei, n) => ({ imei, ...((models[n] ?? models[0]) ? { model: models[n] ?? models[0] } : {}) })),
    tower_dump: {
      apns: summary.apns,
      models,
      saved_at: savedAt.toISOString(),
      locations: places
        .filter((p) => summary.places.some((s) => s.id === p.id))
        .map((p) => ({ id: p.id, name: p.name, from_utc: p.from_utc, to_utc: p.to_utc, records: atPlaces.filter((r) => r.location === p.id).length })),
    },
    cell_events: records.map(cellularEvent),
    cell_index: cellIndex,
  };
}

/** The case with the device's profile in its "tdas" group, in place of one saved before for the same device; and the profile's key. */
export function withTowerDumpProfile(caseFile: CaseFile, entry: RawData): { caseFile: CaseFile; key: string } | null {
  const built = buildCaseFile({ ok: true, profiles: [entry] });
  const profile = built?.providers.flatMap((g) => g.profiles).find((p) => p.provider === "tdas");
  if (!built || !profile) return null;
  const without: CaseFile = {
    ...caseFile,
    providers: caseFile.providers.map((g) => (g.key === "tdas" ? { ...g, profiles: g.profiles.filter((p) => p.id !== profile.id) } : g)),
  };
  return { caseFile: combineCaseFiles(without, built), key: profileKey(profile) };
}
