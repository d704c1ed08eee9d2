// The section counts of a date range changed ten times over a case of 50
// phone-extraction profiles with 5 stores each (messages, e-mails, media, IP
// log, one record store), each profile asked for by three views (the
// sidebar's index, its page and a second open page), in Debian's Chromium,
// against issuing the same count commands once each with no cache in front:
//   node bench/profile_counts/range_counts.mjs [profiles] [ranges]
// (after npm ci in frontend/). The commands are answered by a stand-in shell
// in the page, so the times are the front end's own. Checks that every store
// is counted once per range, and prints both times and the ratio.
import { bundleForPage } from "../../tests/e2e/pageBundle.mjs";
import { withBundlePage } from "../page_bench.mjs";

const profiles = Number(process.argv[2] ?? 50);
const ranges = Number(process.argv[3] ?? 10);
const script = bundleForPage(
  {
    "countProfileInRange, rangeCountCache": "model/rangeCounts.ts",
    installMockShell: "shell/mock.ts",
    invokeJson: "shell/commands.ts",
    profileOf: "test-fixtures/profile.ts",
  },
  `
const shell = installMockShell();
const answer = (body: unknown) => JSON.stringify(body);
shell.handle("count_message_store_in_range", () => answer({ ok: true, total: 3, apps: [{ label: "SMS", count: 3 }], categories: [] }));
shell.handle("read_email_store_page", () => answer({ ok: true, total: 2, records: [] }));
shell.handle("read_media_store_page", () => answer({ ok: true, total: 4, items: [] }));
shell.handle("read_ip_log_store_page", () => answer({ ok: true, total: 5, logs: [] }));
shell.handle("count_record_stores_in_range", (args) =>
  answer((args.paths as string[]).map((path) => ({ path, in_range: 1, total: 9, undated: 0 }))),
);

function caseOf(count: number) {
  return Array.from({ length: count }, (_, i) =>
    profileOf({
      provider: "mobile_device",
      id: "phone-" + i,
      emailEvidenceStore: { path: "/case/" + i + "/email.sqlite", count: 20, format: "sqlite", schemaVersion: 1, previewCount: 0, googleAccountIds: [] },
      raw: {
        communication_message_store: { path: "/case/" + i + "/messages.sqlite", count: 30 },
        media_store: { path: "/case/" + i + "/media.sqlite", count: 40 },
        ip_log_store: { path: "/case/" + i + "/ip.sqlite", count: 50 },
        ufdr_notes_store: { field: "ufdr_notes", path: "/case/" + i + "/notes.sqlite", count: 60 },
      },
    }),
  );
}

const rangeOf = (n: number) => ({ from: "2024-" + String((n % 12) + 1).padStart(2, "0") + "-01T00:00:00", to: "" });
// Views re-read their counts when the cache tells them it changed.
const cacheChanged = () =>
  new Promise<void>((resolve) => {
    const stop = rangeCountCache.subscribe(() => {
      stop();
      resolve();
    });
  });

(globalThis as any).__rangeCountBench = async (count: number, rounds: number) => {
  const all = caseOf(count);

  // With the cache: every view asks, and the page waits until nothing is pending.
  const start = performance.now();
  for (let r = 0; r < rounds; r += 1) {
    const range = rangeOf(r);
    for (let view = 0; view < 3; view += 1) for (const profile of all) countProfileInRange(profile, range);
    while (all.some((profile) => countProfileInRange(profile, range).pending)) await cacheChanged();
  }
  const cached = performance.now() - start;
  const calls = shell.calls.filter((call) => call.command !== "append_frontend_diagnostic");
  const perStore = new Map<string, number>();
  for (const call of calls) {
    const paths = (call.args.paths as string[] | undefined) ?? [call.args.path as string];
    for (const path of paths) {
      const key = path + "|" + JSON.stringify([call.args.fromDate, call.args.toDate]);
      perStore.set(key, (perStore.get(key) ?? 0) + 1);
    }
  }
  const once = perStore.size === count * 5 * rounds && [...perStore.values()].every((n) => n === 1);

  // The same commands, once each, straight to the shell.
  const plain = performance.now();
  await Promise.all(calls.map((call) => invokeJson(call.command, call.args)));
  const direct = performance.now() - plain;
  return { cached, direct, commands: calls.length, once, cacheSize: rangeCountCache.size };
};
`,
);

await withBundlePage(script, async (page) => {
  const result = await page.evaluate(([count, rounds]) => globalThis.__rangeCountBench(count, rounds), [profiles, ranges]);
  if (!result.once) throw new Error(`a store was counted more than once in a range (${result.commands} commands)`);
  console.log(`${ranges} ranges over ${profiles} profiles with 5 stores, 3 views each: ${result.commands} count commands, each store once per range`);
  console.log(`with the shared cache ${result.cached.toFixed(1)} ms; the same commands issued once each without it ${result.direct.toFixed(1)} ms`);
  console.log(`ratio cached / direct: ${(result.cached / result.direct).toFixed(2)}`);
});
