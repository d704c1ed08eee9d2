// @vitest-environment node
import { startCaseTemplate } from "../../model/caseFile";
import type { CaseFile, Profile } from "../../model/types";
import { profileOf } from "../../test-fixtures/profile";
import { fallbackView, removedNotice, withoutProfile } from "./removeProfile";

function caseOf(profiles: Profile[], sourcePaths: string[] = []): CaseFile {
  const template = startCaseTemplate();
  return {
    ...template,
    sourcePaths,
    providers: template.providers.map((group) => ({ ...group, profiles: profiles.filter((p) => p.provider === group.key) })),
  };
}

const billing = { profileId: "b", accountNumber: "", last4: "", billingName: "", dateAdded: "" } as unknown as Profile["billingProfiles"][number];
const voice = { googleAccountId: "g", voiceNumber: "+15550100001" } as unknown as Profile["googleVoice"][number];

describe("removing a profile", () => {
  test("the case loses the profile and the returns only it came from, paths compared as paths", () => {
    const gone = profileOf({ provider: "meta", id: "1" });
    const kept = profileOf({ provider: "meta", id: "2" });
    const next = withoutProfile(caseOf([gone, kept], ["C:/cases/a.zip", "/cases/b.zip"]), "meta", gone, ["c:\\cases\\A.zip\\"]);
    expect(next.providers.find((g) => g.key === "meta")!.profiles.map((p) => p.id)).toEqual(["2"]);
    expect(next.sourcePaths).toEqual(["/cases/b.zip"]);
  });

  test.each<[string, Profile[], string | null]>([
    ["the first with billing records", [profileOf({ provider: "apple", id: "a" }), profileOf({ provider: "meta", id: "m", billingProfiles: [billing] })], "m"],
    ["else the first with Google Voice lines", [profileOf({ provider: "apple", id: "a" }), profileOf({ provider: "google", id: "g", googleVoice: [voice] })], "g"],
    ["else the first profile", [profileOf({ provider: "meta", id: "m" }), profileOf({ provider: "apple", id: "a" })], "a"],
    ["else the dashboard", [], null],
  ])("the work area falls back to %s", (_, profiles, id) => {
    const view = fallbackView(caseOf(profiles));
    expect(view.type === "profile" ? view.profile.id : null).toBe(id);
  });

  test.each([
    [0, "Jo was removed from the current case."],
    [1, "Jo was removed from the current case. The return it came from was taken off the case too: no other profile came from it."],
    [3, "Jo was removed from the current case. The 3 returns it came from were taken off the case too: no other profile came from them."],
  ])("with %i returns taken off the notice says so", (returns, message) => expect(removedNotice("Jo", returns)).toEqual({ title: "Profile Removed", message }));
});
