// @vitest-environment jsdom
// Partial-plate matching over 100,000 plate reads against JavaScript regular
// expressions built for the same query, which find the same ranks: the plate
// search should keep up with the obvious way to write it.

import { bench, describe } from "vitest";
import { partialPlateMatcher, plateForm } from "../profiles/sections/plateReads";

const COUNT = 100_000;
const LETTERS = "ABCDEFGHJKLMNPRSTUVWXYZ";
const plates = Array.from({ length: COUNT }, (_, i) => {
  let x = (i * 2_654_435_761) >>> 0;
  let plate = "";
  for (let k = 0; k < 7; k++) {
    plate += k % 2 === 0 ? LETTERS[x % LETTERS.length] : String(x % 10);
    x = Math.floor(x / 7) + k * 131;
  }
  if (i % 50 === 0) plate = `J${i % 9}F${i % 7}N${i % 5}`;
  if (i % 97 === 0) plate = `AJFN${i % 10}`;
  return i % 3 === 0 ? `${plate.slice(0, 3)} ${plate.slice(3)}` : plate;
});

const QUERY = "JFN";

/** The same ranks through regular expressions: contains, digits between, and one missing or replaced. */
function regexRanks(query: string): (plate: string) => number {
  const q = plateForm(query);
  const chars = [...q];
  const between = (list: readonly string[]) => new RegExp(list.join("\\d*"));
  const contains = new RegExp(q);
  const ordered = between(chars);
  const third = chars.flatMap((_, k) => [between(chars.filter((_, i) => i !== k)), between(chars.map((c, i) => (i === k ? "[A-Z0-9]" : c)))]);
  return (raw) => {
    const plate = plateForm(raw);
    if (contains.test(plate)) return 1;
    if (ordered.test(plate)) return 2;
    return third.some((r) => r.test(plate)) ? 3 : 0;
  };
}

// Both ways must agree on every plate before either is timed.
const ours = partialPlateMatcher(QUERY);
const theirs = regexRanks(QUERY);
for (const plate of plates) {
  const a = ours(plate)?.rank ?? 0;
  const b = theirs(plate);
  if (a !== b) throw new Error(`${plate}: ranked ${a} here and ${b} by the regular expressions`);
}

describe(`partial plate "${QUERY}" over ${COUNT.toLocaleString("en-US")} reads`, () => {
  bench("partialPlateMatcher", () => {
    const match = partialPlateMatcher(QUERY);
    let found = 0;
    for (const plate of plates) if (match(plate)) found++;
    if (found === 0) throw new Error("no plate matched");
  });

  bench("regular expressions built for the query", () => {
    const rank = regexRanks(QUERY);
    let found = 0;
    for (const plate of plates) if (rank(plate)) found++;
    if (found === 0) throw new Error("no plate matched");
  });
});
