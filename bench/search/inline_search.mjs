// The content search of the messages a profile holds in the page, over
// 1,000,000 message texts in Debian's Chromium, against a plain loop of
// toLowerCase().includes over the same texts:
//   node bench/search/inline_search.mjs [messages]
// (after npm ci in frontend/). Prints both times and the ratio, for a word
// that is rare in the texts, one that is common, and the rare one as a whole word.
import { bundleForPage } from "../../tests/e2e/pageBundle.mjs";
import { withBundlePage } from "../page_bench.mjs";

const count = Number(process.argv[2] ?? 1_000_000);
const script = bundleForPage(
  {
    searchInlineRecords: "search/caseSources.ts",
    profileOf: "test-fixtures/profile.ts",
  },
  `
const WORDS = "the meet call photo Zebra crossing tonight money send address phone later ok yes no where when why car house park street Café".split(" ");

(globalThis as any).__searchBench = (count: number) => {
  // Words picked by a fixed stride, so that every run searches the same texts.
  const word = (i: number, j: number) => WORDS[(i * 7919 + j * 104729 + ((i * j) % 13)) % WORDS.length];
  const messages = Array.from({ length: count }, (_, i) => ({
    id: "m" + i,
    thread_id: "t" + (i % 50),
    author: "user" + (i % 17),
    sent: "2024-01-01T10:00:00Z",
    body: Array.from({ length: 12 + (i % 20) }, (_, j) => word(i, j)).join(" ") + (i % 997 === 0 ? " the crossword" : ""),
  }));
  const profile = profileOf({ provider: "meta", id: "1", raw: { meta_communications: messages } });
  const caseFile = { providers: [{ key: "meta", displayName: "META", icon: "M", profiles: [profile] }] } as any;
  const texts = messages.map((m) => m.body);
  const run = (query: string, wholeWord: boolean) => {
    const start = performance.now();
    const reply = searchInlineRecords(caseFile, query, wholeWord);
    const ours = performance.now() - start;
    const plainStart = performance.now();
    const needle = query.toLowerCase();
    let found = 0;
    for (const text of texts) if (text.toLowerCase().includes(needle)) found++;
    const plain = performance.now() - plainStart;
    return { query, wholeWord, ours, plain, total: reply.counts[0]?.total ?? 0, found };
  };
  // A first run of each settles the page's compilation.
  run("zebra", false);
  return [run("crossword", false), run("zebra", false), run("crossword", true)];
};
`,
);

await withBundlePage(script, async (page) => {
  const runs = await page.evaluate((n) => globalThis.__searchBench(n), count);
  console.log(`${count.toLocaleString("en-US")} message texts held in the page`);
  for (const r of runs) {
    if (!r.wholeWord && r.total !== r.found) throw new Error(`the search counted ${r.total} for ${r.query}, the plain loop ${r.found}`);
    const what = `${r.wholeWord ? "whole word " : ""}"${r.query}" (${r.total.toLocaleString("en-US")} matching)`;
    console.log(`${what}: Zarvo ${r.ours.toFixed(0)} ms, toLowerCase().includes loop ${r.plain.toFixed(0)} ms, ratio ${(r.ours / r.plain).toFixed(2)}`);
  }
}, { heapMb: 6144 });
