// @vitest-environment node
import { beforeEach, describe, expect, test } from "vitest";
import { installMockShell, type MockShell } from "../../shell/mock";
import { profileOf } from "../../test-fixtures/profile";
import { blankWorkspace } from "../caseFile";
import { combineProfileStores } from "./combineStores";
import type { CaseFile, EmailEvidenceStore, Profile } from "../types";

let shell: MockShell;
let missing: Set<string>;

beforeEach(() => {
  shell = installMockShell();
  missing = new Set();
  shell.handle("store_present", ({ path }) => !missing.has(path as string));
  for (const command of ["merge_message_stores", "merge_media_stores", "merge_ip_log_stores", "merge_record_stores", "merge_email_stores"]) {
    shell.handle(command, ({ existingPath, incomingPath }) =>
      JSON.stringify({
        path: `${incomingPath}+${existingPath}`,
        count: 7,
        unique_ips: command === "merge_ip_log_stores" ? 3 : undefined,
        top_domains: [{ domain: "x.com", count: 2 }],
      }),
    );
  }
});

function caseOf(...profiles: Profile[]): CaseFile {
  return { ...blankWorkspace(), providers: [{ key: "meta", displayName: "Meta", icon: "", profiles }] };
}

const account = (raw: Record<string, unknown>, extra: Parameters<typeof profileOf>[0] = {}) =>
  profileOf({ id: "42", provider: "meta", providerLabel: "Instagram", displayName: "Alice", raw, ...extra });

const emailStore = (path: string, ids: string[]): EmailEvidenceStore => ({
  path,
  count: 1,
  format: "sqlite",
  schemaVersion: 1,
  previewCount: 0,
  googleAccountIds: ids,
  topDomains: [],
});

describe("combineProfileStores", () => {
  test("each store kind goes to its merge command; the incoming profile holds the merged stores", async () => {
    const existing = caseOf(
      account(
        {
          meta_message_store: { path: "/old/m.sqlite", count: 2 },
          ip_log_store: { path: "/old/ip.sqlite", count: 1 },
          apple_photos_store: { path: "/old/p.sqlite", field: "apple_photos", count: 1, extra_rows: [{ a: 1 }] },
          media_store: { path: "/same/media.sqlite", count: 1 },
        },
        { emailEvidenceStore: emailStore("/old/e.sqlite", ["g1"]) },
      ),
    );
    const incoming = caseOf(
      account(
        {
          meta_message_store: { path: "/new/m.sqlite", count: 1, format: "sqlite" },
          ip_log_store: { path: "/new/ip.sqlite", count: 1 },
          apple_photos_store: { path: "/new/p.sqlite", field: "apple_photos", count: 1 },
          media_store: { path: "/SAME/media.sqlite", count: 1 },
        },
        { emailEvidenceStore: emailStore("/new/e.sqlite", ["g2"]) },
      ),
      profileOf({ id: "other", provider: "meta", raw: { meta_message_store: { path: "/new/o.sqlite" } } }),
    );
    const before = structuredClone(incoming);
    const combined = await combineProfileStores(existing, incoming);
    expect(incoming).toEqual(before);
    const [merged, other] = combined.providers[0].profiles;
    expect(merged.raw).toMatchObject({
      meta_message_store: { path: "/new/m.sqlite+/old/m.sqlite", count: 7, format: "sqlite" },
      ip_log_store: { path: "/new/ip.sqlite+/old/ip.sqlite", count: 7, unique_ips: 3 },
      apple_photos_store: { path: "/new/p.sqlite+/old/p.sqlite", count: 8, extra_rows: [{ a: 1 }] },
      media_store: { path: "/SAME/media.sqlite" },
    });
    expect(merged.emailEvidenceStore).toMatchObject({ path: "/new/e.sqlite+/old/e.sqlite", count: 7, topDomains: [{ domain: "x.com", count: 2 }], googleAccountIds: ["g1", "g2"] });
    expect(other).toBe(incoming.providers[0].profiles[1]);
    expect(shell.calls.map((call) => call.command).filter((c) => c.startsWith("merge_"))).toEqual([
      "merge_message_stores",
      "merge_ip_log_stores",
      "merge_record_stores",
      "merge_email_stores",
    ]);
    expect(combined.warnings).toEqual([]);
  });

  test("a held store that is gone: the new store stays, with the warning", async () => {
    missing.add("/old/m.sqlite");
    missing.add("/old/e.sqlite");
    const combined = await combineProfileStores(
      caseOf(account({ meta_message_store: { path: "/old/m.sqlite" } }, { emailEvidenceStore: emailStore("/old/e.sqlite", []) })),
      caseOf(account({ meta_message_store: { path: "/new/m.sqlite", count: 1 } }, { emailEvidenceStore: emailStore("/new/e.sqlite", []) })),
    );
    expect(combined.providers[0].profiles[0].raw.meta_message_store).toEqual({ path: "/new/m.sqlite", count: 1 });
    expect(combined.warnings).toEqual([
      "The meta message previously held for Alice could no longer be found, so the newly loaded return's meta message replaced it. Anything only the earlier copy held is not included.",
      "The email evidence previously held for Alice could no longer be found, so the newly loaded return's email evidence replaced it. Anything only the earlier copy held is not included.",
    ]);
  });

  test("a failed merge stops the combination with its reason", async () => {
    shell.handle("merge_message_stores", () => {
      throw "file is not a database";
    });
    await expect(
      combineProfileStores(caseOf(account({ meta_message_store: { path: "/old/m.sqlite" } })), caseOf(account({ meta_message_store: { path: "/new/m.sqlite" } }))),
    ).rejects.toThrow("The new data could not be combined with the meta message store already held. Nothing was changed. file is not a database");
  });

  test("a failing presence check counts as present", async () => {
    shell.handle("store_present", () => {
      throw "no";
    });
    const combined = await combineProfileStores(caseOf(account({ ip_log_store: { path: "/old/ip.sqlite" } })), caseOf(account({ ip_log_store: { path: "/new/ip.sqlite" } })));
    expect(combined.providers[0].profiles[0].raw.ip_log_store).toMatchObject({ path: "/new/ip.sqlite+/old/ip.sqlite" });
  });

  test.each([
    [
      "held rows join the new store",
      { apple_photos: [{ a: 1 }, { a: 2 }] },
      { apple_photos_store: { path: "/n.sqlite", field: "apple_photos", count: 3 } },
      { path: "/n.sqlite", count: 5, extra_rows: [{ a: 1 }, { a: 2 }] },
      [],
    ],
    [
      "new rows join the held store",
      { apple_photos_store: { path: "/o.sqlite", field: "apple_photos", count: 3 } },
      { apple_photos: [{ a: 1 }] },
      { path: "/o.sqlite", count: 4, extra_rows: [{ a: 1 }] },
      [],
    ],
    [
      "grouped rows cannot join",
      { activity_aggregates: { Logins: [{ a: 1 }], Views: [{ a: 2 }] } },
      { activity_aggregates_store: { path: "/n.sqlite", field: "activity_aggregates", count: 3 } },
      undefined,
      ["Alice: the 2 activity aggregates already held could not be combined with the other return's. Reparse this profile to bring every return's records together."],
    ],
  ])("%s", async (_name, held, incoming, store, warnings) => {
    const combined = await combineProfileStores(caseOf(account(held)), caseOf(account(incoming)));
    const key = Object.keys({ ...held, ...incoming }).find((k) => k.endsWith("_store")) as string;
    if (store) expect(combined.providers[0].profiles[0].raw[key]).toMatchObject(store);
    expect(combined.warnings).toEqual(warnings);
  });

  test("phone records: a held store that is gone is dropped, the others joined with the new one", async () => {
    missing.add("/old/a.sqlite");
    const held = profileOf({
      id: "p",
      provider: "cellebrite",
      displayName: "Phone",
      raw: { ufdr_notes_store: { path: "/old/a.sqlite", field: "ufdr_notes", count: 2, store_count: 1, earlier: [{ path: "/old/b.sqlite", count: 1 }] } },
    });
    const incoming = profileOf({ id: "p", provider: "cellebrite", raw: { ufdr_notes_store: { path: "/new/c.sqlite", field: "ufdr_notes", count: 4 } } });
    const combined = await combineProfileStores(
      { ...blankWorkspace(), providers: [{ key: "mobile_device", displayName: "", icon: "", profiles: [held] }] },
      { ...blankWorkspace(), providers: [{ key: "mobile_device", displayName: "", icon: "", profiles: [incoming] }] },
    );
    expect(combined.providers[0].profiles[0].raw.ufdr_notes_store).toEqual({
      path: "/new/c.sqlite",
      field: "ufdr_notes",
      count: 5,
      store_count: 4,
      earlier: [{ path: "/old/b.sqlite", field: "ufdr_notes", count: 1 }],
    });
    expect(combined.warnings).toEqual([
      "The phone notes previously held for Phone could no longer be found, so the newly loaded return's phone notes replaced it. Anything only the earlier copy held is not included.",
    ]);
  });
});
