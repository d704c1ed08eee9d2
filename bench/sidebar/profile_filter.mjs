// The case sidebar's filter per keystroke over 500 profiles of about 1 MB of
// raw data each, in Debian's Chromium, against scanning a precomputed
// lower-cased array of the same search texts with includes:
//   node bench/sidebar/profile_filter.mjs [profiles] [kilobytes]
// (after npm ci in frontend/). The first keystroke builds every profile's
// search text; the later ones reuse them. Prints both times and the ratios.
import { bundleForPage } from "../../tests/e2e/pageBundle.mjs";
import { withBundlePage } from "../page_bench.mjs";

const profiles = Number(process.argv[2] ?? 500);
const kilobytes = Number(process.argv[3] ?? 1024);
const script = bundleForPage(
  {
    listedGroups: "app/sidebar/filters.ts",
    profileSearchText: "model/profile/profileList.ts",
    profileOf: "test-fixtures/profile.ts",
  },
  `
function seeded(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const WORDS = "the meet call photo zebra crossing tonight money send address phone later ok yes no where when why car house park street".split(" ");

/** A profile whose raw data is about \`bytes\` of messages, as a large Meta return gives. */
function largeProfile(index: number, bytes: number, next: () => number) {
  const messages: Record<string, unknown>[] = [];
  let size = 0;
  while (size < bytes) {
    const body = Array.from({ length: 400 }, () => WORDS[Math.floor(next() * WORDS.length)]).join(" ");
    const message = {
      id: "m" + index + "-" + messages.length,
      author: "user" + index + " (Instagram: " + (17841400000000000 + index) + ")",
      sent: "2023-03-0" + (1 + (messages.length % 9)) + " 10:00:00 UTC",
      body,
      thread_id: "t" + (messages.length % 40),
      category: "Unified Messages",
    };
    size += JSON.stringify(message).length;
    messages.push(message);
  }
  return profileOf({
    provider: "meta",
    id: String(17841400000000000 + index),
    displayName: "user" + index,
    raw: { meta_account_facts: { username: "user" + index }, meta_communications: messages, phones: ["+1 555 010 " + String(index).padStart(4, "0")] },
  });
}

function median(list: number[]) {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

(globalThis as any).__filterBench = (count: number, kilobytes: number) => {
  const next = seeded(11);
  const list = Array.from({ length: count }, (_, i) => largeProfile(i, kilobytes * 1024, next));
  const caseFile = { providers: [{ key: "meta", displayName: "META", icon: "M", profiles: list }] };
  const rawBytes = list.reduce((sum, p) => sum + JSON.stringify(p.raw).length, 0);
  const typed = "user12";
  const keystrokes = Array.from({ length: typed.length }, (_, i) => typed.slice(0, i + 1));

  // The browser's clock is coarse: a later keystroke is timed over ROUNDS runs.
  const ROUNDS = 50;
  const ours: number[] = [];
  let shown = 0;
  keystrokes.forEach((search, i) => {
    const rounds = i === 0 ? 1 : ROUNDS;
    const start = performance.now();
    for (let r = 0; r < rounds; r++) shown = listedGroups(caseFile as any, { search }).reduce((n, g) => n + g.profiles.length, 0);
    ours.push((performance.now() - start) / rounds);
  });

  // The reference: the same texts, lower-cased beforehand, scanned per keystroke.
  const texts = list.map((p) => profileSearchText(p));
  // And what making such an array costs in the plainest way: each profile's JSON text, lower-cased.
  const buildStart = performance.now();
  const plain = list.map((p) => JSON.stringify(p).toLowerCase());
  const plainBuild = performance.now() - buildStart;
  if (plain.length !== texts.length) throw new Error("lost a profile");
  const theirs: number[] = [];
  let found = 0;
  keystrokes.forEach((search, i) => {
    const rounds = i === 0 ? 1 : ROUNDS;
    const start = performance.now();
    for (let r = 0; r < rounds; r++) {
      const query = search.toLowerCase();
      found = texts.filter((text) => text.includes(query)).length;
    }
    theirs.push((performance.now() - start) / rounds);
  });
  const phoneStart = performance.now();
  listedGroups(caseFile as any, { search: "(555) 010-0012" });
  const phone = performance.now() - phoneStart;
  return { rawBytes, plainBuild, first: ours[0], later: median(ours.slice(1)), scanFirst: theirs[0], scanLater: median(theirs.slice(1)), shown, found, phone };
};
`,
);

await withBundlePage(script, async (page) => {
  const r = await page.evaluate(([n, kb]) => globalThis.__filterBench(n, kb), [profiles, kilobytes]);
  if (r.shown !== r.found) throw new Error(`the filter listed ${r.shown} profiles, the scan found ${r.found}`);
  console.log(`${profiles} profiles, ${(r.rawBytes / 1e6).toFixed(0)} MB of raw data in all; ${r.shown} listed for the last keystroke`);
  console.log(`first keystroke (search texts built): Zarvo ${r.first.toFixed(1)} ms, precomputed scan ${r.scanFirst.toFixed(1)} ms, ratio ${(r.first / r.scanFirst).toFixed(1)}`);
  console.log(`first keystroke against building the plain JSON texts and scanning them: ratio ${(r.first / (r.plainBuild + r.scanFirst)).toFixed(2)} (${(r.plainBuild + r.scanFirst).toFixed(1)} ms)`);
  console.log(`later keystrokes (median): Zarvo ${r.later.toFixed(3)} ms, precomputed scan ${r.scanLater.toFixed(3)} ms, ratio ${(r.later / r.scanLater).toFixed(2)}`);
  console.log(`a ten-digit phone keystroke: Zarvo ${r.phone.toFixed(1)} ms`);
}, { heapMb: 6144 });
