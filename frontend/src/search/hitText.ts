// How a hit's texts read on screen.
import { parseDateText } from "../model/dateText";
import { formatInstantInZone } from "../model/zones";
import type { HitKind } from "./contentMatch";

export const KIND_NAMES: Record<HitKind, string> = { message: "Message", email: "E-mail", ip: "IP log" };

const ZONELESS = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2})?$/;

/**
 * A time text in the case zone, or as stored when it does not read as a
 * time. `utc` says a text without a zone is in UTC (an e-mail store's dates).
 */
export function timeInZone(text: string, zone: string, utc = false): string {
  const ms = parseDateText(utc && ZONELESS.test(text.trim()) ? `${text.trim().replace(" ", "T")}Z` : text);
  return Number.isNaN(ms) ? text : formatInstantInZone(ms, zone);
}

export const countText = (n: number, one: string, many = `${one}es`) => `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;

/** "{n} match(es) listed". */
export const matchesListed = (n: number) => `${countText(n, "match")} listed`;
