// Small value rules shared by the profile builders, the merging code and the
// profile screens: value lists, empty values, e-mail and phone forms.

/**
 * Flattens a value into its list of non-empty trimmed texts. Arrays and sets
 * are flattened element by element; plain objects give nothing, because their
 * text form ("[object Object]") is never a value a return meant to state.
 */
export function flattenValues(value: unknown): string[] {
  const out: string[] = [];
  const visit = (item: unknown): void => {
    if (item === null || item === undefined) return;
    if (Array.isArray(item) || item instanceof Set) {
      for (const inner of item) visit(inner);
      return;
    }
    if (typeof item === "object" || typeof item === "function" || typeof item === "symbol") return;
    const text = String(item).trim();
    if (text) out.push(text);
  };
  visit(value);
  return out;
}

/** The first text of a value's flattened list (found without building the list). */
export function firstValue(value: unknown): string | undefined {
  if (value === null || value === undefined) return undefined;
  if (Array.isArray(value) || value instanceof Set) {
    for (const inner of value) {
      const found = firstValue(inner);
      if (found !== undefined) return found;
    }
    return undefined;
  }
  if (typeof value === "object" || typeof value === "function" || typeof value === "symbol") return undefined;
  const text = String(value).trim();
  return text === "" ? undefined : text;
}

/**
 * Flattens the values and keeps each text once, comparing without case; the
 * first spelling and the order of first appearance are kept.
 */
export function uniqueValues(...values: unknown[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const text of flattenValues(values)) {
    const key = text.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(text);
  }
  return out;
}

const EMPTY_TEXT = /^(?:no responsive records?(?: located)?|unknown|n\/a|null|none|-)$/i;

/**
 * The text a screen shows for a value, with the returns' ways of saying
 * "nothing" turned into an empty text. Arrays give their elements' texts on
 * separate lines.
 */
export function emptyValueText(value: unknown): string {
  if (Array.isArray(value)) {
    return value
      .map(emptyValueText)
      .filter((text) => text !== "")
      .join("\n");
  }
  if (typeof value !== "string") return "";
  const text = value.trim();
  return EMPTY_TEXT.test(text) ? "" : text;
}

/** Trimmed, lower-cased, with runs of white space collapsed to one blank. */
export function lowerForm(value: unknown): string {
  if (value === null || value === undefined) return "";
  return String(value).trim().toLowerCase().replace(/\s+/g, " ");
}

const EMAIL_PATTERN = /[a-z0-9._%+-]+@[a-z0-9.-]+\.[a-z]{2,}/;

/** The first e-mail address in the text, lower-cased, or an empty text. */
export function emailOf(value: unknown): string {
  if (value === null || value === undefined) return "";
  const match = EMAIL_PATTERN.exec(String(value).toLowerCase());
  return match ? match[0] : "";
}

/** The plus-and-digits form of a phone number ("+1" for ten US digits). */
export function phoneForm(value: unknown): string {
  if (value === null || value === undefined) return "";
  const digits = String(value).replace(/\D/g, "");
  if (!digits) return "";
  if (digits.length === 10) return `+1${digits}`;
  return `+${digits}`;
}

const PHONE_TEXT = /^[\d\s+().-]+$/;

/** The ten US digits of a text written only as a phone number, else undefined. */
export function usTenDigitForm(value: unknown): string | undefined {
  if (value === null || value === undefined) return undefined;
  const text = String(value);
  if (!PHONE_TEXT.test(text)) return undefined;
  const digits = text.replace(/\D/g, "");
  if (digits.length === 10) return digits;
  if (digits.length === 11 && digits.startsWith("1")) return digits.slice(1);
  return undefined;
}

const PHONE_SEPARATORS = "[\\s.()\\-]*";

/**
 * Whether a text mentions the queried number. A US number matches however the
 * text punctuates it, with or without a leading 1 or +1, but never as part of
 * a longer run of digits; any other query is a plain substring test.
 */
export function mentionsPhone(text: unknown, query: unknown): boolean {
  const haystack = text === null || text === undefined ? "" : String(text);
  const ten = usTenDigitForm(query);
  if (ten) {
    const digits = ten.split("").join(PHONE_SEPARATORS);
    const pattern = new RegExp(`(?<!\\d)(?:\\+?1${PHONE_SEPARATORS})?${digits}(?!\\d)`);
    return pattern.test(haystack);
  }
  const needle = query === null || query === undefined ? "" : String(query).trim().toLowerCase();
  return haystack.toLowerCase().includes(needle);
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return !!value && typeof value === "object" && !Array.isArray(value);
}

/** A keyed object, or an empty one for anything else (lists included). */
export function asRecord(value: unknown): Record<string, unknown> {
  return isRecord(value) ? value : {};
}

/** The object entries of a list; anything else reads as an empty list. */
export function asRecords(value: unknown): Record<string, unknown>[] {
  return Array.isArray(value) ? value.filter(isRecord) : [];
}
