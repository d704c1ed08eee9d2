// The country and region of a written phone number: North American numbers
// by their area code, others by the phone-number library's country, else by
// the longest country calling code the digits begin with.

import { getCountries, getCountryCallingCode, parsePhoneNumberFromString, type CountryCode } from "libphonenumber-js";
import { ITU_CALLING_CODES, NANP_AREA_CODES } from "./numberingPlans";

const PHONE_RUN = /(?:\+|\(?\d)[\d\s.()-]{6,}\d/;

/** The first phone-shaped run of a text: a "+" or digit (an opening bracket kept with it), then at least six digits, spaces, dots, dashes or brackets, ending in a digit. */
export function phoneRun(text: string): string | undefined {
  const match = PHONE_RUN.exec(text);
  return match && (match[0].match(/\d/g) ?? []).length >= 7 ? match[0] : undefined;
}

const regionNames = new Intl.DisplayNames(["en"], { type: "region" });

const countryNames = new Map<string, string | undefined>();

function countryName(country: CountryCode | undefined): string | undefined {
  if (!country) return undefined;
  if (!countryNames.has(country)) {
    let name: string | undefined;
    try {
      name = regionNames.of(country) ?? undefined;
    } catch {
      name = undefined;
    }
    countryNames.set(country, name);
  }
  return countryNames.get(country);
}

let libraryCodes: Map<string, string> | undefined;

/** Each calling code the library knows with the English name of its first country. */
function libraryCallingCodes(): Map<string, string> {
  if (libraryCodes) return libraryCodes;
  libraryCodes = new Map();
  for (const country of getCountries()) {
    const code = getCountryCallingCode(country);
    const name = countryName(country);
    if (name && !libraryCodes.has(code)) libraryCodes.set(code, name);
  }
  // Shared codes read as the plan's own name rather than one of their countries.
  for (const code of ["1", "7"]) libraryCodes.set(code, ITU_CALLING_CODES[code]);
  return libraryCodes;
}

function longestPrefix(digits: string, table: ReadonlyMap<string, string>): { code: string; name: string } | undefined {
  for (let length = Math.min(3, digits.length); length >= 1; length--) {
    const name = table.get(digits.slice(0, length));
    if (name) return { code: digits.slice(0, length), name };
  }
  return undefined;
}

const ituTable: ReadonlyMap<string, string> = new Map(Object.entries(ITU_CALLING_CODES));

const byPrefix = (digits: string) => longestPrefix(digits, libraryCallingCodes()) ?? longestPrefix(digits, ituTable);

export interface PhoneLocation {
  /** "+<code>" when the written number does not already begin with it. */
  prefix?: string;
  /** "<country> / <region>", or the country alone. */
  location?: string;
}

/** The country prefix and location of a number text's first line. */
export function phoneLocation(text: string): PhoneLocation {
  const line = text.split("\n")[0];
  const run = phoneRun(line);
  const digits = (run ?? line).replace(/\D/g, "");
  if (!digits) return {};
  const parsed = digits.length === 10 ? parsePhoneNumberFromString(digits, "US") : parsePhoneNumberFromString(`+${digits}`);
  let code: string | undefined;
  let location: string | undefined;
  const full = digits.length === 10 ? `1${digits}` : digits;
  if (full.length >= 11 && full.startsWith("1")) {
    code = "1";
    const area = NANP_AREA_CODES.get(full.slice(1, 4));
    const country = area ? (area.canadian ? "Canada" : "United States") : (countryName(parsed?.country) ?? ITU_CALLING_CODES["1"]);
    location = area ? `${country} / ${area.region}` : country;
  } else if (parsed?.countryCallingCode) {
    code = parsed.countryCallingCode;
    location = countryName(parsed.country) ?? byPrefix(code)?.name ?? "Unknown country";
  } else {
    const found = byPrefix(digits);
    if (!found) return {};
    code = found.code;
    location = found.name;
  }
  const written = `+${(run ?? line).replace(/[\s.()\-+]/g, "")}`;
  return { prefix: written.startsWith(`+${code}`) ? undefined : `+${code}`, location };
}
