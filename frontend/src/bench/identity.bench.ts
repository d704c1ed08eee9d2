// @vitest-environment node
// The shared identifiers of 1,000 profiles with 50 identifiers each against a
// plain Map of the same normalised keys, and a case of 100,000 phone-record
// rows combined into itself against a Map de-duplication of those rows.

import { bench, describe } from "vitest";
import { profileOf } from "../test-fixtures/profile";
import { blankWorkspace } from "../model/caseFile";
import { combineCaseFiles } from "../model/case/combineCases";
import { findConnections, identityKey } from "../model/profile/connections";
import type { CaseFile, Profile, RawData } from "../model/types";

const PROFILES = 1000;

/** Ten e-mails, ten phones, ten usernames, ten names and ten device ids a profile, two of each held by the next profile too. */
function identifiedProfile(n: number): Profile {
  const shared = (i: number) => (i < 2 ? (n + 1) * 100 + 2 + i : n * 100 + i);
  const range = (make: (i: number) => string) => Array.from({ length: 10 }, (_, i) => make(shared(i)));
  return profileOf({
    id: String(n),
    provider: "meta",
    contact: {
      emails: range((k) => `person.${k}@example.com`),
      phoneNumbers: range(
        (k) =>
          `(555) ${String(k)
            .padStart(7, "0")
            .replace(/^(\d{3})/, "$1-")}`,
      ),
      usernames: range((k) => `@user.${k}`),
      names: range((k) => `Person ${k} Example`),
    },
    identifiers: range((k) => `A1B2C3${k}`).map((value) => ({ label: "Device", value, type: "device_id" })),
  });
}

const identified: CaseFile = {
  ...blankWorkspace(),
  providers: [{ key: "meta", displayName: "Meta", icon: "", profiles: Array.from({ length: PROFILES }, (_, n) => identifiedProfile(n)) }],
};

// The keys the Map reference starts from: the same values, normalised beforehand.
const normalisedKeys = identified.providers[0].profiles.map((profile) => [
  ...profile.contact.emails.map((value) => identityKey("email", value)),
  ...profile.contact.phoneNumbers.map((value) => identityKey("phone", value)),
  ...profile.contact.usernames.map((value) => identityKey("username", value)),
  ...profile.contact.names.map((value) => identityKey("name", value)),
  ...profile.identifiers.map((row) => identityKey("device_id", row.value)),
]);

describe("shared identifiers of 1,000 profiles with 50 identifiers each", () => {
  bench("findConnections", () => {
    if (findConnections(identified).length !== (PROFILES - 1) * 10) throw new Error("the shared identifiers were not found");
  });

  bench("a plain Map of the same normalised keys", () => {
    const holders = new Map<string, Set<number>>();
    normalisedKeys.forEach((keys, n) => {
      for (const key of keys) {
        if (key === undefined) continue;
        let set = holders.get(key);
        if (!set) holders.set(key, (set = new Set()));
        set.add(n);
      }
    });
    let shared = 0;
    for (const set of holders.values()) if (set.size >= 2) shared += 1;
    if (shared !== (PROFILES - 1) * 10) throw new Error("the shared keys were not counted");
  });
});

const ROWS = 100_000;
const rows: RawData[] = Array.from({ length: ROWS }, (_, i) => ({
  id: i,
  time: `2024-01-${String((i % 28) + 1).padStart(2, "0")}T10:00:00Z`,
  kind: "visit",
  url: `https://example.com/${i}`,
  app: "Safari",
}));
const phoneCase: CaseFile = {
  ...blankWorkspace(),
  providers: [{ key: "mobile_device", displayName: "Phones", icon: "", profiles: [profileOf({ id: "phone", provider: "cellebrite", raw: { ufdr_web_history: rows } })] }],
};

describe("a case of 100,000 phone-record rows combined into itself", () => {
  bench("combineCaseFiles", () => {
    const combined = combineCaseFiles(phoneCase, phoneCase);
    if ((combined.providers[0].profiles[0].raw.ufdr_web_history as unknown[]).length !== ROWS) throw new Error("rows were doubled");
  });

  bench("a Map de-duplication of the same rows", () => {
    const seen = new Map<string, RawData>();
    for (const row of [...rows, ...rows]) {
      const { id: _id, ...fields } = row;
      const key = JSON.stringify(
        Object.keys(fields)
          .sort()
          .map((k) => [k, fields[k]]),
      );
      if (!seen.has(key)) seen.set(key, row);
    }
    if (seen.size !== ROWS) throw new Error("rows were doubled");
  });
});
