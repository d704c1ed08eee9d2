// @vitest-environment node
// Toll-record pairing over 200,000 records of four people (two returns of one
// target number, each with calls lacking the other party and toll records
// naming it, and a third return of another number), against pairing a
// 10,000-record subset naively: every candidate against every toll record.
// Both give the same matches on the subset; the check runs once before the
// timings.

import { bench, describe } from "vitest";
import { isTollRecord, normaliseNumber, utcMillis, type CellEvent, type CellularPerson } from "../cellular/model/cellularBase";
import { CLOCK_SECONDS, pairTollRecords, POSSIBLE_SECONDS, SAME_CALL_SECONDS } from "../cellular/model/tollPairing";

const RECORDS = 200_000;
const SUBSET = 10_000;
const T0 = Date.UTC(2024, 0, 1) / 1000;

let seed = 7;
const random = () => ((seed = (seed * 48271) % 2147483647) - 1) / 2147483646;
const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)];

function people(total: number): CellularPerson[] {
  const per = total / 4;
  const carriers = ["boost", "att", "verizon", "tmobile"];
  return carriers.map((carrier, p) => {
    const events: CellEvent[] = [];
    for (let i = 0; i < per; i++) {
      // Calls every ~20 s over the period, so clocks and durations collide now and then.
      const second = T0 + Math.floor(random() * per * 20);
      const kind = pick(["voice", "voice", "sms", "mms"]);
      const toll = p > 0 && random() < 0.6;
      const duration = kind === "voice" && random() < 0.8 ? Math.floor(random() * 300) : undefined;
      events.push({
        id: `${carrier}:${i}`,
        kind,
        direction: pick(["outgoing", "incoming"]),
        start: new Date(second * 1000).toISOString().replace(".000Z", "Z"),
        ...(duration === undefined ? {} : { duration }),
        ...(toll ? { other: `1555${String(Math.floor(random() * 50)).padStart(7, "0")}`, unplaced: "toll_record" } : {}),
      });
    }
    return {
      key: carrier,
      label: carrier,
      carrier,
      network: carrier,
      color: "#000",
      events,
      places: new Map(),
      productionDate: "",
      number: p === 3 ? "5559990000" : "5551234567",
    };
  });
}

/** The pairing rules applied candidate by candidate over every toll record. */
function naivePairs(list: readonly CellularPerson[]): Map<string, string> {
  type Entry = { person: number; event: CellEvent; second: number; number: string };
  const all: Entry[] = [];
  list.forEach((person, p) => {
    const number = person.source ? "" : normaliseNumber(person.number);
    if (!number) return;
    for (const event of person.events) {
      const ms = utcMillis(event.start);
      if (ms !== undefined) all.push({ person: p, event, second: Math.floor(ms / 1000), number });
    }
  });
  const tolls = all.filter((t) => isTollRecord(t.event) && t.event.other);
  const candidates = all.filter(
    (c) => !c.event.other && !isTollRecord(c.event) && ["voice", "sms", "mms"].includes(c.event.kind) && (c.event.direction === "outgoing" || c.event.direction === "incoming"),
  );
  const connected = (e: CellEvent) => typeof e.duration === "number" && e.duration > 0;
  const used = new Set<Entry>();
  const matched = new Map<Entry, Entry>();
  for (const pass of [1, 2]) {
    for (const c of candidates) {
      if (matched.has(c)) continue;
      const fitting = tolls.filter((t) => {
        if (used.has(t) || t.person === c.person || t.number !== c.number) return false;
        if (t.event.kind !== c.event.kind || t.event.direction !== c.event.direction) return false;
        const gap = Math.abs(t.second - c.second);
        if (pass === 1) {
          if (gap !== 0) return false;
          const a = c.event.duration;
          const b = t.event.duration;
          return c.event.kind !== "voice" || a === undefined || b === undefined || Math.abs(a - b) <= SAME_CALL_SECONDS;
        }
        if (gap > CLOCK_SECONDS) return false;
        if (c.event.kind !== "voice") return true;
        if (connected(c.event) && connected(t.event)) return c.second + c.event.duration! === t.second + t.event.duration!;
        return !connected(c.event) && !connected(t.event);
      });
      if (fitting.length === 0 || fitting.some((t) => normaliseNumber(t.event.other) !== normaliseNumber(fitting[0].event.other))) continue;
      fitting.sort((x, y) => x.second - y.second);
      const best = fitting.reduce((x, y) => (Math.abs(y.second - c.second) < Math.abs(x.second - c.second) ? y : x));
      used.add(best);
      matched.set(c, best);
    }
  }
  // Near misses are found the same way; only their count is compared.
  let possible = 0;
  for (const c of candidates)
    if (!matched.has(c))
      possible += tolls.filter(
        (t) =>
          !used.has(t) &&
          t.person !== c.person &&
          t.number === c.number &&
          t.event.kind === c.event.kind &&
          t.event.direction === c.event.direction &&
          Math.abs(t.second - c.second) <= POSSIBLE_SECONDS,
      ).length;
  const pairs = new Map([...matched].map(([c, t]) => [c.event.id, t.event.id]));
  pairs.set("possible", String(possible));
  return pairs;
}

function ourPairs(list: readonly CellularPerson[]): Map<string, string> {
  const pairs = new Map<string, string>();
  let possible = 0;
  for (const person of pairTollRecords(list))
    for (const event of person.events) {
      if (event.other_from) pairs.set(event.id, event.other_from.id);
      possible += event.possible_others?.length ?? 0;
    }
  pairs.set("possible", String(possible));
  return pairs;
}

const full = people(RECORDS);
const subset = people(SUBSET);
const ours = ourPairs(subset);
const reference = naivePairs(subset);
const signature = (pairs: Map<string, string>) =>
  [...pairs]
    .map((p) => p.join(">"))
    .sort()
    .join("|");
if (ours.size < 10 || signature(ours) !== signature(reference)) throw new Error("the two pairings found different matches");
console.log(
  `${SUBSET.toLocaleString("en-US")} records: ${ours.size - 1} matches and ${ours.get("possible")} possible matches either way; ` +
    `${ourPairs(full).size - 1} matches over ${RECORDS.toLocaleString("en-US")}; peak memory ${Math.round(process.resourceUsage().maxRSS / 1024)} MB`,
);

describe("toll-record pairing", () => {
  bench(`pairTollRecords over ${RECORDS.toLocaleString("en-US")} records of four people`, () => {
    pairTollRecords(full);
  });

  bench(`naive all-pairs pairing of ${SUBSET.toLocaleString("en-US")} of them`, () => {
    naivePairs(subset);
  });
});
