// What the e-mail reader lists: one page of a profile's e-mail store as the
// store reader answers it, or the profile's own e-mail evidence records
// narrowed and ordered by the same rules in the page.
import { parseDateText } from "../model/dateText";
import { emailBound, inRangeTest, type RangeBounds } from "../model/rangeCounts";
import type { EmailEvidenceRecord } from "../model/types";

export const EMAIL_PAGE_SIZE = 50;

export type EmailDirection = "all" | "incoming" | "outgoing";

export interface EmailFilters {
  search: string;
  direction: EmailDirection;
  newestFirst: boolean;
}

export const emailBookmarksKey = (provider: string, id: string) => `zarvodesk.email-bookmarks.v1:${provider}:${id}:emails`;

export const EMAIL_VIEW_KEY = "zarvodesk.email-view.v1";
export const EMAIL_FOCUS_LIST_OPEN_KEY = "zarvodesk.email-focus-list-open.v1";

/** "split": the list beside the e-mail; "focus": the e-mail across the reader, the list on request. */
export type EmailView = "split" | "focus";
export const emailViewFrom = (text: string | null): EmailView => (text === "focus" ? "focus" : "split");

/** The account's own addresses as the direction filter takes them: trimmed, lower case, with an at sign. */
export const ownerAddresses = (addresses: Iterable<string>) => [
  ...new Set([...addresses].map((address) => address.trim().toLowerCase()).filter((address) => address.includes("@"))),
];

/** The arguments of one store page; `ids` narrows to the bookmarked e-mails. */
export function storePageArgs(
  path: string,
  offset: number,
  filters: EmailFilters,
  range: RangeBounds,
  owners: readonly string[],
  ids?: readonly string[],
): Record<string, unknown> {
  const args: Record<string, unknown> = {
    path,
    offset,
    limit: EMAIL_PAGE_SIZE,
    reverse: filters.newestFirst,
    search: filters.search.trim(),
    fromDate: emailBound(range.from),
    toDate: emailBound(range.to),
    exclude: [],
    direction: filters.direction === "all" ? "" : filters.direction,
    owners: [...owners],
  };
  if (ids) args.ids = [...ids];
  return args;
}

const sortTime = (record: EmailEvidenceRecord) => {
  const ms = parseDateText(record.dateUtc ?? record.dateRaw ?? "");
  return Number.isNaN(ms) ? undefined : ms;
};

/** The records of the page's own e-mail evidence that pass the filters, in the chosen order with undated ones last. */
export function filterInlineEmails(
  records: readonly EmailEvidenceRecord[],
  filters: EmailFilters,
  range: RangeBounds,
  owners: readonly string[],
  ids?: ReadonlySet<string>,
): EmailEvidenceRecord[] {
  const search = filters.search.trim().toLowerCase();
  const ranged = Boolean(range.from.trim() || range.to.trim());
  const inRange = inRangeTest(range);
  const outgoing = (record: EmailEvidenceRecord) => {
    const from = (record.from ?? "").toLowerCase();
    return owners.some((owner) => from.includes(owner));
  };
  const kept = records.filter((record) => {
    if (ids && !ids.has(record.id)) return false;
    if (search && !JSON.stringify(record).toLowerCase().includes(search)) return false;
    if (ranged && !inRange(record.dateUtc) && !inRange(record.dateRaw)) return false;
    if (filters.direction !== "all" && owners.length > 0 && outgoing(record) !== (filters.direction === "outgoing")) return false;
    return true;
  });
  const sign = filters.newestFirst ? -1 : 1;
  return kept
    .map((record, index) => ({ record, index, time: sortTime(record) }))
    .sort((a, b) => {
      if (a.time === undefined || b.time === undefined) return (a.time === undefined ? 1 : 0) - (b.time === undefined ? 1 : 0) || sign * (a.index - b.index);
      return sign * (a.time - b.time || a.index - b.index);
    })
    .map((entry) => entry.record);
}
