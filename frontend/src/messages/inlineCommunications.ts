// The communications a profile without a message store holds in memory, as
// the reader lists them: a TextNow account's messages and calls, or a Meta
// return's communications.
import type { Profile } from "../model/types";
import { flattenValues } from "../model/values";
import type { StoredMessage } from "./readerQuery";

const text = (value: unknown) => (typeof value === "string" ? value.trim() : typeof value === "number" ? String(value) : "");
const rows = (value: unknown): Record<string, unknown>[] =>
  Array.isArray(value) ? value.filter((row): row is Record<string, unknown> => !!row && typeof row === "object" && !Array.isArray(row)) : [];

/** A number's digits; eleven digits that begin with 1 lose the 1. */
export function numberKey(value: unknown): string {
  const digits = text(value).replace(/\D/g, "");
  return digits.length === 11 && digits.startsWith("1") ? digits.slice(1) : digits;
}

const isTrue = (value: unknown) => value === true || /^(true|yes|1|y)$/i.test(text(value));

/** A TextNow account's messages and calls as communications, each in the thread of the other party. */
export function textNowCommunications(profile: Profile): StoredMessage[] {
  const raw = profile.raw;
  const numbers = flattenValues(raw.textnow_numbers);
  const own = new Set((numbers.length > 0 ? numbers : profile.contact.phoneNumbers).map(numberKey).filter(Boolean));
  const party = (row: Record<string, unknown>) => {
    const other = [row.from, row.to].map(text).find((n) => n && !own.has(numberKey(n)));
    return other || text(row.contact) || text(row.to) || text(row.from);
  };
  const found: StoredMessage[] = [];
  rows(raw.textnow_messages).forEach((row, i) => {
    const direction = text(row.direction).toLowerCase();
    const outgoing = direction.includes("out") || direction.includes("sent") || direction.includes("from self");
    const other = party(row);
    const body = text(row.body) || "(No message text)";
    found.push({
      id: `textnow:message:${i}`,
      thread_id: `textnow:${numberKey(other) || other}`,
      thread_name: other,
      author: text(row.from) || (outgoing ? numbers[0] ?? "" : other),
      sent: text(row.time) || text(row.raw_time),
      body: isTrue(row.deleted) ? `${body}\nDeleted` : body,
      direction: outgoing ? "outgoing" : "incoming",
      artifact_type: "message",
      category: "Messages",
      platform: "TextNow",
    });
  });
  rows(raw.textnow_calls).forEach((row, i) => {
    const caller = numberKey(row.from);
    const called = numberKey(row.to);
    const outgoing = own.has(caller) && !own.has(called);
    const other = party(row);
    const seconds = Number.parseInt(text(row.duration), 10);
    const duration = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
    found.push({
      id: `textnow:call:${i}`,
      thread_id: `textnow:${numberKey(other) || other}`,
      thread_name: other,
      author: text(row.from),
      sent: text(row.time) || text(row.raw_time),
      body: `${outgoing ? `Outgoing call to ${other}` : `Incoming call from ${other}`}\nDuration: ${Math.floor(duration / 60)}:${String(duration % 60).padStart(2, "0")}`,
      direction: outgoing ? "outgoing" : "incoming",
      artifact_type: "call",
      category: "Calls",
      platform: "TextNow",
    });
  });
  return found;
}

/** The reader's in-memory communications of a profile without a message store. */
export function inlineCommunications(profile: Profile): StoredMessage[] {
  if (profile.provider === "textnow") return textNowCommunications(profile);
  return rows(profile.raw.meta_communications).map((m, i) => ({ ...m, id: text(m.id) || text(m.message_id) || `communication:${i}` }));
}
