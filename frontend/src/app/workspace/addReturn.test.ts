// @vitest-environment node
import { buildCaseFile } from "../../model/case/buildCase";
import { profileKey, startCaseTemplate } from "../../model/caseFile";
import type { CaseFile } from "../../model/types";
import { installMockShell, type MockShell } from "../../shell/mock";
import meta from "../../test-fixtures/parse-results/meta.json";
import { addParsedReturn, NOTHING_PARSED } from "./addReturn";
import { withoutProfile } from "./removeProfile";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
});

const keysOf = (caseFile: CaseFile) => caseFile.providers.flatMap((g) => g.profiles.map(profileKey));
const result = structuredClone(meta) as Record<string, unknown>;

/** The same return parsed again: its message store is a file of the new parse run. */
function parsedAgain(keep: (profile: Record<string, unknown>) => boolean = () => true) {
  const again = structuredClone(meta) as { profiles: Array<Record<string, unknown>> };
  again.profiles = again.profiles
    .filter(keep)
    .map((profile) => (profile.meta_message_store ? { ...profile, meta_message_store: { ...(profile.meta_message_store as object), path: "/runs/2/messages.sqlite" } } : profile));
  return again;
}

describe("a parsed return joining the case", () => {
  test("the first return: its profiles, its path among the source paths and its parse recorded", async () => {
    const empty = startCaseTemplate();
    const added = await addParsedReturn(() => empty, result, "/cases/meta.zip", "0.2.1", 12);
    if (!added.ok) throw new Error(added.error);
    expect(keysOf(added.caseFile)).toEqual(keysOf(buildCaseFile(result)!));
    expect([...added.newKeys]).toEqual(keysOf(added.caseFile));
    expect(added.caseFile.sourcePaths).toEqual(["/cases/meta.zip"]);
    expect(added.caseFile.returnParses).toMatchObject([{ path: "/cases/meta.zip", version: "0.2.1" }]);
    expect(added.caseFile.dashboardSummary.processingTimeSeconds).toBe(12);
    expect(added.caseFile.providers.flatMap((g) => g.profiles).every((p) => p.sourceReturns?.[0] === "/cases/meta.zip")).toBe(true);
  });

  test("a profile taken out while the stores were merged stays out, and the others are joined as they are now", async () => {
    const first = await addParsedReturn(startCaseTemplate, result, "/cases/meta.zip", "0.2.1", 1);
    if (!first.ok) throw new Error(first.error);
    let live = first.caseFile;
    const [dropped] = live.providers.find((g) => g.key === "meta")!.profiles.filter((p) => p.id === "100000000000042");
    // The merges are the wait: the profile goes meanwhile.
    shell.handle("merge_message_stores", ({ existingPath }) => {
      live = withoutProfile(first.caseFile, "meta", dropped, []);
      return JSON.stringify({ path: existingPath, count: 1 });
    });
    for (const command of ["merge_media_stores", "merge_ip_log_stores", "merge_record_stores", "merge_email_stores"])
      shell.handle(command, ({ existingPath }) => JSON.stringify({ path: existingPath, count: 1 }));
    shell.handle("store_present", () => true);
    const other = parsedAgain((p) => p.profile_id !== "100000000000042");
    const again = await addParsedReturn(() => live, other, "/cases/second.zip", "0.2.1", 1);
    if (!again.ok) throw new Error(again.error);
    expect(keysOf(again.caseFile)).not.toContain("meta:100000000000042");
    expect(keysOf(again.caseFile)).toContain("meta:17841400000000001");
    expect(again.caseFile.sourcePaths).toEqual(["/cases/meta.zip", "/cases/second.zip"]);
    expect(again.newKeys.size).toBe(0);
  });

  test("a failed store merge leaves the case as it was and says why", async () => {
    const first = await addParsedReturn(startCaseTemplate, result, "/cases/meta.zip", "0.2.1", 1);
    if (!first.ok) throw new Error(first.error);
    for (const command of ["merge_message_stores", "merge_media_stores", "merge_ip_log_stores", "merge_record_stores", "merge_email_stores"])
      shell.handle(command, () => {
        throw "No space left on device";
      });
    shell.handle("store_present", () => true);
    const before = JSON.stringify(first.caseFile);
    const again = await addParsedReturn(() => first.caseFile, parsedAgain(), "/cases/meta.zip", "0.2.1", 1);
    expect(again.ok).toBe(false);
    expect(again.ok === false && again.error).toContain("No space left on device");
    expect(JSON.stringify(first.caseFile)).toBe(before);
  });

  test.each([
    [{ ok: false, error: "The return could not be found." }, "The return could not be found."],
    [{ ok: false, error: "  " }, NOTHING_PARSED],
    [{ ok: true, profiles: [{ provider: "nobody knows" }] }, NOTHING_PARSED],
  ])("%j is reported as %j", async (parsed, error) => {
    expect(await addParsedReturn(startCaseTemplate, parsed, "/r.zip", "1", 0)).toEqual({ ok: false, error });
  });
});
