// The sidebar's search through the profiles' stored messages: one store at a
// time, so a large case never starts dozens of store searches at once, and
// abandoned as soon as a newer query or another case takes its place.
import { profileKey } from "../../model/caseFile";
import { messageStorePath } from "../../model/recordStores";
import type { Profile } from "../../model/types";
import { invokeCommand } from "../../shell";
import { phoneQuery } from "./filters";

export const MESSAGE_SEARCH_MIN = 3;

export interface MessageSearch {
  query: string;
  matches: ReadonlySet<string>;
  pending: boolean;
  failed: number;
  /** The message stores it searched (`messageStoresKey`). */
  stores: string;
}

/** Which profile holds which message store: a search stays current while this does. */
export function messageStoresKey(profiles: readonly Profile[]): string {
  return JSON.stringify(
    profiles.flatMap((profile) => {
      const path = messageStorePath(profile);
      return path === undefined ? [] : [[profileKey(profile), path]];
    }),
  );
}

/**
 * Searches every profile's message store in order. `current` is asked after
 * each answer; once it says no, the run stops without reporting again.
 */
export async function runMessageSearch(query: string, profiles: readonly Profile[], stores: string, current: () => boolean, report: (state: MessageSearch) => void): Promise<void> {
  const matches = new Set<string>();
  let failed = 0;
  const phone = phoneQuery(query);
  const state = (pending: boolean): MessageSearch => ({ query, matches: new Set(matches), pending, failed, stores });
  report(state(true));
  for (const profile of profiles) {
    const path = messageStorePath(profile);
    if (path === undefined) continue;
    try {
      if ((await invokeCommand("search_profile_message_store", { path, query, phone })) === true) matches.add(profileKey(profile));
    } catch {
      failed += 1;
    }
    if (!current()) return;
    report(state(true));
  }
  report(state(false));
}

/** The line under the search field while there is text. */
export function searchHint(text: string, search: MessageSearch | null): string {
  const query = text.trim();
  if (search && search.query === query && search.pending) return "Searching message stores…";
  if (Array.from(query).length < MESSAGE_SEARCH_MIN) return "Use 3+ characters to include stored messages";
  if (!search || search.query !== query) return "Profiles - press Enter to search messages too";
  if (search.failed > 0) return `${search.failed} message store${search.failed === 1 ? "" : "s"} unavailable`;
  return "Profiles and messages";
}
