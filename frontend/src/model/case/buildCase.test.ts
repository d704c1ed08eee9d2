// @vitest-environment node
import apple from "../../test-fixtures/parse-results/apple.json";
import geofence from "../../test-fixtures/parse-results/geofence.json";
import google from "../../test-fixtures/parse-results/google.json";
import many from "../../test-fixtures/parse-results/many-providers.json";
import meta from "../../test-fixtures/parse-results/meta.json";
import { buildCaseFile, needsPassword, passwordNoticeLines } from "./buildCase";
import { buildProfile } from "../profile/buildProfile";
import { PROVIDER_TABLE } from "../providers";
import type { CaseFile, Profile, RawData } from "../types";

const NOW = new Date(Date.UTC(2025, 5, 1, 12));

function build(result: unknown): CaseFile {
  const built = buildCaseFile(result as RawData, NOW);
  if (!built) throw new Error("no case was built");
  return built;
}

const profilesOf = (caseFile: CaseFile) => caseFile.providers.flatMap((group) => group.profiles);
const profile = (caseFile: CaseFile, provider: string, id: string): Profile => {
  const found = profilesOf(caseFile).find((p) => p.provider === provider && p.id === id);
  if (!found) throw new Error(`no ${provider}:${id}`);
  return found;
};
const rows = (p: Profile) => p.identifiers.map((row) => [row.label, row.value, row.type]);

describe("an Apple return split over two files", () => {
  const caseFile = build(apple);
  const merged = profile(caseFile, "apple", "1234567890");

  test("entries sharing a DSID become one profile, with the merge named in the warnings", () => {
    expect(profilesOf(caseFile).map((p) => `${p.provider}:${p.id}`)).toEqual(["apple:1234567890", "apple:unknown"]);
    expect(caseFile.warnings).toEqual(["Skipped an empty sheet in AccountInfo.csv", "Merged 2 Apple profile records into 1 profile for DSID 1234567890 within this import."]);
  });

  test("the merged profile keeps both files' facts", () => {
    expect(merged.contact.phoneNumbers).toEqual(["(555) 010-0001", "+1 555 010 0002"]);
    expect(merged.contact.gameCenterNames).toEqual(["JoJoPlays"]);
    expect(merged.contact.names).toEqual(["John A Smith", "JOHN SMITH (123)", "jo@icloud.com", "John Smith"]);
    expect(merged.source).toEqual({ provider: "apple", fileName: "AccountInfo.csv", rowNumber: 2 });
    expect(merged.identifiers.at(-1)).toEqual({
      label: "Phone",
      value: "+1 555 010 0002",
      type: "phone",
      source: { provider: "apple", fileName: "DeviceInfo.csv" },
    });
  });

  test("role e-mails come first as '{role}: {email}', then the e-mails, then private-relay addresses", () => {
    expect(merged.contact.emails).toEqual(["Primary: jo@icloud.com", "jo.rescue@example.net", "jo.work@example.org", "k7x2q9@privaterelay.appleid.com"]);
    expect(merged.contact.emailDetails?.["jo@icloud.com"]).toEqual({ associations: ["Apple ID"], sources: ["AccountInfo.csv"] });
  });

  test("the best of several names is the chosen name of a single entry", () => {
    const single = buildProfile(apple as RawData, apple.profiles[0] as RawData);
    expect([single.displayName, single.contact.name, single.primaryIdentifier]).toEqual(["John A Smith", "John A Smith", "jo.rescue@example.net"]);
  });

  test("the payment profile and its card give one billing profile; an address-less row is dropped", () => {
    expect(merged.billingProfiles).toEqual([
      {
        billingName: "John A Smith",
        billingAddress: "1 Harbor Way, Tulsa OK",
        cardType: "VISA / Debit",
        last4: "4242",
        dateAdded: "June 9, 2021",
        profileId: "PP-77",
        recordType: "instrument",
        phoneNumbers: [],
      },
    ]);
  });

  test("records of no account are kept apart under their own label", () => {
    const loose = profile(caseFile, "apple", "unknown");
    expect([loose.profileIdLabel, loose.displayName, loose.primaryIdentifier]).toEqual(["Account", "Records not tied to an account", "unlinked@example.com"]);
    expect(loose.source).toEqual({ provider: "apple", fileName: "FaceTimeLogs.csv" });
  });

  test("the case itself", () => {
    expect(caseFile.providers.map((group) => group.key)).toEqual(PROVIDER_TABLE.map((info) => info.key));
    expect(caseFile).toMatchObject({
      caseDetails: { caseNumber: "", caseName: "", agency: "", investigator: "", notes: "/returns/apple/Production_1234567890.zip" },
      searchTerms: [],
      createdAt: "2025-03-04T05:06:07Z",
      updatedAt: "2025-06-01T12:00:00.000Z",
    });
  });
});

describe("a Google return with e-mail evidence", () => {
  const caseFile = build(google);
  const jo = profile(caseFile, "google", "111222333444");
  const sam = profile(caseFile, "google", "999888777666");

  test("records go to the account they name, and records naming none to the account the group points to", () => {
    expect(jo.emailEvidence.map((record) => record.id)).toEqual(["m1", "mail/unmatched.mbox:7:Tue, 5 Mar 2024 10:00:00 +0000:no owner"]);
    expect(sam.emailEvidence.map((record) => record.id)).toEqual(["m2"]);
    expect(profile(caseFile, "google", "unknown").emailEvidence).toEqual([]);
  });

  test("the store goes to the account among its Google ids, with only the useful top domains", () => {
    expect(sam.emailEvidenceStore).toEqual({
      path: "/cases/c1/email-stores/google.sqlite",
      count: 3,
      format: "sqlite",
      schemaVersion: 1,
      previewCount: 0,
      googleAccountIds: ["999888777666"],
      topDomains: [{ domain: "example.com", count: 2 }],
    });
    expect(jo.emailEvidenceStore).toBeUndefined();
  });

  test("a Google Voice line listed twice is one line, and its number and e-mail join the contact", () => {
    expect(jo.googleVoice.map((line) => line.voiceNumber)).toEqual(["+15550109999", "+15550108888"]);
    expect(jo.contact.emails).toEqual(["jo.smith@gmail.com", "jo.voice@gmail.com"]);
    expect(jo.contact.phoneNumberDetails?.["+15550100001"]).toEqual({ associations: ["Recovery"], sources: ["subscriber.pdf"] });
  });

  test("identifiers, billing and the return's list of inputs", () => {
    expect(rows(jo)).toEqual([
      ["GAIA ID", "111222333444", "gaia"],
      ["Billing ID", "5555-1111-2222", "account_id"],
      ["Android ID", "3f2a9c1b7d", "android_id"],
      ["Email", "jo.smith@gmail.com", "email"],
      ["Phone", "555-010-0001", "phone"],
    ]);
    expect(jo.billingProfiles).toHaveLength(1);
    expect(jo.billingProfiles[0]).toMatchObject({ last4: "****9911", issuingBank: "Harbor Credit Union", cardType: "MASTERCARD" });
    expect(caseFile.caseDetails.notes).toBe("/returns/google/takeout-1.zip; /returns/google/subscriber.pdf");
  });
});

describe("Meta services", () => {
  const caseFile = build(meta);

  test("each service names its profiles' labels", () => {
    expect(profilesOf(caseFile).map((p) => [p.id, p.providerLabel, p.profileIdLabel, p.displayName, p.primaryIdentifier])).toEqual([
      ["17841400000000001", "INSTAGRAM ACCOUNT", "Instagram ID", "alice.example", "alice@example.com"],
      ["100000000000042", "FACEBOOK ACCOUNT", "Facebook ID", "Dave Example", "100000000000042"],
      ["17841400000000077", "INSTAGRAM ACCOUNT", "Instagram ID", "ghost.rider", "ghost.rider"],
    ]);
  });

  test("the Instagram account's facts as the back end wrote them", () => {
    const alice = profile(caseFile, "meta", "17841400000000001");
    expect(alice.contact).toMatchObject({
      name: "Alice Example",
      usernames: ["alice.example"],
      addresses: ["12 Pier Rd"],
      dateOfBirth: "January 2, 1990",
      created: "2019-05-04T10:11:12Z",
    });
    expect(alice.contact.usernameDetails?.["alice.example"].sources).toEqual(["Vanity (Instagram/records.html)", "Vanity (Instagram/preservation-1/records.html)"]);
    expect(rows(alice)).toEqual([
      ["Instagram ID", "17841400000000001", "meta_id"],
      ["Account Identifier", "17841400000000001", "account_id"],
      ["Instagram Username", "alice.example", "account_id"],
      ["Email", "alice@example.com", "email"],
      ["Email", "alice.alt@example.net", "email"],
      ["Phone", "+1 555 010 0001", "phone"],
      ["Service", "Instagram", "other"],
      ["Account Type", "Personal", "other"],
      ["Registration IP", "203.0.113.9", "other"],
    ]);
    const unsourced = alice.identifiers.filter((row) => !row.source).map((row) => row.label);
    expect(unsourced).toEqual(["Service", "Registration IP"]);
    expect(alice.raw).toBe(meta.profiles[0]);
  });

  test("a name that names a phone is no name; the username stands in", () => {
    const ghost = profile(caseFile, "meta", "17841400000000077");
    expect(ghost.contact.name).toBeUndefined();
    expect(ghost.contact.usernames).toEqual(["ghost.rider"]);
  });
});

describe("a geofence return", () => {
  const fence = profile(build(geofence), "geofence", "2024-001");

  test("is named by its centre to five decimals", () => {
    expect([fence.displayName, fence.providerLabel, fence.profileIdLabel]).toEqual(["Geofence 12.34568, 45.67890", "GOOGLE GEOFENCE ACCOUNT", "Google Ref. No."]);
    const noCenter = buildProfile({ detected_provider: "geofence" }, { profile_id: "G-9", geofence: { center: [1] } });
    expect(noCenter.displayName).toBe("Geofence G-9");
  });

  test("lists its windows, requests, fence and named accounts", () => {
    expect(rows(fence)).toEqual([
      ["Window 1 (step 1)", "Google Ref. No. G-100: 2024-01-05 10:00:00 UTC to 2024-01-05 11:00:00 UTC, 1,234 devices", "other"],
      ["Window 2 (step 1)", "Google Ref. No. G-101: 2024-01-06 10:00:00 UTC to ?, 0 devices", "other"],
      ["Window 1 context (step 2)", "Google Ref. No. G-200: 2024-01-05 09:30:00 UTC to 2024-01-05 11:30:00 UTC, 3 devices", "other"],
      ["Window 1 accounts (step 3)", "Google Ref. No. G-300: 2 devices named", "other"],
      ["Fence A", "12.3, 45.6; 12.4, 45.6; 12.4, 45.7", "other"],
      ["Google Account ID (step 3)", "111222333444", "account_id"],
      ["Google Account ID (step 3)", "999888777666", "account_id"],
    ]);
  });
});

describe("a return of many providers", () => {
  const caseFile = build(many);

  test("every profile's identity", () => {
    expect(profilesOf(caseFile).map((p) => [p.provider, p.id, p.providerLabel, p.profileIdLabel, p.displayName, p.primaryIdentifier])).toEqual([
      ["apple", "88001", "APPLE ACCOUNT", "DSID", "Pat Doe", "88001"],
      ["whatsapp", "+15550104444", "WHATSAPP ACCOUNT", "WhatsApp Number", "+15550104444", "+15550104444"],
      ["textnow", "tn-501", "TEXTNOW ACCOUNT", "TextNow Number", "quietfox", "555.010.7777"],
      ["pinger", "+15550108080", "PINGER (TEXTFREE) ACCOUNT", "Pinger Number", "pingme", "ping@example.com"],
      ["tiktok", "dancer.jo", "TIKTOK ACCOUNT", "TikTok Username", "dancer.jo", "+15550101212"],
      ["snapchat", "snap-uuid-1", "SNAPCHAT ACCOUNT", "User ID", "snappy_jo", "snap@example.com"],
      ["discord", "80351110224678912", "DISCORD ACCOUNT", "Discord User ID", "nightowl#0", "owl@example.com"],
      ["x", "44196397", "X ACCOUNT", "X Account ID", "jo_tweets", "jo_tweets"],
      ["lyft", "lyft-77", "LYFT RIDER", "Lyft", "Pat Doe", "lyft-77"],
      ["flock", "flock-search-1", "FLOCK", "Flock Search", "flock-search-1", "flock-export.csv"],
      ["microsoft", "puid-123", "MICROSOFT ACCOUNT", "Account ID", "jo@outlook.com", "jo@outlook.com"],
      ["mobile_device", "UFDR-1", "Mobile Device Extraction", "Device", "Pat's iPhone", "Pat's iPhone"],
      ["media", "folder-1", "Media", "Folder", "Seized phone pictures", "folder-1"],
      ["kick", "streamjo", "KICK ACCOUNT", "Kick Username", "streamjo", "streamjo"],
      ["access_control", "CRED-44", "ACCESS CONTROL ACCOUNT", "Credential", "Pat Doe", "CRED-44"],
      ["att", "310150123456789", "AT&T", "IMSI", "(555) 010-2323", "(555) 010-2323"],
      ["usps", "usps-1", "USPS PARCEL TRACKING", "Address", "1 Harbor Way, Tulsa OK 74101", "usps-1"],
    ]);
  });

  test("profiles of unrecognised providers are left out, and the warnings say how many and which", () => {
    expect(caseFile.warnings).toEqual([
      "Read 14 files.",
      '2 profiles were left out of the case because the provider "Verizon Business" is not one Zarvo reads.',
      '1 profile was left out of the case because the provider "MySpace" is not one Zarvo reads.',
      "Parsed providers from this import: APPLE, WHATSAPP, TEXTNOW, PINGER (TEXTFREE), TIKTOK, SNAPCHAT, DISCORD, X, KICK, " +
        "MICROSOFT, USPS PARCEL TRACKING, FLOCK, ACCESS CONTROL, AT&T, Mobile Device Extraction, Media, LYFT.",
    ]);
  });

  test.each<[string, string, (string | undefined)[][]]>([
    [
      "pinger",
      "+15550108080",
      [
        ["Application", "Sideline", "other"],
        ["Pinger Number", "+15550108080", "phone"],
        ["Number Assigned (UTC)", "2021-04-01 00:00:00 UTC to ?", "other"],
        ["Pinger Username", "pingme", "account_id"],
        ["Pinger Account ID", "PA-1", "account_id"],
        ["Account Created (UTC)", "2021-03-30 22:10:00 UTC", "other"],
        ["Email (not verified)", "ping@example.com", "email"],
        ["Registered Phone", "+15550109090", "phone"],
        ["Registration IP", "198.51.100.7 (2021-03-30 22:10:05 UTC)", "other"],
        ["Carrier", "Bandwidth", "other"],
      ],
    ],
    [
      "att",
      "310150123456789",
      [
        ["Phone", "(555) 010-2323", "phone"],
        ["Subscriber", "Pat Doe", "other"],
        ["IMEI", "356938035643809", "other"],
        ["IMSI", "310150123456789", "other"],
        ["IMSI", "310150987654321", "other"],
        ["SIM", "8901410", "other"],
        ["Account", "ACCT-9", "account_id"],
        ["Email", "pat@example.com", "email"],
        ["Device", "Apple iPhone 13", "other"],
        ["Device", "Galaxy S21", "other"],
      ],
    ],
    [
      "flock",
      "flock-search-1",
      [
        ["Search File", "flock-export.csv", "other"],
        ["Plates", "1,520", "other"],
        ["Reads", "48,211", "other"],
      ],
    ],
    [
      "mobile_device",
      "UFDR-1",
      [
        ["IMEI", "356938035643809", "imei"],
        ["Identifier", "A1B2C3", "other"],
      ],
    ],
    [
      "tiktok",
      "dancer.jo",
      [
        ["TikTok Username", "dancer.jo", "account_id"],
        ["TikTok User ID", "7000001", "account_id"],
        ["Phone", "+15550101212", "phone"],
        ["Signup Method", "phone", "other"],
        ["Signup Via ID", "V-3", "account_id"],
        ["Binding ID", "B-9", "account_id"],
      ],
    ],
    [
      "kick",
      "streamjo",
      [
        ["Kick Username", "streamjo", "account_id"],
        ["Kick User ID", "K-7", "account_id"],
        ["Chat Coverage", "2024-01-01 to ?", "other"],
      ],
    ],
    [
      "microsoft",
      "puid-123",
      [
        ["Sign-in Name", "jo@outlook.com", "account_id"],
        ["PUID", "0003BFFD", "account_id"],
        ["Alias", "jo.alias@outlook.com", "account_id"],
        ["Email", "jo@outlook.com", "email"],
        ["Country", "US", "other"],
        ["Date of Birth", "1/2/1990", "other"],
      ],
    ],
    [
      "usps",
      "usps-1",
      [
        ["Address", "1 Harbor Way, Tulsa OK 74101", "other"],
        ["USPS User ID", "U-55", "account_id"],
        ["Tracking Number", "9400100000000000000001", "other"],
        ["Tracking Number", "9400100000000000000002", "other"],
        ["Tracked By (Email)", "shipper@example.com", "email"],
        ["Tracked By (Phone)", "+15550103434", "phone"],
      ],
    ],
    [
      "snapchat",
      "snap-uuid-1",
      [
        ["Snapchat User ID", "snap-uuid-1", "account_id"],
        ["Snapchat Username", "snappy_jo", "account_id"],
        ["Snapchat ID", "S-1", "account_id"],
      ],
    ],
    ["media", "folder-1", []],
  ])("%s identifiers", (provider, id, expected) => {
    expect(rows(profile(caseFile, provider, id))).toEqual(expected);
  });

  test("a device extraction's ready-made identifiers keep their own sources", () => {
    const device = profile(caseFile, "mobile_device", "UFDR-1");
    expect(device.identifiers.map((row) => row.source)).toEqual([
      { provider: "mobile_device", fileName: "report.ufdr", tableName: "DeviceInfo" },
      { provider: "mobile_device", fileName: "report.ufdr" },
    ]);
  });

  test("WhatsApp connection facts and TextNow ownership dates", () => {
    expect(profile(caseFile, "whatsapp", "+15550104444").contact).toMatchObject({
      whatsappLogicalId: "wa-logical-9",
      whatsappServiceStartDate: "May 4, 2019, 10:11:12 AM",
      whatsappConnectionInfo: {
        serviceStart: "May 4, 2019, 10:11:12 AM",
        deviceType: "iPhone",
        deviceOsBuildNumber: "17.2",
        connectionState: "Online",
        lastSeen: "January 30, 2024",
        lastIp: "203.0.113.44",
      },
    });
    expect(profile(caseFile, "textnow", "tn-501").contact.phoneNumbers).toEqual(["(555) 010-6666\n(January 5, 2022 - July 4, 2023)", "555.010.7777"]);
  });

  test("a pre-built Lyft profile is kept as the back end built it", () => {
    const lyft = profile(caseFile, "lyft", "lyft-77");
    expect(lyft.contact).toEqual({ name: "Pat Doe", names: ["Pat Doe"], usernames: [], emails: [], phoneNumbers: ["+15550104545"], addresses: [], created: "2020-02-02" });
    expect(lyft.locationRecords).toEqual([{ label: "Pickup", latitude: 36.15, longitude: -95.99 }]);
    expect(lyft.raw).toEqual({ lyft_rides: [{}, {}], lyft_account: { signupipaddress: "198.51.100.9" } });
    expect([lyft.firstSeen, lyft.source, lyft.dataGuide]).toEqual(["2021-01-01", { provider: "lyft", fileName: "lyft.xlsx" }, undefined]);
  });
});

describe("results that hold little", () => {
  test("a failed parse builds no case", () => {
    expect(buildCaseFile({ ok: false, error: "No parseable account data was found." })).toBeUndefined();
  });

  test.each([
    ["no profiles", { profiles: "nope" }],
    ["profiles that are not objects", { profiles: [null, 3, ["x"]] }],
  ])("%s give an empty case", (_, result) => {
    const caseFile = build(result);
    expect(profilesOf(caseFile)).toEqual([]);
    expect(caseFile.warnings).toEqual([]);
  });

  test("an entry without any identifier is a profile with the id 'unknown'", () => {
    const [only] = profilesOf(build({ profiles: [{ provider: "tiktok" }] }));
    expect([only.id, only.displayName, only.primaryIdentifier]).toEqual(["unknown", "unknown", "unknown"]);
  });

  test("with one candidate, evidence naming none of its addresses is still attached to it", () => {
    const caseFile = build({
      profiles: [{ provider: "meta", meta_ids: ["42"], emails: ["a@x.com"] }],
      email_evidence: [{ id: "e1", from: "b@y.com" }],
      email_evidence_store: { path: "/e.sqlite", count: 1 },
    });
    const [only] = profilesOf(caseFile);
    expect(only.emailEvidence.map((record) => record.id)).toEqual(["e1"]);
    expect(only.emailEvidenceStore?.path).toBe("/e.sqlite");
  });

  test("evidence of another provider's group is not attached", () => {
    const caseFile = build({
      profiles: [{ provider: "meta", meta_ids: ["42"], emails: ["a@x.com"] }],
      email_evidence_groups: [{ provider: "google", email_evidence: [{ id: "e1", from: "a@x.com" }] }],
    });
    expect(profilesOf(caseFile)[0].emailEvidence).toEqual([]);
  });

  test("the return's own data guide is used when an entry brings none that has reports", () => {
    const guide = { source: "Return's guide", reports: { Subscriber: { sheet: "Subscriber", fields: {} } } };
    const [only] = profilesOf(build({ data_guide: guide, profiles: [{ provider: "google", data_guide: { reports: {} } }] }));
    expect([only.returnDataGuide, only.dataGuide]).toEqual([guide, guide]);
  });
});

describe("password notices", () => {
  test.each<[string, RawData, string[]]>([
    [
      "the files that need one, by kind",
      {
        requires_password: true,
        password_required_provider: "meta",
        detected_provider: "google",
        password_required_files: ["/r/a.zip", "/r/b.PDF", "/r/c.xlsm", "/r/d.7z", "/r/README", "/r/a.zip"],
      },
      [
        "Provider: Meta / Instagram",
        "Encrypted ZIP archive: /r/a.zip",
        "Password-protected PDF: /r/b.PDF",
        "Password-protected spreadsheet: /r/c.xlsm",
        "Password-protected .7Z file: /r/d.7z",
        "Password-protected file: /r/README",
      ],
    ],
    [
      "files named by skip warnings",
      {
        password_required: true,
        provider: "verizon",
        warnings: ["Skipped password-protected file: /r/x.zip. Parsed other files in the return.", "Skipped password-protected file: /r/y.pdf."],
      },
      ["Provider: VERIZON", "Encrypted ZIP archive: /r/x.zip", "Password-protected PDF: /r/y.pdf"],
    ],
    ["the source when no file is named", { password_required_provider: "x", input: "/r/return.zip", parsed_inputs: [] }, ["Provider: X / Twitter", "Source: /r/return.zip"]],
  ])("%s", (_, result, lines) => {
    expect(needsPassword(result)).toBe(true);
    expect(passwordNoticeLines(result)).toEqual(lines);
  });

  test("a result without any password fact needs none", () => {
    expect(needsPassword(meta as RawData)).toBe(false);
  });
});
