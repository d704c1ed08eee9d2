// @vitest-environment node
import { bestName, buildContact, chosenName, detailsMap, isDeviceLike, isJunkName, isPlausibleName, metaUsernames } from "./contact";
import { detectProviderKey, providerKeyOf } from "../providerDetect";

describe("picking a person's name", () => {
  test.each([
    [["John A Smith", "JOHN SMITH (123)", "jo@example.com"], "John A Smith"],
    [["Jo", "Jo Smith"], "Jo Smith"],
    [["Mary Lee", "Mary Ann Lee"], "Mary Ann Lee"],
    [["An Le Ox", "Ann Lee"], "Ann Lee"],
    [["Maria Josefina Garcia Lopez de la Cruz y Ortega", "M"], "M"],
    [["No Responsive Records Located", "Print Options", "Threads Privacy Settings Definition"], undefined],
    [["user 1234567", "\uFFFD\uFFFD"], undefined],
    [["Renée O'Brien-Smith"], "Renée O'Brien-Smith"],
  ])("among %j the best name is %j", (names, expected) => {
    expect(bestName(names)).toBe(expected);
  });

  test.each([
    ["direct debit", true],
    ["Account Definition", true],
    ["  ", true],
    ["Debit Card Holder", false],
  ])("%j is a junk name: %s", (name, junk) => {
    expect(isJunkName(name)).toBe(junk);
  });

  test.each([
    ["Jo Smith", true],
    ["12345 Jo", true],
    ["123456 Jo", false],
    ["no responsive record located", false],
    ["1234", false],
  ])("%j is a plausible name: %s", (name, plausible) => {
    expect(isPlausibleName(name)).toBe(plausible);
  });

  test.each([
    ["iPhone 14 Pro", true],
    ["Instagram for Android on Pixel 7", true],
    ["SM-G991B iPhone15,2", true],
    ["Mozilla user agent", true],
    ["Jo Smith", false],
    ["Edgar Allan", false],
  ])("%j looks like a device: %s", (text, device) => {
    expect(isDeviceLike(text)).toBe(device);
  });

  test("the current display name wins; a device-like Meta choice gives no name", () => {
    expect(chosenName({ current_display_name: " Jo S ", names: ["John A Smith"] }, "google")).toBe("Jo S");
    expect(chosenName({ names: ["iPhone 14 Pro"], meta_usernames: ["jo"] }, "meta")).toBeUndefined();
    expect(chosenName({ names: ["x@y.com"], meta_usernames: ["jo_s"] }, "meta")).toBe("jo_s");
    expect(chosenName({ names: ["iPhone 14 Pro"] }, "google")).toBe("iPhone 14 Pro");
  });
});

test("Meta usernames drop ids, web addresses, phone numbers and texts with blanks", () => {
  const entry = {
    profile_id: "555",
    meta_request: { target: "target_name" },
    meta_usernames: [
      "jo.s (Instagram: 17841400000000001)",
      "JO.S",
      "555",
      "target_name",
      "https://instagram.com/jo",
      "+1 (555) 010-1234",
      "555.010.1234",
      "user1234567",
      "two words",
      "No Responsive Records",
    ],
    meta_machines: [{ user: "jo.alt (Facebook 100000000000042)" }, { user: "jo.s" }],
  };
  expect(metaUsernames(entry)).toEqual(["jo.s", "jo.alt"]);
});

describe("contact facts", () => {
  test("details are keyed by the value's normal form, without 'observed' and with empty entries for the rest", () => {
    const map = detailsMap(
      ["Primary: JO@x.com", "other@x.com"],
      { "jo@X.com ": { associations: ["Observed", "Recovery"], sources: ["a.csv", "A.CSV"] }, "not an address": {} },
      "email",
    );
    expect(map).toEqual({
      "jo@x.com": { associations: ["Recovery"], sources: ["a.csv"] },
      "other@x.com": { associations: [], sources: [] },
    });
    expect(detailsMap([], {}, "phone")).toBeUndefined();
  });

  test("Meta names leave out usernames and junk; name details lose e-mail associations", () => {
    const contact = buildContact(
      {
        names: ["jo.s", "Direct Debit", "Jo Smith"],
        meta_usernames: ["jo.s"],
        name_details: { "Jo Smith": { associations: ["email: jo@x.com", " EMAIL:other@x.com", "Profile"] } },
      },
      "meta",
      [],
      undefined,
    );
    expect(contact.name).toBe("Jo Smith");
    expect(contact.names).toEqual(["Jo Smith"]);
    expect(contact.nameDetails).toEqual({ "jo smith": { associations: ["Profile"], sources: [] } });
  });

  test("TikTok and WhatsApp phone numbers, with Google Voice numbers and e-mails last", () => {
    const voice = [{ voiceNumber: "+15550109999", email: "v@gmail.com", forwardingNumbers: [], sipAddresses: [] }];
    expect(buildContact({ phones: ["1"], whatsapp_targets: ["2"], textnow_numbers: ["3"] }, "whatsapp", [], undefined).phoneNumbers).toEqual(["1", "3", "2"]);
    const google = buildContact({ emails: ["a@x.com"], phones: ["1"] }, "google", voice, undefined);
    expect([google.emails, google.phoneNumbers]).toEqual([
      ["a@x.com", "v@gmail.com"],
      ["1", "+15550109999"],
    ]);
  });
});

describe("provider detection", () => {
  test.each([
    ["Verizon Business", "unknown"],
    ["Verizon Wireless", "verizon"],
    ["AT&T Mobility", "att"],
    ["at&t", "att"],
    ["T-Mobile US", "tmobile"],
    ["Google Geofence", "geofence"],
    ["Google LLC", "google"],
    ["Facebook / Instagram", "meta"],
    ["Snap Inc.", "snapchat"],
    ["TextFree", "pinger"],
    ["X", "x"],
    ["X Corp.", "x"],
    ["Xbox", "unknown"],
    ["ELSAG plate reads", "leonardo"],
    ["GrayKey extraction", "mobile_device"],
    ["Media Review", "media"],
    ["social media", "unknown"],
    ["Access Control", "access_control"],
    ["Apple Inc.", "apple"],
    ["Kick Streaming", "kick"],
  ])("%j is %s", (text, key) => {
    expect(providerKeyOf(text)).toBe(key);
  });

  test("an entry with a DSID and no provider is Apple whatever the result names", () => {
    expect(detectProviderKey({ detected_provider: "google" }, { dsids: ["123"] })).toBe("apple");
    expect(detectProviderKey({ detected_provider: "google" }, { dsids: [" "] })).toBe("google");
    expect(detectProviderKey({ provider: "Snapchat" }, {})).toBe("snapchat");
    expect(detectProviderKey({}, {})).toBe("apple");
  });
});
