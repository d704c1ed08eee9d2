// How a profile is named, ordered and found in the case's lists.

import type { Profile } from "../types";
import { asRecord, emptyValueText, flattenValues } from "../values";

export interface MetaNaming {
  username: string;
  /** The username is the facts' referenced name, which differs from their own username. */
  usernameFromReferencedName: boolean;
  /** The username was taken from the account's username history. */
  usernameFromHistory: boolean;
  name: string;
  biography: string;
}

function blanked(value: unknown): string {
  return emptyValueText(typeof value === "number" ? String(value) : value);
}

const ALL_DIGITS = /^\d+$/;

/** The username, name and biography a Meta profile shows, from its account facts. */
export function metaNaming(profile: Pick<Profile, "raw" | "displayName">): MetaNaming {
  const facts = asRecord(profile.raw.meta_account_facts);
  const history = flattenValues(profile.raw.meta_usernames).map(blanked).filter(Boolean);
  const ownUsername = blanked(facts.username);
  let username = blanked(facts.vanity_name) || ownUsername;
  let usernameFromHistory = false;
  let usernameFromReferencedName = false;
  if (!username && history.length > 0) {
    username = history[0];
    usernameFromHistory = true;
  }
  if (ALL_DIGITS.test(username)) {
    const named = history.find((entry) => !ALL_DIGITS.test(entry));
    const referenced = blanked(facts.referenced_name);
    if (named) {
      username = named;
      usernameFromHistory = true;
    } else if (referenced) {
      usernameFromReferencedName = referenced.toLowerCase() !== ownUsername.toLowerCase();
      usernameFromHistory = false;
      username = referenced;
    }
  }
  const names = flattenValues(profile.raw.names).map(blanked).filter(Boolean);
  return {
    username,
    usernameFromReferencedName,
    usernameFromHistory,
    name: blanked(facts.full_name) || names[0] || profile.displayName,
    biography: blanked(facts.about_me) || blanked(facts.biography) || blanked(facts.bio),
  };
}

const listNames = new WeakMap<Profile, string>();

/** The name a profile is listed under; a profile value never changes, so it is kept with it. */
export function listName(profile: Profile): string {
  const cached = listNames.get(profile);
  if (cached !== undefined) return cached;
  let name = "";
  if (profile.provider === "meta") {
    const naming = metaNaming(profile);
    name = naming.username || naming.name;
  }
  const listed = (name || profile.displayName || profile.primaryIdentifier || "Unknown").trim();
  listNames.set(profile, listed);
  return listed;
}

/** The label a profile is listed under, with a Meta account's own name after its username. */
export function profileLabel(profile: Profile): string {
  const label = listName(profile);
  if (profile.provider !== "meta") return label;
  const naming = metaNaming(profile);
  return naming.name && naming.username && naming.name !== naming.username ? `${label} · ${naming.name}` : label;
}

// Digit runs compare by value, and neither case nor accents decide the order.
const collator = new Intl.Collator("en", { numeric: true, sensitivity: "base" });

export function compareProfiles(a: Profile, b: Profile): number {
  return collator.compare(listName(a), listName(b)) || collator.compare(a.id, b.id) || collator.compare(a.profileIdLabel, b.profileIdLabel);
}

export function sortProfiles(profiles: readonly Profile[]): Profile[] {
  return [...profiles].sort(compareProfiles);
}

const searchTexts = new WeakMap<Profile, string>();

const META_CATEGORY_KEYS = ["category", "activity_category", "activity_section", "thread_source"];

/**
 * Every text, number and boolean of the profile, lower-cased, for the
 * sidebar's filter. A profile value never changes, so its text is kept with it.
 */
export function profileSearchText(profile: Profile): string {
  const cached = searchTexts.get(profile);
  if (cached !== undefined) return cached;
  const words: string[] = [];
  const visited = new Set<object>();
  const stack: unknown[] = [profile];
  while (stack.length > 0) {
    const value = stack.pop();
    if (typeof value === "string" || typeof value === "number" || typeof value === "boolean") {
      words.push(String(value));
    } else if (value && typeof value === "object" && !visited.has(value)) {
      visited.add(value);
      const children = Array.isArray(value) ? value : Object.values(value);
      for (let i = children.length - 1; i >= 0; i -= 1) stack.push(children[i]);
    }
  }
  const communications = profile.raw.meta_communications;
  if (Array.isArray(communications)) {
    const categories = new Set<string>();
    for (const entry of communications) {
      const fields = asRecord(entry);
      for (const key of META_CATEGORY_KEYS) {
        const text = typeof fields[key] === "string" ? (fields[key] as string).trim() : "";
        if (text) categories.add(text);
      }
    }
    words.push("meta activity categories", ...categories);
  }
  const text = words.join(" ").toLowerCase();
  searchTexts.set(profile, text);
  return text;
}
