// A profile with every list empty, for tests that only care about a few fields.

import type { Profile, ProfileContact } from "../model/types";

export function emptyContact(overrides: Partial<ProfileContact> = {}): ProfileContact {
  return { names: [], usernames: [], emails: [], phoneNumbers: [], addresses: [], ...overrides };
}

export function profileOf(overrides: Omit<Partial<Profile>, "contact"> & { contact?: Partial<ProfileContact> } = {}): Profile {
  const { contact, ...rest } = overrides;
  return {
    id: "unknown",
    provider: "google",
    providerLabel: "GOOGLE ACCOUNT",
    profileIdLabel: "GAIA ID",
    displayName: "",
    primaryIdentifier: "",
    confidence: "high",
    identifiers: [],
    billingProfiles: [],
    devices: [],
    ipAddresses: [],
    googleVoice: [],
    activityAggregates: [],
    metaMachines: [],
    locationRecords: [],
    emailEvidence: [],
    raw: {},
    ...rest,
    contact: emptyContact(contact),
  };
}
