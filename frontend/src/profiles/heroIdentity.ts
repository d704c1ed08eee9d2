// What the hero of a Meta or Google profile names the account by: the
// heading with what it is, the name under it, the bio, the id line and the
// primary identifier when it says something the others do not.

import type { Profile } from "../model/types";
import { asRecord, emailOf, firstValue } from "../model/values";

export interface HeroIdentity {
  heading: string;
  headingTitle?: string;
  name?: string;
  bio?: string;
  /** "<idLabel> <id>" under a heading that is not it. */
  idLine?: string;
  primary?: string;
}

const same = (a: string | undefined, b: string | undefined) => a !== undefined && b !== undefined && a.trim().toLowerCase() === b.trim().toLowerCase();
const digits = (value: string) => value.replace(/\D/g, "");

/** Whether the primary identifier is worth its own line for this provider. */
function primaryShown(profile: Profile, shown: (string | undefined)[]): string | undefined {
  const primary = profile.primaryIdentifier?.trim();
  if (!primary || shown.some((text) => same(text, primary)) || same(primary, profile.id)) return undefined;
  const provider = profile.provider;
  const email = emailOf(primary);
  if (email && profile.contact.emails.some((known) => emailOf(known) === email) && provider !== "google" && provider !== "apple") return undefined;
  const own = digits(primary);
  const phoneMatch = own.length >= 7 && profile.contact.phoneNumbers.some((phone) => digits(phone).length >= 7 && digits(phone).slice(-7) === own.slice(-7));
  const phoneProviders = ["whatsapp", "textnow", "pinger"];
  if (phoneMatch && !phoneProviders.includes(provider) && !/whatsapp/i.test(profile.providerLabel)) return undefined;
  return primary;
}

function withLines(profile: Profile, heading: string, headingTitle: string | undefined, name: string | undefined, bio?: string): HeroIdentity {
  const idLine = `${profile.profileIdLabel} ${profile.id}`;
  const identity: HeroIdentity = { heading, headingTitle };
  if (name && !same(name, heading)) identity.name = name;
  if (bio) identity.bio = bio;
  if (heading !== idLine) identity.idLine = idLine;
  const primary = primaryShown(profile, [heading, name, profile.id]);
  if (primary) identity.primary = primary;
  return identity;
}

export function metaIdentity(profile: Profile): HeroIdentity {
  const facts = asRecord(profile.raw.meta_account_facts);
  const vanity = firstValue(facts.vanity_name);
  const referenced = firstValue(facts.referenced_name);
  const username = vanity ?? referenced;
  const name = profile.contact.name ?? firstValue(facts.full_name) ?? profile.contact.names[0];
  const bio = firstValue(facts.bio ?? facts.about_me);
  const heading = username ?? name ?? `${profile.profileIdLabel} ${profile.id}`;
  const title = username ? (vanity ? "Vanity name" : "Name this return uses for this account elsewhere") : name ? "Name" : undefined;
  return withLines(profile, heading, title, name, bio);
}

export function googleIdentity(profile: Profile): HeroIdentity {
  const address = emailOf(profile.primaryIdentifier) ? profile.primaryIdentifier.trim() : profile.contact.emails.find((email) => emailOf(email) !== "");
  const name = profile.contact.name ?? profile.contact.names[0];
  if (address) return withLines(profile, address, "Account address", name);
  return withLines(profile, name ?? `${profile.profileIdLabel} ${profile.id}`, name ? "Name" : undefined, name);
}
