// What the dashboard's table of shared evidence lists: its search, the
// "Matched On" and "Accounts" filters with their counts, and what may be drawn
// as a network.
import type { ProfileRef } from "../model/types";
import type { Notice } from "../ui/dialogs/NoticeDialog";
import { plural } from "../exports/exportChoices";
import type { ListedConnection } from "./sharedIps";

export const matchedOn = (label: string) => label.replace(/^Shared /, "");

export function accountText(ref: ProfileRef): string {
  return `${ref.providerLabel}: ${ref.displayName || `${ref.profileIdLabel} ${ref.profileId}`}`;
}

/** The rows the search leaves: label, value, operator and every profile's provider, id and name, without case. */
export function searchConnections(connections: readonly ListedConnection[], search: string): ListedConnection[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return [...connections];
  return connections.filter((c) =>
    [c.label, c.value, c.ip?.operator ?? "", c.ip?.operatorKind ?? "", ...c.profileRefs.flatMap((r) => [r.providerLabel, r.profileIdLabel, r.profileId, r.displayName])]
      .join("\n")
      .toLowerCase()
      .includes(needle),
  );
}

export interface ConnectionFilters {
  search: string;
  /** A "Matched On" value, or "" for all. */
  matched: string;
  /** An account's text, or "" for all. */
  account: string;
}

const byMatched = (matched: string) => (c: ListedConnection) => !matched || matchedOn(c.label) === matched;
const byAccount = (account: string) => (c: ListedConnection) => !account || c.profileRefs.some((r) => accountText(r) === account);

export interface FilteredConnections {
  listed: ListedConnection[];
  /** Each "Matched On" value over the rows the search and the account filter leave. */
  matchedCounts: { label: string; count: number }[];
  /** Each account over the rows the search and the "Matched On" filter leave. */
  accountCounts: { label: string; count: number }[];
}

export function filterConnections(connections: readonly ListedConnection[], filters: ConnectionFilters): FilteredConnections {
  const searched = searchConnections(connections, filters.search);
  return {
    listed: searched.filter(byMatched(filters.matched)).filter(byAccount(filters.account)),
    matchedCounts: matchedOnCounts(searched.filter(byAccount(filters.account))),
    accountCounts: accountCounts(searched.filter(byMatched(filters.matched))),
  };
}

/** Each "Matched On" value with its count over the rows, most frequent first, then by name. */
export function matchedOnCounts(connections: readonly ListedConnection[]): { label: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const c of connections) counts.set(matchedOn(c.label), (counts.get(matchedOn(c.label)) ?? 0) + 1);
  return [...counts].map(([label, count]) => ({ label, count })).sort((a, b) => b.count - a.count || a.label.localeCompare(b.label));
}

const byName = new Intl.Collator("en", { sensitivity: "base", numeric: true });

/** Each account with the number of rows naming it, by name without case. */
export function accountCounts(connections: readonly ListedConnection[]): { label: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const c of connections) for (const text of new Set(c.profileRefs.map(accountText))) counts.set(text, (counts.get(text) ?? 0) + 1);
  return [...counts].map(([label, count]) => ({ label, count })).sort((a, b) => byName.compare(a.label, b.label));
}

/** The most connections the network view draws at once. */
export const NETWORK_LIMIT = 75;

/** Why a list cannot be drawn as a network, or null when it can. */
export function networkRefusal(count: number): Notice | null {
  if (count <= NETWORK_LIMIT) return null;
  return {
    title: "Too many connections to draw",
    message: `${count.toLocaleString("en-US")} shared identifiers is more than the network view can draw clearly. Narrow the list to ${NETWORK_LIMIT} or fewer with the Matched On or Accounts filters, or the search box, then choose Visualize Network again.`,
  };
}

/** The network dialog's subtitle: the number drawn and the filters that chose them. */
export function networkSubtitle(count: number, filters: ConnectionFilters): string {
  const parts = [plural(count, "shared identifier", "shared identifiers")];
  if (filters.matched) parts.push(filters.matched);
  if (filters.account) parts.push(filters.account);
  if (filters.search.trim()) parts.push(`matching “${filters.search.trim()}”`);
  return parts.join(" · ");
}
