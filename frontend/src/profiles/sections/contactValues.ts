// The texts of the contact section: a date shown by its date part, the tags
// the return put on a value with their explanations, and the e-mails with
// private-relay addresses after the others.

import { formatInZone } from "../../model/returnTime";
import { emailOf } from "../../model/values";
import { MONTH_NAMES } from "../../model/dateText";

const MONTHS = MONTH_NAMES.join("|");
const DATE_PART = new RegExp(`\\d{4}-\\d{2}-\\d{2}|\\d{1,2}/\\d{1,2}/\\d{4}|(?:${MONTHS}) \\d{1,2}, \\d{4}`);

/** A date text with "+00:00" and a trailing "Z" read as " UTC". */
export const utcWords = (text: string) => text.replace(/\+00:00$/, " UTC").replace(/(\d)Z$/, "$1 UTC");

/** A date shown by its date part, with the full text as hover. */
export function datePart(text: string): { shown: string; hover: string } {
  const hover = utcWords(text.trim());
  return { shown: DATE_PART.exec(hover)?.[0] ?? hover, hover };
}

const TAG_DATE = /\d{4}-\d{2}-\d{2}(?:[T ]\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?)?(?:\s?(?:Z|[+-]\d{2}:\d{2}|UTC))?/g;

/** A tag's dates written in the display zone; a date without a time (or any date, when `dateOnly`) shows its date alone. */
export function tagText(tag: string, zone: string, dateOnly = false): string {
  const shown = tag.replace(TAG_DATE, (date) => {
    const timed = /\d{2}:\d{2}/.test(date);
    const formatted = formatInZone(timed ? date : `${date.slice(0, 10)}T12:00:00Z`, zone);
    if (formatted === date) return date;
    return timed && !dateOnly ? formatted : datePart(formatted).shown;
  });
  return utcWords(shown);
}

const TAG_EXPLANATIONS: Record<string, string> = {
  "named in record":
    "An address a record in the return is about, with no more specific role given - for example the user on a Drive sharing record. It does not by itself mean the address is this account's own.",
  "recovery email": "Listed as the recovery address in the subscriber info.",
  "recovery sms": "Listed as the recovery phone number in the subscriber info.",
  verified: "Marked as verified in the subscriber info.",
  "verification email": "Used to verify the account, as listed in the subscriber info.",
  "verification phone": "Used to verify the account, as listed in the subscriber info.",
  writer: "Had permission to edit a Google Drive file.",
  reader: "Had permission to view a Google Drive file.",
  commenter: "Had permission to comment on a Google Drive file.",
  owner: "Listed as the owner of an item in the return, such as a Google Drive file.",
  organizer: "Organized a Google Calendar event.",
  attendee: "Was invited to a Google Calendar event.",
  creator: "Created an item in the return, such as a Google Calendar event or Drive file.",
  "google voice subscriber": "The address on the account's Google Voice subscription.",
  "google voice number": "The account's Google Voice phone number.",
  "forwarding phone": "A number Google Voice forwarded calls to.",
  "activity record": "Named in an activity record in the return.",
  "affinity target": 'Listed in a record\'s "affinity targets" field: accounts Google relates to this one. The return does not say how they are related.',
  "target account info": "Named in the target account information Google produced for the request.",
  "google account target association": "Named by Google as associated with the account the legal process targeted.",
  contact: "In the account's contacts.",
  "photo tag": "Tagged in a Google Photos item.",
};

/** The tags of a value's associations: "observed" left out, "account email" read as "Named in record". */
export function valueTags(associations: readonly string[]): string[] {
  return associations
    .filter((association) => association.trim().toLowerCase() !== "observed")
    .map((association) => (association.trim().toLowerCase() === "account email" ? "Named in record" : association));
}

/** What a tag means, when the program knows. */
export function tagExplanation(tag: string): string | undefined {
  const lower = tag.trim().toLowerCase();
  return TAG_EXPLANATIONS[lower] ?? (lower.startsWith("chat") ? "Took part in a Google Chat conversation." : undefined);
}

/** An address at the relay domain, with or without its top-level part. */
export function isRelayAddress(value: string, relayDomain: string): boolean {
  const address = emailOf(value);
  const domain = relayDomain.trim().toLowerCase();
  if (!address || !domain) return false;
  return address.endsWith(`@${domain}`) || address.endsWith(`@${domain.replace(/\.[^.]+$/, "")}`);
}

/** The address-shaped e-mails, the relay addresses after the others. */
export function contactEmailGroups(emails: readonly string[], relayDomain: string): { own: string[]; relays: string[] } {
  const shaped = emails.filter((email) => emailOf(email) !== "");
  return {
    own: shaped.filter((email) => !isRelayAddress(email, relayDomain)),
    relays: shaped.filter((email) => isRelayAddress(email, relayDomain)),
  };
}

/** More relay addresses than this fold behind a toggle. */
export const RELAY_FOLD_AFTER = 5;
