// @vitest-environment node
import { describe, expect, test } from "vitest";
import { profileOf } from "../../test-fixtures/profile";
import { blankWorkspace } from "../caseFile";
import { attachLiveLookup, combineCaseFiles, liveLookupFacts } from "./combineCases";
import { deepRecordJoin, mergeProfileIntoCase, messageKeyIntoCase } from "./mergeIntoCase";
import { normaliseCaseFile, normalisedFingerprint, withoutZeroDiscriminator } from "./normaliseCase";
import { profileIdentityKey, sameProfile } from "../profile/profileIdentity";
import type { CaseFile, Profile } from "../types";

function caseOf(groups: Record<string, Profile[]>, extra: Partial<CaseFile> = {}): CaseFile {
  return {
    ...blankWorkspace(undefined, new Date("2024-01-01T00:00:00Z")),
    providers: Object.entries(groups).map(([key, profiles]) => ({ key, displayName: key.toUpperCase(), icon: "", profiles })),
    ...extra,
  };
}

const frozen = <T>(value: T): T => structuredClone(value);

describe("the same account", () => {
  const meta = (id: string, service: string) => profileOf({ id, provider: "meta", providerLabel: `${service.toUpperCase()} ACCOUNT`, raw: { meta_request: { service } } });
  const line = (raw: Record<string, unknown>) => profileOf({ id: String(raw.phone_number ?? raw.imsi), provider: "att", raw });
  const apple = (id: string, dsids: string[]) => profileOf({ id, provider: "apple", raw: { dsids } });

  test.each([
    ["Instagram and Facebook with one numeric id", meta("1234", "Instagram"), meta("1234", "Facebook"), false],
    ["Instagram twice, the id in another case", meta("ABC", "Instagram"), meta("abc", "instagram"), true],
    ["a service told only by the provider label", profileOf({ id: "9", provider: "meta", providerLabel: "Instagram" }), meta("9", "instagram"), true],
    [
      "two AT&T lines, one IMSI, two numbers",
      line({ imsi: "310150123456789", phone_number: "5550100199" }),
      line({ imsis: ["310150123456789"], phone_number: "(555) 010-0200" }),
      false,
    ],
    ["two AT&T lines, one IMSI, one number unknown", line({ imsi: "310150123456789", phone_number: "5550100199" }), line({ imsi: "310150123456789" }), true],
    [
      "a number ignored when the line was identified by IMSI",
      line({ imsi: "310150123456789", phone_number: "5550100199" }),
      line({ imsi: "310150123456789", phone_number: "5550100200", identified_by: "imsi" }),
      true,
    ],
    ["an IMSI of 13 digits counts for nothing", line({ imsi: "3101501234567", phone_number: "1" }), line({ imsi: "3101501234567" }), false],
    ["Apple profiles sharing a DSID", apple("a@x.com", ["12345"]), apple("b@x.com", ["12345", "-1"]), true],
    ["Apple profiles sharing only a DSID starting with -", apple("a@x.com", ["-1"]), apple("b@x.com", ["-1"]), false],
    ["one id under two providers", profileOf({ id: "x", provider: "google" }), profileOf({ id: "x", provider: "apple" }), false],
  ])("%s", (_name, a, b, same) => {
    expect(sameProfile(a, b)).toBe(same);
  });

  test("identity keys tell the Meta service and nothing else", () => {
    expect(profileIdentityKey(meta("ABC", " Instagram "))).toBe("meta:instagram:abc");
    expect(profileIdentityKey(profileOf({ id: "G1", provider: "google", raw: { meta_request: { service: "x" } } }))).toBe("google::g1");
  });
});

describe("record joins and message keys into a case", () => {
  test("the deep join keeps a held value against an empty one and joins objects", () => {
    expect(
      deepRecordJoin({ a: "x", list: [1], obj: { p: 1, q: "keep" }, evidence_sources: ["S1"] }, { a: " ", list: [], obj: { q: null, r: 2 }, b: 3, evidence_sources: ["s1", "S2"] }),
    ).toEqual({ a: "x", list: [1], obj: { p: 1, q: "keep", r: 2 }, b: 3, evidence_sources: ["S1", "S2"] });
  });

  test("a fully told message has no thread in front; a weak one carries its thread id and name", () => {
    const full = { author: "A", sent: "2024-01-01", body: "Hi", participants: ["b", "A"], thread_id: "T1", thread_name: "Chat" };
    expect(messageKeyIntoCase(full)).toBe("message|a|2024-01-01|hi|t1");
    expect(messageKeyIntoCase({ ...full, author: "" })).toBe("t1|chat|message|2024-01-01|hi|t1");
    expect(messageKeyIntoCase({})).toBe("message");
  });
});

describe("mergeProfileIntoCase", () => {
  const held = profileOf({
    id: "42",
    provider: "meta",
    displayName: "42",
    primaryIdentifier: "42",
    firstSeen: "2021-01-01",
    lastSeen: "2021-02-01",
    sourceReturns: ["/cases/r1/"],
    contact: { name: "Alice", names: ["Alice", "Ali"], emails: ["a@x.com"], dateOfBirth: "1990-01-02", phoneNumbers: ["+15550100199"] },
    identifiers: [{ label: "Username", value: "alice", type: "other", source: { provider: "meta", fileName: "old" } }],
    ipAddresses: [
      { ip: "10.0.0.1", dateTime: "2021-01-01T00:00:00Z", count: 1 },
      { ip: "10.0.0.2", dateTime: "2021-03-01T00:00:00Z", count: 1 },
    ],
    devices: [{ id: "d1", model: "old" }],
    raw: {
      meta_communications: [{ author: "Alice", sent: "2021", body: "hi", participants: ["Alice"], id: "m1" }],
      notes: [{ id: "n1", text: "old" }],
      tags: ["a", "b"],
      nested: { keep: 1, over: "old" },
      ufdr_notes: [{ id: 1, title: "x" }],
      live_profile_lookups: [{ fields: { instagramId: "42" }, looked_up_at: "t1", response_sha256: "h" }],
    },
  });
  const incoming = profileOf({
    id: "42",
    provider: "meta",
    displayName: "42",
    primaryIdentifier: "",
    firstSeen: "2020-06-01",
    lastSeen: "unknown",
    sourceReturns: ["\\CASES\\r1", "/cases/r2"],
    contact: { name: "Privacy Settings", names: ["Bob"], emails: ["b@x.com"], dateOfBirth: "unknown" },
    identifiers: [{ label: "username", value: "ALICE", type: "other" }],
    ipAddresses: [{ ip: "10.0.0.3", dateTime: "2022-01-01T00:00:00Z", count: 1 }],
    devices: [{ id: "D1", model: "new" }],
    raw: {
      meta_communications: [{ author: "alice", sent: "2021", body: "HI", participants: ["alice"], id: "m2", extra: "new" }],
      notes: [{ id: "N1", text: "new" }, { id: "n2" }],
      tags: ["b", "c"],
      nested: { over: "new", more: 2 },
      ufdr_notes: [
        { id: 9, title: "x" },
        { id: 10, title: "y" },
      ],
      live_profile_lookups: [{ fields: { instagramId: "42" }, looked_up_at: "t1", response_sha256: "h", extra: 1 }],
    },
  });

  test("facts, contact and lists; neither input is changed", () => {
    const before = [frozen(held), frozen(incoming)];
    const merged = mergeProfileIntoCase(held, incoming);
    expect([held, incoming]).toEqual(before);
    expect(merged).toMatchObject({
      displayName: "Alice",
      primaryIdentifier: "b@x.com",
      firstSeen: "2020-06-01",
      lastSeen: "2021-02-01",
      sourceReturns: ["/cases/r1/", "/cases/r2"],
    });
    expect(merged.contact).toMatchObject({ name: "Alice", names: ["Alice", "Ali", "Bob"], emails: ["a@x.com", "b@x.com"], dateOfBirth: "1990-01-02" });
    expect(merged.identifiers).toEqual([{ label: "username", value: "ALICE", type: "other" }]);
    expect(merged.devices).toEqual([{ id: "D1", model: "new" }]);
    expect(merged.ipAddresses.map((row) => row.ip)).toEqual(["10.0.0.3", "10.0.0.2", "10.0.0.1"]);
  });

  test("raw data is merged deeply with its keyed lists", () => {
    const { raw } = mergeProfileIntoCase(held, incoming);
    expect(raw.meta_communications).toEqual([{ author: "alice", sent: "2021", body: "HI", participants: ["alice"], id: "m2", extra: "new" }]);
    expect(raw.notes).toEqual([{ id: "N1", text: "new" }, { id: "n2" }]);
    expect(raw.tags).toEqual(["a", "b", "c"]);
    expect(raw.nested).toEqual({ keep: 1, over: "new", more: 2 });
    expect(raw.ufdr_notes).toEqual([
      { id: 1, title: "x" },
      { id: 10, title: "y" },
    ]);
    expect(raw.live_profile_lookups).toHaveLength(1);
  });

  test("one side without returns leaves the joined profile without them", () => {
    expect(mergeProfileIntoCase(held, { ...incoming, sourceReturns: undefined }).sourceReturns).toBeUndefined();
  });
});

describe("combineCaseFiles", () => {
  const now = new Date("2025-05-05T00:00:00Z");

  test("one account stays one profile with the held id; a new account is appended; terms and warnings join", () => {
    const existing = caseOf(
      { meta: [profileOf({ id: "ABC", provider: "meta", providerLabel: "Instagram", contact: { emails: ["a@x.com"] } })] },
      { searchTerms: [{ type: "email", value: "A@x.com" }], warnings: ["old"] },
    );
    const incoming = caseOf(
      {
        meta: [
          profileOf({ id: "abc", provider: "meta", providerLabel: "Instagram", contact: { emails: ["b@x.com"] } }),
          profileOf({ id: "XYZ", provider: "meta", providerLabel: "Instagram", contact: { emails: ["b@x.com"] } }),
        ],
        google: [profileOf({ id: "g", provider: "google" })],
      },
      {
        searchTerms: [
          { type: "EMAIL", value: "a@x.com" },
          { type: "phone", value: "1" },
        ],
        warnings: ["OLD", "new"],
      },
    );
    const before = [frozen(existing), frozen(incoming)];
    const combined = combineCaseFiles(existing, incoming, now);
    expect([existing, incoming]).toEqual(before);
    expect(combined.providers.map((g) => [g.key, g.profiles.map((p) => p.id)])).toEqual([
      ["meta", ["ABC", "XYZ"]],
      ["google", ["g"]],
    ]);
    expect(combined.searchTerms).toEqual([
      { type: "EMAIL", value: "a@x.com" },
      { type: "phone", value: "1" },
    ]);
    expect(combined.warnings).toEqual(["old", "new"]);
    expect(combined.updatedAt).toBe(now.toISOString());
    expect(combined.connections.map((c) => [c.id, c.profileRefs.map((r) => r.profileId)])).toEqual([["email:b@x.com", ["ABC", "XYZ"]]]);
  });

  test("the carrier fix names a joined line by its phone label", () => {
    const line = (raw: Record<string, unknown>) => profileOf({ id: "310150123456789", provider: "att", displayName: "IMSI", raw });
    const combined = combineCaseFiles(
      caseOf({ att: [line({ imsi: "310150123456789", identified_by: "imsi" })] }),
      caseOf({ att: [line({ imsi: "310150123456789", phone_label: "(555) 010-0199" })] }),
    );
    expect(combined.providers[0].profiles).toHaveLength(1);
    expect(combined.providers[0].profiles[0]).toMatchObject({ displayName: "(555) 010-0199", primaryIdentifier: "(555) 010-0199", raw: { identified_by: "phone" } });
  });

  test("the same return parsed again doubles no phone record, held in memory or in stores", () => {
    const rows = [
      { id: 1, title: "a" },
      { id: 2, title: "a" },
      { id: 3, title: "b" },
    ];
    const store = { path: "/s/notes.sqlite", field: "ufdr_notes", count: 5 };
    const phone = (ids: number) => profileOf({ id: "p", provider: "cellebrite", raw: { ufdr_notes: rows.map((row) => ({ ...row, id: row.id + ids })), ufdr_notes_store: store } });
    const combined = combineCaseFiles(caseOf({ mobile_device: [phone(0)] }), caseOf({ mobile_device: [phone(10)] }));
    const { raw } = combined.providers[0].profiles[0];
    expect(raw.ufdr_notes).toEqual(rows);
    expect(raw.ufdr_notes_store).toEqual(store);
  });

  describe("Apple profiles a parse could not name", () => {
    const known = (id: string, serial: string) =>
      profileOf({ id, provider: "apple", displayName: id, providerLabel: "APPLE ID", profileIdLabel: "DSID", devices: [{ id: `dev-${id}`, serialNumber: serial }] });
    const unknown = profileOf({ id: "unknown", provider: "apple", displayName: "Unknown", profileIdLabel: "Device", devices: [{ id: "x", serialNumber: "SERIAL1" }] });

    test("fold into the one account whose device they share, keeping its names", () => {
      const combined = combineCaseFiles(caseOf({ apple: [known("111", "serial1")] }), caseOf({ apple: [unknown] }));
      const profiles = combined.providers[0].profiles;
      expect(profiles.map((p) => [p.id, p.displayName, p.profileIdLabel])).toEqual([["111", "111", "DSID"]]);
      expect(profiles[0].devices.map((d) => d.id)).toEqual(["dev-111", "x"]);
    });

    test("stay apart when two accounts share the device", () => {
      const combined = combineCaseFiles(caseOf({ apple: [known("111", "SERIAL1"), known("222", "serial1")] }), caseOf({ apple: [unknown] }));
      expect(combined.providers[0].profiles.map((p) => p.id)).toEqual(["111", "222", "unknown"]);
    });
  });
});

describe("normaliseCaseFile", () => {
  test.each([
    ["name#0", "name"],
    ["name#0000", "name"],
    ["#0", "#0"],
    ["name#1230", "name#1230"],
    ["na#me", "na#me"],
  ])("the Discord name %s reads %s", (name, shown) => {
    expect(withoutZeroDiscriminator(name)).toBe(shown);
  });

  test("Discord names lose their zero discriminators, the current username leads; once per case value", () => {
    const caseFile = caseOf({
      discord: [
        profileOf({
          id: "1",
          provider: "discord",
          displayName: "old",
          contact: { name: "Some#0", names: ["Some#0", "some"], usernames: ["old#0", "#0", "new#00"] },
          raw: { current_username: "new#0", discord_usernames: ["old#0", "new"], discord_username_details: { "Old#0": { a: 1 } } },
        }),
      ],
    });
    const before = frozen(caseFile);
    const normalised = normaliseCaseFile(caseFile);
    expect(caseFile).toEqual(before);
    const profile = normalised.providers[0].profiles[0];
    expect(profile.contact).toMatchObject({ name: "Some", names: ["Some"], usernames: ["new", "old", "#0"] });
    expect(profile.displayName).toBe("new");
    expect(profile.raw).toMatchObject({ discord_usernames: ["new", "old"], discord_username_details: { old: { a: 1 } } });
    expect(normaliseCaseFile(caseFile)).toBe(normalised);
    expect(normaliseCaseFile(normalised)).toBe(normalised);
  });

  test("lists a store backs keep a preview and profile pictures, with the count left out", () => {
    const media = Array.from({ length: 14 }, (_, i) => ({ source_name: i === 12 ? "media/profile_picture_1.jpg" : `m${i}.jpg` }));
    const messages = Array.from({ length: 12 }, (_, i) => ({ id: i }));
    const raw = { media_store: { path: "/s/media.sqlite" }, meta_message_store: { path: "/s/m.sqlite" }, meta_media_index: media, meta_communications: messages };
    const profile = normaliseCaseFile(caseOf({ meta: [profileOf({ id: "1", provider: "meta", raw })] })).providers[0].profiles[0];
    expect((profile.raw.meta_media_index as unknown[]).length).toBe(11);
    expect(profile.raw.meta_media_index_omitted_count).toBe(4);
    expect(profile.raw.meta_communications).toHaveLength(10);
    const storeless = caseOf({ meta: [profileOf({ id: "1", provider: "meta", raw: { meta_communications: messages } })] });
    expect(normaliseCaseFile(storeless).providers).toBe(storeless.providers);
  });

  test("a phone-record descriptor naming one store twice becomes one store", () => {
    const raw = { ufdr_notes_store: { path: "/s/n.sqlite", field: "ufdr_notes", count: 3, store_count: 3, earlier: [{ path: "/S/N.sqlite", count: 3 }] } };
    const profile = normaliseCaseFile(caseOf({ mobile_device: [profileOf({ id: "p", provider: "cellebrite", raw })] })).providers[0].profiles[0];
    expect(profile.raw.ufdr_notes_store).toEqual({ path: "/s/n.sqlite", field: "ufdr_notes", count: 3 });
  });

  test("the fingerprint leaves the case details out", () => {
    const caseFile = caseOf({ meta: [profileOf({ id: "1", provider: "meta" })] });
    const renamed = { ...caseFile, caseDetails: { ...caseFile.caseDetails, caseName: "Other" } };
    const changed = caseOf({ meta: [profileOf({ id: "2", provider: "meta" })] });
    expect(normalisedFingerprint(renamed)).toBe(normalisedFingerprint(caseFile));
    expect(normalisedFingerprint(changed)).not.toBe(normalisedFingerprint(caseFile));
  });
});

describe("live Instagram lookups", () => {
  const instagram = profileOf({
    id: "17841400000000001",
    provider: "meta",
    providerLabel: "INSTAGRAM ACCOUNT",
    raw: { live_profile_lookups: [{ looked_up_at: "t1", response_sha256: "h1", fields: { instagramId: "17841400000000001" } }] },
  });
  const lookup = profileOf({
    id: "some.user",
    provider: "meta",
    raw: {
      instagram_live_lookup: true,
      meta_ids: ["17841400000000001"],
      meta_account_facts: { followers: 3 },
      live_profile_lookups: [
        { looked_up_at: "t1", response_sha256: "h1", fields: { instagramId: "17841400000000001" } },
        { looked_up_at: "t2", response_sha256: "h2", fields: { instagramId: "17841400000000001" } },
      ],
    },
  });

  test("joins the Instagram profile sharing a numeric id with what it lacks", () => {
    const caseFile = caseOf({ meta: [instagram] });
    const before = frozen(caseFile);
    const { caseFile: changed, target } = attachLiveLookup(caseFile, lookup, new Date("2025-01-01T00:00:00Z"));
    expect(caseFile).toEqual(before);
    expect(target?.raw.live_profile_lookups).toEqual([
      { looked_up_at: "t1", response_sha256: "h1", fields: { instagramId: "17841400000000001" } },
      { looked_up_at: "t2", response_sha256: "h2", fields: { instagramId: "17841400000000001" }, account_facts: { followers: 3 } },
    ]);
    expect(changed.updatedAt).toBe("2025-01-01T00:00:00.000Z");
  });

  test("leaves the case alone without a matching Instagram profile", () => {
    const facebook = { ...instagram, providerLabel: "FACEBOOK ACCOUNT" };
    const caseFile = caseOf({ meta: [facebook] });
    expect(attachLiveLookup(caseFile, lookup)).toEqual({ caseFile });
  });

  test("the facts of a lookup card", () => {
    expect(liveLookupFacts({ fields: { instagramId: "7", fullName: "A B" }, http_status: 200, requested_url: "u", response_sha256: "h" })).toEqual({
      instagram_id: "7",
      full_name: "A B",
      profile_picture: undefined,
      lookup_captured_at: "Capture time unavailable",
      lookup_http_status: 200,
      lookup_source_url: "u",
      lookup_response_sha256: "h",
    });
  });
});
