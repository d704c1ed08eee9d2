// One account parsed twice stays one profile: inside the page the program
// serves, the Meta fixture return is parsed twice through parse_workbook and
// the two cases are combined with the real store merge commands; a held store
// that is gone, or that is not a store at all, is handled as the investigator
// is told; and a folder of two returns attributes each profile to its own.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { bundleForPage, keepFailureArtefacts, openTestProbe, startBrowser, startZarvo } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.join(here, "../..");
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-merging-"));

function metaReturn(folder) {
  mkdirSync(folder, { recursive: true });
  return execFileSync("/usr/bin/python3", [path.join(root, "tests/fixtures/meta_return.py"), folder], { encoding: "utf8" }).trim();
}

const bundle = () =>
  bundleForPage(
    {
      buildCaseFile: "model/case/buildCase.ts",
      combineProfileStores: "model/case/combineStores.ts",
      combineCaseFiles: "model/case/combineCases.ts",
      attributeReturns: "model/returnAttribution.ts",
    },
    `const page = globalThis as any;
    const probe = () => page.zarvoTestProbe;
    const parse = async (returnPath: string) => buildCaseFile(await probe().invokeJson("parse_workbook", { path: returnPath }));
    const profilesOf = (caseFile: any) => caseFile.providers.flatMap((group: any) => group.profiles);
    async function messagesOf(store: any) {
      const reply = await probe().invokeJson("read_message_store_page", { path: store.path, offset: 0, limit: 1000 });
      return reply.messages.map((message: any) => message.id);
    }
    page.__zarvoMerging = {
      parse,
      profilesOf,
      messagesOf,
      /** Both parses combined; the first case's text before and after, to show it is untouched. */
      async combine(first: any, second: any) {
        const before = JSON.stringify(first);
        try {
          const incoming = await combineProfileStores(first, second);
          const combined = combineCaseFiles(first, incoming);
          return { combined, untouched: JSON.stringify(first) === before };
        } catch (error: any) {
          return { error: error.message, untouched: JSON.stringify(first) === before };
        }
      },
      attribute: async (returnPath: string) => profilesOf(attributeReturns(await parse(returnPath), returnPath)).map((p: any) => [p.id, p.sourceReturns]),
    };`,
  );

let zarvo;
let browser;
keepFailureArtefacts(() => ({ zarvo, browser }));
let page;
before(async () => {
  const script = bundle();
  zarvo = await startZarvo();
  browser = await startBrowser();
  page = browser.page;
  await openTestProbe(page, zarvo, script);
});
after(async () => {
  await browser?.stop();
  await zarvo?.stop();
  rmSync(work, { recursive: true, force: true });
});

const ACCOUNT = "17841400000000001";

describe("the Meta return parsed twice", () => {
  test("one profile whose stores are merged on disk, each message once and no phone twice", async () => {
    const returnPath = metaReturn(path.join(work, "twice"));
    const outcome = await page.evaluate(
      async ({ returnPath, id }) => {
        const m = globalThis.__zarvoMerging;
        const first = await m.parse(returnPath);
        const second = await m.parse(returnPath);
        const { combined, untouched, error } = await m.combine(first, second);
        if (error) return { error };
        const held = m.profilesOf(first).find((p) => p.id === id);
        const read = m.profilesOf(second).find((p) => p.id === id);
        const joined = m.profilesOf(combined).filter((p) => p.id === id);
        const stores = ["meta_message_store", "media_store", "ip_log_store", "meta_relationships_store", "activity_aggregates_store"];
        return {
          untouched,
          profiles: joined.length,
          paths: stores.map((key) => [key, [held.raw[key].path, read.raw[key].path, joined[0].raw[key].path]]),
          counts: stores.map((key) => [key, held.raw[key].count, joined[0].raw[key].count]),
          heldMessages: await m.messagesOf(held.raw.meta_message_store),
          joinedMessages: await m.messagesOf(joined[0].raw.meta_message_store),
          phones: joined[0].contact.phoneNumbers,
          heldPhones: held.contact.phoneNumbers,
          rawPhones: joined[0].raw.phones,
          heldRawPhones: held.raw.phones,
          warnings: combined.warnings,
        };
      },
      { returnPath, id: ACCOUNT },
    );
    assert.equal(outcome.error, undefined);
    assert.equal(outcome.untouched, true);
    assert.equal(outcome.profiles, 1);
    for (const [key, [held, read, joined]] of outcome.paths) {
      assert.notEqual(held, read, `${key}: each parse writes its own store`);
      assert.ok(joined !== held && joined !== read, `${key}: the joined profile holds the merged store (${joined})`);
    }
    for (const [key, held, joined] of outcome.counts) assert.equal(joined, held, `${key}: the merged store counts each row once`);
    assert.ok(outcome.heldMessages.length > 0);
    assert.deepEqual([...outcome.joinedMessages].sort(), [...outcome.heldMessages].sort());
    assert.equal(new Set(outcome.joinedMessages).size, outcome.joinedMessages.length);
    assert.deepEqual(outcome.phones, outcome.heldPhones);
    assert.deepEqual(outcome.rawPhones, outcome.heldRawPhones);
    assert.deepEqual(outcome.warnings.filter((w) => /could no longer be found|could not be combined/.test(w)), []);
  });

  test("with the held message store deleted, the new store is kept with the warning", async () => {
    const returnPath = metaReturn(path.join(work, "deleted"));
    const outcome = await page.evaluate(
      async ({ returnPath, id }) => {
        const m = globalThis.__zarvoMerging;
        const first = await m.parse(returnPath);
        const second = await m.parse(returnPath);
        return { first, second, held: m.profilesOf(first).find((p) => p.id === id).raw.meta_message_store.path };
      },
      { returnPath, id: ACCOUNT },
    );
    rmSync(outcome.held);
    const combined = await page.evaluate(
      async ({ first, second, id }) => {
        const m = globalThis.__zarvoMerging;
        const { combined } = await m.combine(first, second);
        return {
          path: m.profilesOf(combined).find((p) => p.id === id).raw.meta_message_store.path,
          read: m.profilesOf(second).find((p) => p.id === id).raw.meta_message_store.path,
          warnings: combined.warnings,
        };
      },
      { first: outcome.first, second: outcome.second, id: ACCOUNT },
    );
    assert.equal(combined.path, combined.read);
    const warning = combined.warnings.find((w) => w.startsWith("The meta message previously held for "));
    assert.match(
      warning ?? "",
      /^The meta message previously held for .+ could no longer be found, so the newly loaded return's meta message replaced it\. Anything only the earlier copy held is not included\.$/,
    );
  });

  test("a held store that is not SQLite stops the combination and leaves the case unchanged", async () => {
    const returnPath = metaReturn(path.join(work, "broken"));
    const parsed = await page.evaluate(
      async ({ returnPath, id }) => {
        const m = globalThis.__zarvoMerging;
        const first = await m.parse(returnPath);
        const second = await m.parse(returnPath);
        return { first, second, held: m.profilesOf(first).find((p) => p.id === id).raw.meta_message_store.path };
      },
      { returnPath, id: ACCOUNT },
    );
    // Large enough that the presence check takes it for a store.
    writeFileSync(parsed.held, Buffer.alloc(100 * 1024, "not a database "));
    const outcome = await page.evaluate(({ first, second }) => globalThis.__zarvoMerging.combine(first, second), parsed);
    assert.equal(outcome.untouched, true);
    assert.match(outcome.error ?? "", /^The new data could not be combined with the meta message store already held\. Nothing was changed\. \S/);
  });
});

describe("return attribution", () => {
  /** The Instagram and the Facebook account of the fixture, each a return of its own in the folder. */
  function twoReturns(folder) {
    execFileSync("/usr/bin/python3", ["-c", `
import sys, pathlib
sys.path.insert(0, ${JSON.stringify(path.join(root, "tests/fixtures"))})
from meta_return import final_records, second_account_records, zip_bytes
folder = pathlib.Path(sys.argv[1])
for name, members in (("instagram-return", {"Instagram/records.html": final_records()}), ("facebook-return", {"Facebook/records.html": second_account_records()})):
    (folder / name).mkdir(parents=True)
    (folder / name / "return.zip").write_bytes(zip_bytes(members))
`, folder]);
    return folder;
  }

  test("a folder of two returns gives each profile its own; a folder of one stays the return", async () => {
    const two = twoReturns(path.join(work, "two"));
    const one = path.join(work, "one");
    metaReturn(one);
    const [fromTwo, fromOne] = await page.evaluate(
      async ({ two, one }) => [await globalThis.__zarvoMerging.attribute(two), await globalThis.__zarvoMerging.attribute(one)],
      { two, one },
    );
    assert.deepEqual(new Map(fromTwo), new Map([
      [ACCOUNT, [path.join(two, "instagram-return")]],
      ["100000000000042", [path.join(two, "facebook-return")]],
    ]));
    assert.ok(fromOne.length >= 2);
    for (const [, returns] of fromOne) assert.deepEqual(returns, [one]);
  });
});
