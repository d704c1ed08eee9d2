// Field guides: the one a return delivered, the one Zarvo carries for the
// provider, and the one the profile screens show.

import { APPLE_GUIDE, FACEBOOK_GUIDE, INSTAGRAM_GUIDE, SNAPCHAT_GUIDE, WHATSAPP_GUIDE } from "./builtInGuides";
import { metaService } from "./profile/identifiers";
import type { DataGuide, Profile, RawData } from "./types";
import { asRecord, firstValue, isRecord } from "./values";

/** A guide counts when its reports hold at least one report. */
export function isValidDataGuide(guide: unknown): guide is DataGuide {
  return isRecord(guide) && Object.keys(asRecord(guide.reports)).length > 0;
}

export function firstValidDataGuide(...guides: unknown[]): DataGuide | undefined {
  return guides.find(isValidDataGuide);
}

const reportKey = (name: string) => name.trim().toLowerCase();

/**
 * The guide to show: the return's guide with the built-in reports it lacks
 * added after its own; else the first valid of the return's guide, the
 * built-in guide and the fallbacks.
 */
export function mergeDataGuides(builtIn: unknown, returned: unknown, ...fallbacks: unknown[]): DataGuide | undefined {
  if (!isValidDataGuide(builtIn) || !isValidDataGuide(returned)) return firstValidDataGuide(returned, builtIn, ...fallbacks);
  const own = asRecord(returned.reports);
  const present = new Set(Object.keys(own).map(reportKey));
  const added = Object.entries(asRecord(builtIn.reports)).filter(([name]) => !present.has(reportKey(name)));
  if (added.length === 0) return returned;
  const source = `${firstValue(returned.source) ?? "Return's data guide"}; ${added.map(([name]) => name).join(", ")} from ${
    firstValue(builtIn.source) ?? "Zarvo's built-in guide"
  }`;
  return { ...returned, source, reports: { ...own, ...Object.fromEntries(added) } };
}

/** The guide Zarvo carries for a profile's provider (and Meta service), if any. */
export function builtInDataGuide(provider: string, entry: RawData): DataGuide | undefined {
  if (provider === "apple") return APPLE_GUIDE;
  if (provider === "whatsapp") return WHATSAPP_GUIDE;
  if (provider === "snapchat") return SNAPCHAT_GUIDE;
  if (provider === "meta") {
    const service = metaService(entry);
    if (service === "Facebook") return FACEBOOK_GUIDE;
    if (service === "Instagram") return INSTAGRAM_GUIDE;
  }
  return undefined;
}

export type ProfileGuides = Pick<Profile, "dataGuide" | "returnDataGuide" | "defaultDataGuide">;

/** The three guides of a profile from its return's guide and the built-in one. */
export function profileGuides(returned: DataGuide | undefined, builtIn: DataGuide | undefined): ProfileGuides {
  const guides: ProfileGuides = {};
  if (returned) guides.returnDataGuide = returned;
  if (builtIn) guides.defaultDataGuide = builtIn;
  const shown = mergeDataGuides(builtIn, returned);
  if (shown) guides.dataGuide = shown;
  return guides;
}

/** The guides of profile `b` joined into profile `a` (b's first). */
export function joinedDataGuides(a: ProfileGuides, b: ProfileGuides): ProfileGuides {
  const returned = firstValidDataGuide(b.returnDataGuide, a.returnDataGuide);
  const builtIn = firstValidDataGuide(b.defaultDataGuide, a.defaultDataGuide);
  const guides: ProfileGuides = {};
  if (returned) guides.returnDataGuide = returned;
  if (builtIn) guides.defaultDataGuide = builtIn;
  const shown = mergeDataGuides(builtIn, returned, b.dataGuide, a.dataGuide);
  if (shown) guides.dataGuide = shown;
  return guides;
}
