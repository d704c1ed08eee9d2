// When two profiles describe one account: the same provider and id (and,
// for Meta, the same service), an Apple DSID they share, or a carrier line's
// IMSI without two different phone numbers.

import { isCellularRecordProvider } from "../providers";
import type { Profile } from "../types";
import { asRecord, flattenValues, lowerForm } from "../values";

/** "{provider}:{service}:{id}"; the service is told only for Meta, whose one id may be Instagram's or Facebook's. */
export function profileIdentityKey(profile: Pick<Profile, "provider" | "providerLabel" | "id" | "raw">): string {
  const service = profile.provider === "meta" ? lowerForm(asRecord(profile.raw.meta_request).service) || lowerForm(profile.providerLabel) : "";
  return `${profile.provider}:${service}:${lowerForm(profile.id)}`;
}

function dsids(profile: Profile): Set<string> {
  return new Set(
    flattenValues(profile.raw.dsids)
      .map((value) => value.toLowerCase())
      .filter((value) => !value.startsWith("-")),
  );
}

function imsis(profile: Profile): Set<string> {
  return new Set(flattenValues([profile.raw.imsis, profile.raw.imsi]).filter((value) => /^\d{14,15}$/.test(value)));
}

function linePhone(profile: Profile): string {
  if (lowerForm(profile.raw.identified_by) === "imsi") return "";
  return flattenValues(profile.raw.phone_number).join("").replace(/\D/g, "");
}

const meets = (a: Set<string>, b: Set<string>) => [...a].some((value) => b.has(value));

/** Whether two profiles are one account. */
export function sameProfile(a: Profile, b: Profile): boolean {
  if (a.provider !== b.provider) return false;
  if (profileIdentityKey(a) === profileIdentityKey(b)) return true;
  if (a.provider === "apple" && meets(dsids(a), dsids(b))) return true;
  if (isCellularRecordProvider(a.provider) && meets(imsis(a), imsis(b))) {
    const phoneA = linePhone(a);
    const phoneB = linePhone(b);
    return !phoneA || !phoneB || phoneA === phoneB;
  }
  return false;
}
