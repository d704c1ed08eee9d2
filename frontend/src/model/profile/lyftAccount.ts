// What a Lyft account record gives the profile page beyond its own lists:
// the sign-up IP as the profile's one IP row when the return logged none.

import type { IpAddressRow, Profile } from "../types";
import { asRecords, firstValue } from "../values";

const SIGNUP_TIME_KEYS = ["signupdate", "signuptime", "signupdatetime", "createdat", "created"];

/** The account rows of a Lyft profile (the parser writes one record, older cases a list). */
function lyftAccounts(profile: Profile) {
  const account = profile.raw.lyft_account;
  return asRecords(Array.isArray(account) ? account : [account]);
}

/** The sign-up IP of a Lyft account as an IP row, timed at the sign-up. */
export function lyftSignupIpRow(profile: Profile): IpAddressRow | undefined {
  if (profile.provider !== "lyft") return undefined;
  for (const account of lyftAccounts(profile)) {
    const ip = firstValue(account.signupipaddress);
    if (!ip) continue;
    const key = SIGNUP_TIME_KEYS.find((name) => firstValue(account[name]) !== undefined);
    const time = key ? firstValue(account[key]) : undefined;
    return { ip, type: "Signup IP", count: 1, ...(time ? { dateTime: time, firstSeen: time, lastSeen: time } : {}) };
  }
  return undefined;
}

/** The IP rows a profile shows: its own, or a Lyft account's sign-up IP when it has none. */
export function profileIpRows(profile: Profile): readonly IpAddressRow[] {
  if (profile.ipAddresses.length > 0) return profile.ipAddresses;
  const signup = lyftSignupIpRow(profile);
  return signup ? [signup] : profile.ipAddresses;
}
