// What a case-wide content search looks through: the store files of every
// profile, which the program searches, and the records a profile holds in
// the page without a store, which are searched here with the same rules and
// give hits of the same shape.
import { profileKey } from "../model/caseFile";
import { messageStorePath, storeDescriptorPath } from "../model/recordStores";
import type { CaseFile, Profile } from "../model/types";
import { asRecords } from "../model/values";
import {
  HITS_PER_SOURCE,
  anyFieldMatch,
  firstFieldMatch,
  firstPayloadText,
  trimSpace,
  type ContentHit,
  type ContentSearchReply,
  type ContentSnippet,
  type HitKind,
  type SourceKind,
} from "./contentMatch";

export interface SearchSource {
  key: string;
  kind: SourceKind;
  path: string;
}

export const MESSAGE_FIELDS = ["body", "share_text", "share", "subject", "title", "text", "caption"] as const;

export const SOURCE_KIND_OF: Record<HitKind, SourceKind> = { message: "messages", email: "emails", ip: "ips" };

/** The store sources of a case, profile by profile: messages, then e-mails, then the IP log. */
export function storeSources(caseFile: CaseFile): SearchSource[] {
  const sources: SearchSource[] = [];
  for (const group of caseFile.providers)
    for (const profile of group.profiles) {
      const key = profileKey(profile);
      const messages = messageStorePath(profile);
      if (messages !== undefined) sources.push({ key, kind: "messages", path: messages });
      const emails = profile.emailEvidenceStore?.path;
      if (emails) sources.push({ key, kind: "emails", path: emails });
      const ips = storeDescriptorPath(profile.raw, "ip_log_store");
      if (ips !== undefined) sources.push({ key, kind: "ips", path: ips });
    }
  return sources;
}

/** The profile of a key in the case, with its provider group's key. */
export function profileOfKey(caseFile: CaseFile, key: string): Profile | undefined {
  return groupedProfileOfKey(caseFile, key)?.profile;
}

export function groupedProfileOfKey(caseFile: CaseFile, key: string): { groupKey: string; profile: Profile } | undefined {
  for (const group of caseFile.providers) for (const profile of group.profiles) if (profileKey(profile) === key) return { groupKey: group.key, profile };
  return undefined;
}

/**
 * The store a hit's profile keeps its kind in now: a save moves the case's
 * stores into the saved case, and a mark made before keeps the old path.
 */
export function storePathOf(caseFile: CaseFile, hit: Pick<ContentHit, "profile_key" | "kind">): string | undefined {
  const kind = SOURCE_KIND_OF[hit.kind];
  return storeSources(caseFile).find((source) => source.key === hit.profile_key && source.kind === kind)?.path;
}

/** The messages a profile holds in the page: its communications list, when it keeps no message store. */
export function inlineMessages(profile: Profile): Record<string, unknown>[] {
  return messageStorePath(profile) === undefined ? asRecords(profile.raw.meta_communications) : [];
}

/** The records of a kind a profile holds in the page, in the shape a store row's payload has; empty when a store holds them. */
export function inlineList(profile: Profile, kind: HitKind): Record<string, unknown>[] {
  if (kind === "message") return inlineMessages(profile);
  if (kind === "email") return profile.emailEvidenceStore ? [] : profile.emailEvidence.map((record) => ({ ...record, content_text: record.contentText, date_utc: record.dateUtc }));
  if (storeDescriptorPath(profile.raw, "ip_log_store") !== undefined) return [];
  return profile.ipAddresses.map((row) => ({
    ...row,
    kind: row.type,
    source_detail: row.sourceDetail,
    time: row.dateTime ?? row.firstSeen ?? "",
  }));
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

function hitOf(key: string, kind: HitKind, index: number, record: Record<string, unknown>, snippet: ContentSnippet): ContentHit {
  const base = { profile_key: key, kind, store_path: "", row_id: index, snippet };
  if (kind === "message")
    return {
      ...base,
      item_id: firstPayloadText(record, ["id"]),
      time: firstPayloadText(record, ["sent"]),
      author: firstPayloadText(record, ["author", "from"]),
      thread_id: firstPayloadText(record, ["thread_id", "threadId"]),
      label: firstPayloadText(record, ["thread_name", "threadName"]),
    };
  if (kind === "email")
    return {
      ...base,
      item_id: text(record.id),
      time: text(record.date_utc),
      author: firstPayloadText(record, ["from"]),
      thread_id: "",
      label: firstPayloadText(record, ["subject"]),
    };
  const source = text(record.source);
  return {
    ...base,
    item_id: `ip-log:${index}`,
    time: text(record.time),
    author: "",
    thread_id: "",
    label: source !== "" ? source : text(record.kind),
  };
}

const FIELDS: Record<HitKind, readonly string[]> = {
  message: MESSAGE_FIELDS,
  email: ["subject", "content_text", "from", "to"],
  ip: ["ip", "source", "kind", "source_detail"],
};

/**
 * The hits among the records the case's profiles hold in the page, each
 * profile's kind counted as a source of its own (at most 300 hits listed).
 */
export function searchInlineRecords(caseFile: CaseFile, query: string, wholeWord: boolean): ContentSearchReply {
  const reply: ContentSearchReply = { hits: [], counts: [], unreadable: [] };
  const needle = trimSpace(query);
  if (Array.from(needle).length < 2) return reply;
  for (const group of caseFile.providers)
    for (const profile of group.profiles) {
      const key = profileKey(profile);
      for (const kind of ["message", "email", "ip"] as const) {
        const records = inlineList(profile, kind);
        if (records.length === 0) continue;
        let total = 0;
        for (let index = 0; index < records.length; index++) {
          const record = records[index];
          const fields = FIELDS[kind];
          // Past the hits listed, a record is only counted.
          if (total >= HITS_PER_SOURCE) {
            if (anyFieldMatch(record, fields, needle, wholeWord)) total++;
            continue;
          }
          const snippet = firstFieldMatch(record, fields, needle, wholeWord);
          if (!snippet) continue;
          total++;
          reply.hits.push(hitOf(key, kind, index, record, snippet));
        }
        reply.counts.push({ key, kind: SOURCE_KIND_OF[kind], total });
      }
    }
  return reply;
}
