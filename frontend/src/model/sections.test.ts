// @vitest-environment node
import { profileOf } from "../test-fixtures/profile";
import { distinctDeviceCount, profileSections, valueCounts } from "./sections";
import type { DeviceRecord, EmailEvidenceRecord, Profile } from "./types";

const index = (profile: Profile) => profileSections(profile).map(({ key, label, count }) => [key, label, count]);

function evidence(overrides: Partial<EmailEvidenceRecord>): EmailEvidenceRecord {
  return {
    id: "e",
    entryType: "message",
    googleAccountIds: [],
    allEmails: [],
    domains: [],
    allIps: [],
    publicIps: [],
    privateOtherIps: [],
    ...overrides,
  };
}

test.each(["no responsive records", " N/A ", "na", "(None)", "--", "-", "null", "unknown", "", "  "])("%j does not count as a value", (text) =>
  expect(valueCounts(text)).toBe(false),
);

describe("Basic Info", () => {
  test("a contact of only blanked values shows no section", () => {
    const profile = profileOf({
      contact: { name: "unknown", names: ["n/a"], emails: ["none"], phoneNumbers: ["--"], dateOfBirth: "1990-01-01" },
    });
    expect(index(profile)).toEqual([]);
  });

  test("counts the chosen name and every value that counts, e-mails only with an address", () => {
    const profile = profileOf({
      contact: {
        name: "Jo Smith",
        names: ["Jo Smith", "J. Smith"],
        usernames: ["jo"],
        emails: ["Primary: jo@x.com", "not an address"],
        phoneNumbers: ["+15551234567"],
        addresses: ["1 Main St", "(none)"],
      },
    });
    expect(index(profile)).toEqual([["contact", "Basic Info", 7]]);
  });
});

describe("Meta sections", () => {
  test("a profile made only from a live Instagram lookup has no account facts but still its request", () => {
    const profile = profileOf({ provider: "meta", raw: { instagram_live_lookup: true, live_profile_lookups: [{}, {}] } });
    expect(index(profile)).toEqual([
      ["meta-request", "Request", 1],
      ["live-instagram-lookups", "Live Instagram Lookup", 2],
    ]);
  });

  test("a live lookup with messages keeps its account facts", () => {
    const profile = profileOf({
      provider: "meta",
      raw: { instagram_live_lookup: true, meta_message_store: { path: "/s/m.sqlite", count: 3 } },
    });
    expect(index(profile)).toEqual([
      ["meta-account-facts", "Meta Account Facts", 1],
      ["communications", "Communications", 3],
      ["meta-request", "Request", 1],
    ]);
  });

  test("activities add notes and encrypted-connection evidence", () => {
    const profile = profileOf({
      provider: "meta",
      activityAggregates: [{ title: "Logins", rows: [{ value: "a", dates: [], types: [] }] }],
      raw: {
        meta_notes: [{ text: "ID" }, { text: "No responsive records located" }, { text: "Account disabled" }, "kept"],
        meta_account_evidence: [{ artifact_type: "encrypted_connection" }, { artifact_type: "login" }],
        meta_relationships: [{}, {}],
      },
    });
    expect(index(profile)).toContainEqual(["activity-aggregates", "Meta Activities", 4]);
    expect(index(profile)).toContainEqual(["meta-relationships", "Meta Relationships", 2]);
  });
});

describe("device count", () => {
  const device = (fields: Partial<DeviceRecord>): DeviceRecord => ({ id: "d", ...fields });

  test.each([
    ["sharing only an IMEI (any case)", [device({ imei: "35ABC" }), device({ imei: "35abc" })], 1],
    ["with no identifier at all", [device({}), device({})], 2],
    ["joined through a third device", [device({ imei: "1" }), device({ imei: "1", serialNumber: "S" }), device({ serialNumber: "s" })], 1],
    ["sharing a model only", [device({ model: "iPhone" }), device({ model: "iPhone" })], 2],
    ["different family ids", [device({ familyDeviceId: "f1" }), device({ familyDeviceId: "f2" })], 2],
  ])("devices %s", (_, devices, count) => {
    expect(distinctDeviceCount(devices)).toBe(count);
  });

  test("a Lyft profile without devices counts its account's sign-up devices", () => {
    const profile = profileOf({
      provider: "lyft",
      raw: { lyft_account: { signupdevice: "iPhone12,1", device: "iphone12,1", signupipaddress: "10.0.0.1" } },
    });
    expect(index(profile)).toEqual([
      ["devices", "Devices", 1],
      ["ip-activity", "IP Activity", 1],
    ]);
  });
});

describe("store-backed counts", () => {
  test("the IP log store's count wins over the rows in memory", () => {
    const profile = profileOf({
      ipAddresses: [{ ip: "10.0.0.1", count: 1 }],
      raw: { ip_log_store: { path: "/s/ip.sqlite", count: 2500 } },
    });
    expect(index(profile)).toEqual([["ip-activity", "IP Activity", 2500]]);
  });

  test("phone records sum every section, each store once, with rows held beside the stores", () => {
    const profile = profileOf({
      provider: "mobile_device",
      raw: {
        ufdr_web_history: [{}, {}],
        ufdr_web_history_store: {
          path: "C:\\Cases\\web.sqlite",
          field: "ufdr_web_history",
          count: 115,
          store_count: 100,
          extra_rows: [{}, {}, {}],
          earlier: [
            { path: "c:/cases/WEB.sqlite", count: 100 },
            { path: "/c/old.sqlite", count: 12 },
          ],
        },
        ufdr_notes: [{}, {}],
        ufdr_searches_store: { path: "/s/searches.sqlite", field: "ufdr_searches", count: 9, rows_read: 8 },
        ufdr_calendar_store: { path: "/s/cal.sqlite", field: "ufdr_notes", count: 1000 },
      },
    });
    expect(index(profile)).toEqual([["device-records", "Phone Records", 100 + 12 + 3 + 2 + 8]]);
  });

  test("messages fall back from the store to the record counts to the messages in memory", () => {
    const withRaw = (raw: Profile["raw"], provider = "google") => index(profileOf({ provider, raw }));
    expect(withRaw({ communication_message_store: { path: "/m.sqlite", count: 40 }, record_counts: { messages: 5 } })).toEqual([["communications", "Communications", 40]]);
    expect(withRaw({ meta_message_store: { path: "/m.sqlite", count: 40 }, record_counts: { messages: 5 } })).toEqual([["communications", "Communications", 5]]);
    expect(withRaw({ textnow_calls: [{}], textnow_messages: [{}, {}], record_counts: { messages: 99 } }, "textnow")).toEqual([["communications", "Communications", 3]]);
  });
});

test("e-mail evidence counts records that hold an address, a domain or an IPv4 address", () => {
  const profile = profileOf({
    emailEvidence: [
      evidence({ from: "Jo <jo@x.com>" }),
      evidence({ domains: ["mail.example.org"] }),
      evidence({ domains: ["not a domain"] }),
      evidence({ details: "login from 203.0.113.9" }),
      evidence({ details: "version 1.2.3.4.5" }),
      evidence({ publicIps: ["300.1.1.1"] }),
    ],
  });
  expect(index(profile)).toEqual([["emails", "Emails", 3]]);
  expect(
    index({ ...profile, emailEvidenceStore: { path: "/e.sqlite", count: 800, format: "sqlite", schemaVersion: 1, previewCount: 0, googleAccountIds: [], topDomains: [] } }),
  ).toEqual([["emails", "Emails", 800]]);
});

test("sections follow the page's fixed order whatever order they are found in", () => {
  const profile = profileOf({
    provider: "snapchat",
    contact: { name: "Jo" },
    billingProfiles: [{ billingName: "Jo", phoneNumbers: [] }],
    googleVoice: [{ forwardingNumbers: [], sipAddresses: [] }],
    raw: {
      snapchat_public_profile: { display_name: "Jo" },
      snapchat_contacts: [{}],
      snapchat_memories: [{}],
      snapchat_public_stories: [{}],
      media_index: [{}, {}],
      snapchat_user_device: { advertising_id: "AD-1" },
    },
  });
  expect(index(profile)).toEqual([
    ["contact", "Basic Info", 1],
    ["public-profile", "Public Profile", 1],
    ["devices", "Devices", 1],
    ["contacts", "Contacts", 1],
    ["snapchat-activity", "Snapchat Activity", 2],
    ["google-voice", "Google Voice", 1],
    ["media", "Media", 2],
  ]);
});

test("provider-specific lists appear only for their provider", () => {
  const raw = { flock_reads: [{}, {}], lyft_rides: [{}], x_likes: [{}], usps_events: [{}] };
  expect(index(profileOf({ provider: "leonardo", raw }))).toEqual([["flock-data", "Leonardo Data", 2]]);
  expect(index(profileOf({ provider: "x", raw }))).toEqual([["x-activity", "X Activity", 1]]);
  expect(index(profileOf({ provider: "verizon", raw: { cell_events: [{}], cell_events_store: { path: "/c.sqlite", field: "cell_events", count: 70 } } }))).toEqual([
    ["cellular-records", "Cellular Records", 70],
  ]);
  expect(index(profileOf({ provider: "berla", locationRecords: [{ label: "a" }, { label: "A" }, { label: "b" }] }))).toEqual([["locations", "Timeline", 2]]);
});

test("bookmark pills put the important category first and show unknown categories by id", () => {
  const profile = profileOf({ raw: { media_index: [{}] } });
  const [media] = profileSections(profile, {
    bookmarkCounts: { media: { zeta: 1, important: 2, alpha: 3, gone: 0 } },
    categories: [
      { id: "important", label: "Important", color: "#ef4444" },
      { id: "alpha", label: "Weapons", color: "#22c55e" },
    ],
  });
  expect(media.bookmarkPills).toEqual([
    { categoryId: "important", label: "Important", color: "#ef4444", count: 2 },
    { categoryId: "alpha", label: "Weapons", color: "#22c55e", count: 3 },
    { categoryId: "zeta", label: "zeta", color: "#64748b", count: 1 },
  ]);
});
