// How a hit's texts read on screen.
import { parseDateText } from "../model/dateText";
import { formatInstantInZone } from "../model/zones";
import type { HitKind } from "./contentMatch";

export const KIND_NAMES: Record<HitKind, string> = { message: "Message", email: "E-mail", ip: "IP log" };

/** A time text in the case zone, or as stored when it does not read as a time. */
export function timeInZone(text: string, zone: string): string {
  const ms = parseDateText(text);
  return Number.isNaN(ms) ? text : formatInstantInZone(ms, zone);
}

export const countText = (n: number, one: string, many = `${one}es`) => `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;

/** "{n} match(es) listed". */
export const matchesListed = (n: number) => `${countText(n, "match")} listed`;
