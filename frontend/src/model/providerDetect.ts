// Which provider a profile entry of a parse result belongs to.

import type { RawData } from "./types";
import { firstValue } from "./values";

/** The provider text an entry is read under: its own, else Apple for a DSID, else the result's. */
export function providerText(result: RawData, entry: RawData): string {
  return (
    firstValue(entry.provider) ?? (firstValue(entry.dsids) !== undefined ? "apple" : undefined) ?? firstValue(result.detected_provider) ?? firstValue(result.provider) ?? "apple"
  );
}

type Rule = [key: string, test: (text: string) => boolean];

const contains =
  (...words: string[]) =>
  (text: string) =>
    words.some((word) => text.includes(word));
const is =
  (...words: string[]) =>
  (text: string) =>
    words.includes(text);
const either =
  (...tests: ((text: string) => boolean)[]) =>
  (text: string) =>
    tests.some((test) => test(text));

const RULES: Rule[] = [
  ["access_control", contains("access_control", "access control")],
  ["att", either(is("att"), contains("at&t"))],
  ["tmobile", either(is("tmobile"), contains("t-mobile"))],
  ["boost", either(is("boost"), contains("boost mobile"))],
  ["verizon", either(is("verizon"), contains("verizon wireless"))],
  ["digicel", is("digicel")],
  ["flow", is("flow")],
  ["tdas", is("tdas")],
  ["batch_search", either(is("batch_search"), contains("batch search"))],
  ["geofence", contains("geofence")],
  ["google", contains("google")],
  ["meta", contains("meta", "instagram", "facebook")],
  ["whatsapp", contains("whatsapp")],
  ["textnow", contains("textnow")],
  ["pinger", contains("pinger", "textfree")],
  ["tiktok", contains("tiktok")],
  ["snapchat", contains("snapchat", "snap inc")],
  ["discord", contains("discord")],
  ["x", either(is("x"), contains("twitter", "x corp"))],
  ["lyft", contains("lyft")],
  ["berla", contains("berla")],
  ["flock", contains("flock")],
  ["leonardo", contains("leonardo", "elsag")],
  ["usps", either(is("usps"), contains("usps parcel"))],
  ["life360", contains("life360", "life 360")],
  ["onstar", contains("onstar")],
  ["microsoft", contains("microsoft", "outlook")],
  ["media", either(is("media"), contains("media folder", "media review"))],
  ["mobile_device", contains("mobile_device", "mobile-device", "mobile device", "graykey", "cellebrite", "ufdr")],
  ["kick", contains("kick")],
  ["apple", contains("apple")],
];

/** The provider key of a provider text; "unknown" when no rule knows it. */
export function providerKeyOf(text: string): string {
  const lower = text.trim().toLowerCase();
  return RULES.find(([, test]) => test(lower))?.[0] ?? "unknown";
}

export function detectProviderKey(result: RawData, entry: RawData): string {
  return providerKeyOf(providerText(result, entry));
}
