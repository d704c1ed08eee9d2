// The other party of a call filled in from another return's toll records of
// the same target number, near misses kept as possible matches, and the
// subpoena copies of warrant records folded into them. Pairing only adds
// fields: no record leaves its carrier's return but a folded duplicate.

import {
  carrierName,
  formatNumber,
  isTollRecord,
  normaliseNumber,
  utcMillis,
  type CellEvent,
  type CellularPerson,
  type NamesOtherFor,
  type PossibleOther,
  type PossiblyFor,
} from "./cellularBase";

/** A voice call lasting this much more or less is still the same call, when both start the same second. */
export const SAME_CALL_SECONDS = 3;
/** Two carriers' clocks may differ by this much. */
export const CLOCK_SECONDS = 1;
/** Toll records this near that fall short are offered as possible matches. */
export const POSSIBLE_SECONDS = 2;

const filePart = (id: string) => {
  const colon = id.indexOf(":");
  return colon < 0 ? id : id.slice(0, colon);
};

const text = (value: unknown) => (value === undefined || value === null ? "" : String(value));

function matchKey(event: CellEvent): string {
  return event.kind === "data" ? `data|${text(event.start)}|${text(event.duration)}|${text(event.apn)}` : `${event.kind}|${text(event.start)}|${text(event.other)}`;
}

/** A subpoena toll record that repeats a warrant record becomes an `also` entry of that record. */
export function foldSubpoenaTolls(events: readonly CellEvent[]): readonly CellEvent[] {
  const subpoenaFiles = new Set(events.filter((e) => e.unplaced === "subpoena_toll").map((e) => filePart(e.id)));
  if (subpoenaFiles.size === 0) return events;
  const firstOfKey = new Map<string, number>();
  events.forEach((event, i) => {
    if (subpoenaFiles.has(filePart(event.id))) return;
    const key = matchKey(event);
    if (!firstOfKey.has(key)) firstOfKey.set(key, i);
  });
  const folded = new Map<number, CellEvent>();
  const dropped = new Set<number>();
  events.forEach((event, i) => {
    if (!subpoenaFiles.has(filePart(event.id))) return;
    const at = firstOfKey.get(matchKey(event));
    if (at === undefined) return;
    dropped.add(i);
    const target = folded.get(at) ?? events[at];
    const copy = { file: `toll records ${filePart(event.id)}`, item: event.item ?? event.items?.[0] ?? 0, kind: event.kind };
    const also = target.also ?? [];
    if (also.some((a) => a.file === copy.file && a.item === copy.item)) return;
    folded.set(at, { ...target, also: [...also, copy] });
  });
  if (dropped.size === 0) return events;
  return events.flatMap((event, i) => (dropped.has(i) ? [] : [folded.get(i) ?? event]));
}

interface Timed {
  person: number;
  index: number;
  event: CellEvent;
  second: number;
}

const PAIRED_KINDS = new Set(["voice", "sms", "mms"]);
const PAIRED_DIRECTIONS = new Set(["outgoing", "incoming"]);
const hasOther = (event: CellEvent) => text(event.other).trim() !== "";
const known = (seconds: unknown): seconds is number => typeof seconds === "number" && Number.isFinite(seconds);
const connected = (event: CellEvent) => known(event.duration) && event.duration > 0;

/** First position in a list sorted by second whose second is at least `from`. */
function lowerBound(list: readonly Timed[], from: number): number {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (list[mid].second < from) low = mid + 1;
    else high = mid;
  }
  return low;
}

function fitsPassOne(candidate: Timed, toll: Timed): boolean {
  if (toll.second !== candidate.second) return false;
  const a = candidate.event.duration;
  const b = toll.event.duration;
  return candidate.event.kind !== "voice" || !known(a) || !known(b) || Math.abs(a - b) <= SAME_CALL_SECONDS;
}

function fitsPassTwo(candidate: Timed, toll: Timed): boolean {
  if (candidate.event.kind !== "voice") return true;
  const here = connected(candidate.event);
  const there = connected(toll.event);
  if (here && there) return candidate.second + candidate.event.duration! === toll.second + toll.event.duration!;
  return !here && !there;
}

/**
 * Fills in the other party of records that lack it from toll records of the
 * same target number in another of its returns, where the match is plain;
 * lists the toll records that came near as possible matches.
 */
export function pairTollRecords(people: readonly CellularPerson[]): readonly CellularPerson[] {
  const numbers = people.map((person) => (person.source ? "" : normaliseNumber(person.number)));
  const tolls = new Map<string, Timed[]>();
  const candidates: Array<{ key: string; timed: Timed; list?: Timed[] }> = [];
  people.forEach((person, p) => {
    if (!numbers[p]) return;
    person.events.forEach((event, index) => {
      const ms = utcMillis(event.start);
      if (ms === undefined) return;
      const timed = { person: p, index, event, second: Math.floor(ms / 1000) };
      const key = `${numbers[p]}|${event.kind}|${text(event.direction)}`;
      if (isTollRecord(event)) {
        if (!hasOther(event)) return;
        const list = tolls.get(key);
        if (list) list.push(timed);
        else tolls.set(key, [timed]);
      } else if (!hasOther(event) && PAIRED_KINDS.has(event.kind) && PAIRED_DIRECTIONS.has(text(event.direction))) {
        candidates.push({ key, timed });
      }
    });
  });
  if (candidates.length === 0 || tolls.size === 0) return people;
  for (const list of tolls.values()) list.sort((a, b) => a.second - b.second);
  for (const candidate of candidates) candidate.list = tolls.get(candidate.key);

  const used = new Set<Timed>();
  const matched = new Map<Timed, Timed>();
  const none: Timed[] = [];
  const within = (candidate: Timed, list: readonly Timed[], window: number) => {
    let found = none;
    for (let i = lowerBound(list, candidate.second - window); i < list.length && list[i].second <= candidate.second + window; i++)
      if (list[i].person !== candidate.person && !used.has(list[i])) (found === none ? (found = []) : found).push(list[i]);
    return found;
  };
  const passes: Array<[number, (c: Timed, t: Timed) => boolean]> = [
    [0, fitsPassOne],
    [CLOCK_SECONDS, fitsPassTwo],
  ];
  for (const [window, fits] of passes) {
    for (const { timed, list } of candidates) {
      if (!list || matched.has(timed)) continue;
      const fitting = within(timed, list, window).filter((toll) => fits(timed, toll));
      if (fitting.length === 0) continue;
      const other = normaliseNumber(fitting[0].event.other);
      if (fitting.some((toll) => normaliseNumber(toll.event.other) !== other)) continue;
      let best = fitting[0];
      for (const toll of fitting) if (Math.abs(toll.second - timed.second) < Math.abs(best.second - timed.second)) best = toll;
      used.add(best);
      matched.set(timed, best);
    }
  }

  const changes = new Map<number, Map<number, CellEvent>>();
  const change = (at: Timed, edit: (event: CellEvent) => CellEvent) => {
    let events = changes.get(at.person);
    if (!events) changes.set(at.person, (events = new Map()));
    events.set(at.index, edit(events.get(at.index) ?? at.event));
  };
  for (const [candidate, toll] of matched) {
    const offset = toll.second - candidate.second;
    const tollCarrier = people[toll.person].carrier;
    change(candidate, (event) => ({
      ...event,
      other: toll.event.other,
      other_from: {
        carrier: tollCarrier,
        id: toll.event.id,
        ...(known(toll.event.duration) ? { duration: toll.event.duration } : {}),
        ...(offset !== 0 ? { offset } : {}),
      },
    }));
    const entry: NamesOtherFor = { carrier: people[candidate.person].carrier, id: candidate.event.id, ...(offset !== 0 ? { offset: -offset } : {}) };
    change(toll, (event) => ({ ...event, names_other_for: [...(event.names_other_for ?? []), entry] }));
  }
  for (const { timed, list } of candidates) {
    if (!list || matched.has(timed)) continue;
    for (const toll of within(timed, list, POSSIBLE_SECONDS)) {
      const offset = toll.second - timed.second;
      const possible: PossibleOther = {
        carrier: people[toll.person].carrier,
        id: toll.event.id,
        other: text(toll.event.other),
        ...(known(toll.event.duration) ? { duration: toll.event.duration } : {}),
        offset,
      };
      const possibly: PossiblyFor = {
        carrier: people[timed.person].carrier,
        id: timed.event.id,
        ...(known(timed.event.duration) ? { duration: timed.event.duration } : {}),
        offset: -offset,
      };
      change(timed, (event) => ({ ...event, possible_others: [...(event.possible_others ?? []), possible] }));
      change(toll, (event) => ({ ...event, possibly_for: [...(event.possibly_for ?? []), possibly] }));
    }
  }
  if (changes.size === 0) return people;
  return people.map((person, p) => {
    const edits = changes.get(p);
    return edits ? { ...person, events: person.events.map((event, i) => edits.get(i) ?? event) } : person;
  });
}

/** Whether a profile's returns come from two or more matters and one of them holds toll records. */
export function subpoenaAndWarrant(profile: { raw: Record<string, unknown> }, events?: readonly CellEvent[]): boolean {
  const returns = Array.isArray(profile.raw.cellular_returns) ? profile.raw.cellular_returns : [];
  const matters = new Set<string>();
  let tollRecords = false;
  for (const entry of returns) {
    if (!entry || typeof entry !== "object") continue;
    const { matter_id: matter, toll_records: held } = entry as Record<string, unknown>;
    if (matter !== undefined && matter !== null && String(matter) !== "") matters.add(String(matter));
    if (held === true || (typeof held === "number" && held > 0) || (Array.isArray(held) && held.length > 0)) tollRecords = true;
  }
  if (matters.size < 2) return false;
  const own = events ?? (Array.isArray(profile.raw.cell_events) ? (profile.raw.cell_events as CellEvent[]) : []);
  return tollRecords || own.some((event) => event?.unplaced === "subpoena_toll");
}

const apart = (offset: number | undefined) => (offset ? ` (${Math.abs(offset)} s apart)` : "");
const what = (event: CellEvent) => (event.kind === "voice" ? "call" : "message");
const earlierOrLater = (offset: number) => `${Math.abs(offset)} s ${offset < 0 ? "earlier" : "later"}`;

/** The Notes part of a record whose other party came from a toll record. */
export function otherFromNote(event: CellEvent): string {
  const from = event.other_from;
  return from ? `Other party from ${carrierName(from.carrier)}'s toll record${apart(from.offset)}` : "";
}

/** The full explanation of an other party taken from a toll record; times through the case's formatter. */
export function otherFromDetail(event: CellEvent, formatTime: (iso: string) => string): string {
  const from = event.other_from;
  if (!from) return "";
  const carrier = carrierName(from.carrier);
  const start = formatTime(text(event.start));
  const offset = from.offset ?? 0;
  const voice = event.kind === "voice";
  const here = event.duration;
  const there = from.duration;
  let when: string;
  if (offset === 0) {
    when = `, at ${start}`;
    if (voice && known(here) && known(there)) when += here === there ? `, lasting ${here} s in both` : `, lasting ${here} s here and ${there} s there`;
  } else {
    when = `, starting ${Math.abs(offset)} s ${offset < 0 ? "earlier" : "later"} there than here (${start} here: the two carriers' clocks)`;
    if (voice)
      when += known(here) && known(there) && here > 0 && there > 0 ? `, and ending the same second (${here} s here, ${there} s there)` : ", neither record showing it connected";
  }
  return (
    `This carrier's record does not name the other party. ${carrier}'s toll records hold the same ${what(event)} with the ` +
    `target's number - ${text(event.direction)}${when} - and name ${formatNumber(event.other)}. ${carrier}'s toll record: ${from.id}.`
  );
}

/** On a toll record that named the other party for another carrier's record. */
export function namesOtherText(event: CellEvent): string {
  const entries = event.names_other_for ?? [];
  if (entries.length === 0) return "";
  const carriers = [...new Set(entries.map((e) => carrierName(e.carrier)))].join(" and ");
  const offset = entries.find((e) => e.offset)?.offset;
  return `Names the other party for ${carriers}'s record of the same ${what(event)}${apart(offset)}`;
}

/** The near misses on either side, joined " · ". */
export function possibleMatchText(event: CellEvent): string {
  const voice = event.kind === "voice";
  const lasting = (duration: number | undefined) => (voice && known(duration) ? `, ${duration} s` : "");
  return [
    ...(event.possible_others ?? []).map(
      (p) => `Possible match: ${carrierName(p.carrier)}'s toll record to ${formatNumber(p.other)}, ${earlierOrLater(p.offset)}${lasting(p.duration)}; not taken`,
    ),
    ...(event.possibly_for ?? []).map(
      (p) => `Possible match: ${carrierName(p.carrier)}'s record ${earlierOrLater(p.offset)}${lasting(p.duration)}; its other party not taken from this`,
    ),
  ].join(" · ");
}

/** A callout's footnote for the other parties its rows took from toll records: (toll carrier, own carrier) pairs. */
export function otherPartyFootnote(pairs: ReadonlyArray<{ from: string; own: string }>): string {
  const distinct = [...new Map(pairs.map((p) => [`${p.from}|${p.own}`, p])).values()];
  if (distinct.length === 0) return "";
  if (distinct.length === 1) {
    const [{ from, own }] = distinct;
    return `* Other party from ${carrierName(from)}'s toll records; ${carrierName(own)}'s record does not name it.`;
  }
  const list = distinct.map((p) => `${carrierName(p.from)}'s, for ${carrierName(p.own)}`).join("; ");
  return `* Other party from another carrier's toll records (${list}); the record's own carrier does not name it.`;
}

/** The rule as the review report states it. */
export const TOLL_PAIRING_RULE =
  "A carrier's record can leave out the other party - Boost Mobile's often does when the phone is on AT&T's network - " +
  "while another carrier's toll records (its customers' calls with the target's number, written from the target's side) " +
  "hold the same call from the other end. Zarvo takes the other party from such a toll record only when it is plainly " +
  "the same call: a toll record for the same target number, in another of the target's returns, of the same kind and " +
  `direction, and either starting the same second (a call lasting the same within ${SAME_CALL_SECONDS} s), or starting ` +
  `within ${CLOCK_SECONDS} s - the two carriers' clocks - and ending the same second (when neither connected, the start ` +
  "alone). Every toll record that fits must name the same number. AT&T dates a call by its connect time; its seizure " +
  `(set-up and ringing) comes before that and is not in the duration. Toll records within ${POSSIBLE_SECONDS} s that ` +
  "fall short are listed as possible matches and were not used. Neither record is changed or removed: each stays its " +
  "carrier's own, as below.";
