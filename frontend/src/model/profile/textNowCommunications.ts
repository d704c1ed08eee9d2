// A TextNow profile's messages and calls as one list of communications in
// date order: who the other party is, which way each went, and the text a
// reader shows for it.

import type { Profile } from "../types";
import { asRecords, firstValue, flattenValues } from "../values";

export interface TextNowCommunication {
  id: string;
  kind: "message" | "call";
  /** "textnow:<party key>": one conversation per other party. */
  threadId: string;
  party: string;
  author: string;
  sent: string;
  /** The time as the return wrote it. */
  sentRaw: string;
  sentMs: number;
  outgoing: boolean;
  deleted: boolean;
  body: string;
}

/** A number as digits, an eleven-digit number beginning with 1 without its 1. */
export function numberKey(value: unknown): string {
  const digits = String(value ?? "").replace(/\D/g, "");
  return digits.length === 11 && digits.startsWith("1") ? digits.slice(1) : digits;
}

/** The profile's own numbers: its TextNow numbers, else its phones. */
function ownNumbers(profile: Profile): Set<string> {
  const textNow = flattenValues(profile.raw.textnow_numbers);
  const numbers = textNow.length > 0 ? textNow : [...profile.contact.phoneNumbers, ...flattenValues(profile.raw.phones)];
  return new Set(numbers.map(numberKey).filter(Boolean));
}

const MARKED = /^(true|yes|y|1|deleted)$/i;
const isOutgoingDirection = (direction: string) => /out|sent|from self/i.test(direction);

function durationText(value: unknown): string {
  const seconds = Math.max(0, Math.floor(Number.parseFloat(String(value ?? "")) || 0));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

const timeOf = (row: Record<string, unknown>) => firstValue(row.time) ?? firstValue(row.start_time) ?? firstValue(row.raw_time) ?? "";

function rowId(kind: "message" | "call", row: Record<string, unknown>, index: number): string {
  const file = firstValue(row.source_file);
  const line = firstValue(row.source_row);
  return file && line ? `textnow:${kind}:${file}:${line}` : `textnow:${kind}:${index}`;
}

/** The profile's messages and calls as communications, oldest first (undated ones last, in their order). */
export function textNowCommunications(profile: Profile): TextNowCommunication[] {
  const own = ownNumbers(profile);
  const isOwn = (value: string) => own.has(numberKey(value));
  const list: TextNowCommunication[] = [];
  const thread = (party: string) => `textnow:${numberKey(party) || party.trim().toLowerCase()}`;

  asRecords(profile.raw.textnow_messages).forEach((row, index) => {
    const from = firstValue(row.from) ?? "";
    const to = firstValue(row.to) ?? "";
    const outgoing = isOutgoingDirection(firstValue(row.direction) ?? "");
    const party = [from, to].find((number) => number && !isOwn(number)) ?? firstValue(row.contact) ?? "";
    const deleted = MARKED.test(firstValue(row.deleted) ?? "");
    const text = firstValue(row.body) ?? "(No message text)";
    const sent = timeOf(row);
    list.push({
      id: rowId("message", row, index),
      kind: "message",
      threadId: thread(party),
      party,
      author: from,
      sent,
      sentRaw: firstValue(row.raw_time) ?? sent,
      sentMs: Date.parse(sent.replace(/\s*UTC$/i, "Z")),
      outgoing,
      deleted,
      body: deleted ? `${text}\nDeleted` : text,
    });
  });

  asRecords(profile.raw.textnow_calls).forEach((row, index) => {
    const caller = firstValue(row.from) ?? "";
    const called = firstValue(row.to) ?? "";
    const outgoing = caller !== "" && isOwn(caller) && !(called !== "" && isOwn(called));
    const party = (outgoing ? called : caller) || firstValue(row.contact) || "";
    const sent = timeOf(row);
    list.push({
      id: rowId("call", row, index),
      kind: "call",
      threadId: thread(party),
      party,
      author: caller,
      sent,
      sentRaw: firstValue(row.raw_time) ?? sent,
      sentMs: Date.parse(sent.replace(/\s*UTC$/i, "Z")),
      outgoing,
      deleted: false,
      body: `${outgoing ? `Outgoing call to ${party}` : `Incoming call from ${party}`}\nDuration: ${durationText(row.duration)}`,
    });
  });

  const order = (item: TextNowCommunication) => (Number.isFinite(item.sentMs) ? item.sentMs : Infinity);
  return list
    .map((item, at) => ({ item, at }))
    .sort((a, b) => order(a.item) - order(b.item) || a.at - b.at)
    .map(({ item }) => item);
}

/** The messages and calls the TextNow section counts: all, or those whose time passes `inRange`. */
export function textNowTally(profile: Profile, inRange?: (value: unknown) => boolean): { messages: number; calls: number } {
  const tally = { messages: 0, calls: 0 };
  for (const item of textNowCommunications(profile)) {
    if (inRange && !inRange(item.sent) && !inRange(item.sentRaw)) continue;
    if (item.kind === "call") tally.calls += 1;
    else tally.messages += 1;
  }
  return tally;
}
