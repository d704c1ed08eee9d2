// @vitest-environment node
import { buildBillingProfiles } from "./billing";

const billing = (rows: Record<string, unknown>[], provider = "google") => buildBillingProfiles({ billing_summaries: rows }, provider);

test("providers without billing rules get none", () => {
  expect(billing([{ billing_name: "Jo", last_four: "1111" }], "snapchat")).toEqual([]);
});

test("rows with nothing to bill are dropped; an address alone with a contact fact is kept", () => {
  expect(billing([{ note: "x" }, { email: "jo@x.com", address: "USA" }, { email: "jo@x.com", address: "[missing] street" }])).toEqual([]);
  expect(billing([{ email: "jo@x.com", address: "1 Main St" }])).toEqual([{ billingAddress: "1 Main St", email: "jo@x.com", phoneNumbers: [] }]);
});

test("instruments of one card are one profile, the richest row giving its facts", () => {
  const [card] = billing([
    { payments_profile_id: "P1", card_scheme: "VISA", last_four: "4242", created: "2021-03-01" },
    { payments_profile_id: "P1", card_scheme: "visa", last_four: "x4242", issuing_bank: "Harbor Bank", billing_name: "Jo Smith", created: "2020-01-05" },
  ]);
  expect(card).toMatchObject({
    billingName: "Jo Smith",
    issuingBank: "Harbor Bank",
    last4: "x4242",
    dateAdded: "January 5, 2020 - March 1, 2021",
  });
});

test("two cards of one payment profile stay apart and each takes the profile row's name and address", () => {
  const profiles = billing([
    { record_type: "Profile ", payments_profile_id: "P1", billing_name: "Jo Smith", billing_address: "1 Main St", created: "2019-07-04" },
    { payments_profile_id: "P1", card_scheme: "VISA", last_four: "1111" },
    { payments_profile_id: "P1", card_scheme: "AMEX", last_four: "2222", billing_address: "PO Box 9" },
  ]);
  expect(profiles.map((p) => [p.last4, p.cardType, p.billingName, p.billingAddress, p.dateAdded])).toEqual([
    ["1111", "VISA", "Jo Smith", "1 Main St", "July 4, 2019"],
    ["2222", "AMEX", "Jo Smith", "PO Box 9", "July 4, 2019"],
  ]);
});

test("profile rows without an instrument form their own profiles by name and address", () => {
  const profiles = billing([
    { record_type: "profile", billing_name: "Jo Smith", address: "1 Main St" },
    { record_type: "profile", billing_name: "JO SMITH", address: "1 main st" },
    { record_type: "profile", payments_profile_id: "P9", display_name: "Jo S", card_suffix: "7777" },
    { record_type: "profile", billing_name: "Sam Other" },
  ]);
  expect(profiles.map((p) => [p.billingName, p.last4, p.profileId])).toEqual([
    ["Jo Smith", undefined, undefined],
    ["Jo S", "7777", "P9"],
    ["Sam Other", undefined, undefined],
  ]);
});

test("dates that do not read as times are shown first and last as listed", () => {
  const [only] = billing([
    { payments_profile_id: "P1", last_four: "1", date_added: "sometime" },
    { payments_profile_id: "P1", last_four: "1", created: "later on" },
  ]);
  expect(only.dateAdded).toBe("sometime - later on");
});

test("card type, last four from an account number, phones from every phone field, and the row's own source", () => {
  const [only] = billing(
    [
      {
        payments_profile_id: "P1",
        account_type: "Checking",
        card_class: "Prepaid",
        account_number: "000123456789",
        phone_number: "555-0100",
        mobile_phone_nr: ["555-0101", "555-0100"],
        root_entity_status: "ACTIVE",
        customer_type: "Individual",
        file_name: "billing.csv",
        row_number: 3,
      },
    ],
    "meta",
  );
  expect(only).toMatchObject({
    cardType: "Checking / Prepaid",
    last4: "6789",
    accountNumber: "000123456789",
    status: "ACTIVE",
    recordType: "Individual",
    phoneNumbers: ["555-0100", "555-0101"],
    source: { provider: "meta", fileName: "billing.csv", rowNumber: 3 },
  });
});
