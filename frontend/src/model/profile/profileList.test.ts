// @vitest-environment node
import { profileOf } from "../../test-fixtures/profile";
import { listName, metaNaming, profileSearchText, sortProfiles } from "./profileList";
import type { RawData } from "../types";

describe("Meta naming", () => {
  const meta = (raw: RawData, displayName = "shown") => profileOf({ provider: "meta", id: "100", displayName, raw });

  test.each([
    ["vanity name first", { meta_account_facts: { vanity_name: "jo.s", username: "other" } }, "jo.s", false, false],
    ["own username", { meta_account_facts: { vanity_name: "N/A", username: "jo_s" } }, "jo_s", false, false],
    ["history when the facts have none", { meta_account_facts: {}, meta_usernames: ["unknown", "old_jo"] }, "old_jo", false, true],
    ["a numeric username gives way to a named one", { meta_account_facts: { username: "1234" }, meta_usernames: ["1234", "jo_s"] }, "jo_s", false, true],
    ["then to the referenced name", { meta_account_facts: { username: "1234", referenced_name: "jo.ref" }, meta_usernames: ["1234"] }, "jo.ref", true, false],
    ["else the numeric username stays", { meta_account_facts: { username: "1234" } }, "1234", false, false],
  ])("%s", (_, raw, username, fromReferenced, fromHistory) => {
    expect(metaNaming(meta(raw))).toMatchObject({
      username,
      usernameFromReferencedName: fromReferenced,
      usernameFromHistory: fromHistory,
    });
  });

  test("a referenced name equal to the facts' own username is not flagged", () => {
    const naming = metaNaming(meta({ meta_account_facts: { username: "1234", referenced_name: "1234" } }));
    expect(naming.usernameFromReferencedName).toBe(false);
  });

  test("name and biography fall back in order", () => {
    expect(metaNaming(meta({ meta_account_facts: { full_name: "Jo Smith", biography: "hi", bio: "x" } }))).toMatchObject({
      name: "Jo Smith",
      biography: "hi",
    });
    expect(metaNaming(meta({ meta_account_facts: { full_name: "none" }, names: ["No Responsive Records", "Jo S"] })).name).toBe("Jo S");
    expect(metaNaming(meta({}, "Display")).name).toBe("Display");
  });
});

describe("list names and ordering", () => {
  test("Meta profiles are listed by username, others by display name, then identifier", () => {
    expect(listName(profileOf({ provider: "meta", displayName: "Jo", raw: { meta_account_facts: { username: "jo_s" } } }))).toBe("jo_s");
    expect(listName(profileOf({ displayName: " Jo ", primaryIdentifier: "jo@x.com" }))).toBe("Jo");
    expect(listName(profileOf({ primaryIdentifier: "jo@x.com" }))).toBe("jo@x.com");
    expect(listName(profileOf({}))).toBe("Unknown");
  });

  test("digit runs compare by value, case and accents do not decide, ties go to the id", () => {
    const profiles = [
      profileOf({ id: "5", displayName: "user10" }),
      profileOf({ id: "4", displayName: "Bob" }),
      profileOf({ id: "3", displayName: "user2" }),
      profileOf({ id: "2", displayName: "alice" }),
      profileOf({ id: "b", displayName: "Émile" }),
      profileOf({ id: "a", displayName: "emile" }),
      profileOf({ id: "a", displayName: "emile", profileIdLabel: "Account" }),
    ];
    expect(sortProfiles(profiles).map((p) => `${p.displayName}/${p.id}/${p.profileIdLabel}`)).toEqual([
      "alice/2/GAIA ID",
      "Bob/4/GAIA ID",
      "emile/a/Account",
      "emile/a/GAIA ID",
      "Émile/b/GAIA ID",
      "user2/3/GAIA ID",
      "user10/5/GAIA ID",
    ]);
  });
});

describe("search text", () => {
  test("every text, number and boolean of the profile, lower-cased", () => {
    const shared = { city: "Tulsa" };
    const text = profileSearchText(
      profileOf({
        displayName: "Jo SMITH",
        raw: { nested: { deeper: [{ count: 42, flag: true }] }, home: shared, work: shared },
      }),
    );
    expect(text).toContain("jo smith");
    expect(text).toContain("42 true");
    expect(text.match(/tulsa/g)).toHaveLength(1);
  });

  test("Meta communications add their distinct activity categories", () => {
    const text = profileSearchText(
      profileOf({
        provider: "meta",
        raw: {
          meta_communications: [
            { category: "Messages", thread_source: "inbox" },
            { activity_category: "Messages", activity_section: " " },
          ],
        },
      }),
    );
    expect(text.endsWith("meta activity categories messages inbox")).toBe(true);
  });
});
