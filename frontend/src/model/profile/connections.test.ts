// @vitest-environment node
import { describe, expect, test } from "vitest";
import { profileOf } from "../../test-fixtures/profile";
import { findConnections, identityKey } from "./connections";
import type { Profile } from "../types";

describe("identity keys", () => {
  test.each([
    ["phone", "(555) 010-0199", "phone:e:15550100199"],
    ["phone", "+1 555 010 0199", "phone:e:15550100199"],
    ["phone", "tel:1-555-010-0199 ext. 12", "phone:e:15550100199"],
    ["phone", "5550100199@vtext.com", "phone:e:15550100199"],
    ["phone", "0044 20 7946 0958", "phone:e:442079460958"],
    ["phone", "011 44 20 7946 0958", "phone:e:442079460958"],
    ["phone", "020 7946 0958", "phone:l:2079460958"],
    ["phone", "+999 123", undefined],
    ["phone", "12345", undefined],
    ["phone", "+0123456789", "phone:d:0123456789"],
    ["email", "Mail: Some.One@Example.COM;", "email:some.one@example.com"],
    ["email", "not an address", undefined],
    ["username", "@Some.User", "username:some.user"],
    ["username", "https://www.instagram.com/Some.User/?hl=en", "username:some.user"],
    ["username", "instagram.com/@some.user#top", "username:some.user"],
    ["username", "example.com/some.user", "username:example.comsome.user"],
    ["name", "  Jo-Ann   O'Neil ", "name:jo ann o neil"],
    ["dob", "1/2/85", "dob:1985-01-02"],
    ["dob", "1985-01-02", "dob:1985-01-02"],
    ["dob", "1/2/05", "dob:2005-01-02"],
    ["dob", "2005-1-2", "dob:2005-01-02"],
    ["dob", "2/30/1990", undefined],
    ["dob", "Date of Birth", undefined],
    ["dob", "unknown", undefined],
    ["device_id", "356938035643809", "device_id:imei:35693803564380"],
    ["device_id", "35693803564380", "device_id:imei:35693803564380"],
    ["device_id", "356938035643801", "device_id:356938035643801"],
    ["device_id", "iPhone", undefined],
    ["device_id", "Android 12", undefined],
    ["device_id", "ab:cd:ef:12", "device_id:abcdef12"],
    ["account_id", "Account Identifier:", undefined],
    ["account_id", " 42 ", "account_id:42"],
  ])("%s %s", (type, value, key) => {
    expect(identityKey(type, value)).toBe(key);
  });

  test("16 digits are an IMEI with its software version only where the value is marked as one", () => {
    expect(identityKey("device_id", "3569380356438091", true)).toBe("device_id:imei:35693803564380");
    expect(identityKey("device_id", "3569380356438091")).toBe("device_id:3569380356438091");
  });
});

describe("findConnections", () => {
  const profile = (id: string, overrides: Parameters<typeof profileOf>[0] = {}): Profile =>
    profileOf({ id, provider: "google", providerLabel: "GOOGLE", profileIdLabel: "GAIA ID", displayName: `P${id}`, ...overrides });
  const groups = (...profiles: Profile[]) => ({ providers: [{ key: "google", displayName: "Google", icon: "", profiles }] });

  test("two spellings of one phone are one connection with both profiles", () => {
    const connections = findConnections(
      groups(profile("1", { contact: { phoneNumbers: ["(555) 010-0199"] } }), profile("2", { devices: [{ id: "d", phoneNumber: "+1 555 010 0199" }] })),
    );
    expect(connections).toEqual([
      {
        id: "phone:e:15550100199",
        type: "phone",
        label: "Shared Phone",
        value: "(555) 010-0199",
        profileRefs: [
          { provider: "google", providerLabel: "GOOGLE", profileId: "1", profileIdLabel: "GAIA ID", displayName: "P1" },
          { provider: "google", providerLabel: "GOOGLE", profileId: "2", profileIdLabel: "GAIA ID", displayName: "P2" },
        ],
      },
    ]);
  });

  test("a national number folds into the one international number it belongs to, not into one of two", () => {
    const national = profile("1", { contact: { phoneNumbers: ["020 7946 0958"] } });
    const uk = profile("2", { contact: { phoneNumbers: ["+44 20 7946 0958"] } });
    expect(findConnections(groups(national, uk)).map((c) => [c.id, c.profileRefs.length])).toEqual([["phone:e:442079460958", 2]]);
    // The same national number under another country's code.
    const other = profile("3", { contact: { phoneNumbers: ["+61 2079460958"] } });
    const apart = findConnections(groups(national, uk, other, profile("4", { contact: { phoneNumbers: ["020 7946 0958"] } })));
    expect(apart.map((c) => [c.id, c.profileRefs.length])).toEqual([["phone:l:2079460958", 2]]);
  });

  test("a username and a profile address; dates of birth in two forms; header words and empty values none", () => {
    const connections = findConnections(
      groups(
        profile("1", { contact: { usernames: ["@Some.User", "Username"], dateOfBirth: "1/2/85" } }),
        profile("2", {
          identifiers: [{ label: "Profile", value: "https://instagram.com/some.user", type: "other" }],
          contact: { usernames: ["instagram.com/some.user", "username"], dateOfBirth: "1985-01-02" },
        }),
        profile("3", { contact: { dateOfBirth: "Date of Birth", usernames: ["unknown"] } }),
        profile("4", { contact: { dateOfBirth: "unknown", usernames: ["unknown"] } }),
      ),
    );
    expect(connections.map((c) => [c.id, c.label, c.profileRefs.map((r) => r.profileId)])).toEqual([
      ["dob:1985-01-02", "Shared DOB", ["1", "2"]],
      ["username:some.user", "Shared Username", ["1", "2"]],
    ]);
  });

  test("device ids, cards and account ids; one profile counted once; most profiles first", () => {
    const connections = findConnections(
      groups(
        profile("1", { devices: [{ id: "a", imei: "356938035643809", serialNumber: "356938035643809" }] }),
        profile("2", { identifiers: [{ label: "IMEI", value: "35693803564380", type: "imei" }] }),
        profile("3", {
          devices: [{ id: "b", deviceId: "35693803564380" }],
          billingProfiles: [{ cardType: "Visa", last4: "1234", profileId: "B-1", phoneNumbers: [] }],
        }),
        profile("4", { billingProfiles: [{ cardType: "visa", last4: "1234", accountNumber: "b-1", phoneNumbers: [] }] }),
      ),
    );
    expect(connections.map((c) => [c.id, c.label, c.profileRefs.length])).toEqual([
      ["device_id:imei:35693803564380", "Shared Device ID", 3],
      ["account_id:b-1", "Shared Account ID", 2],
      ["billing:visa ending 1234", "Shared Billing", 2],
    ]);
  });
});
