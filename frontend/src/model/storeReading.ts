// Reading a profile's stores whole through the program's reading commands:
// record stores with their earlier copies, the IP log, the e-mail evidence
// store; the hydration of a case before an export; and the owner keys that
// tell two copies of one store apart from two stores.

import { errorText } from "../util/errorText";
import { invokeJson } from "../shell";
import {
  extraRows,
  isPhoneRecordSection,
  joinedDescriptor,
  PHONE_RECORD_SECTION_KEYS,
  recordKey,
  recordStoreRef,
  rememberFullCount,
  storePathKey,
  storeSet,
  type RecordStoreRef,
} from "./recordStores";
import type { CaseFile, EmailEvidenceRecord, EmailEvidenceStore, IpAddressRow, Profile, RawData } from "./types";
import { asRecord, firstValue, flattenValues, isRecord } from "./values";

export const RECORD_PAGE_ROWS = 2000;
export const IP_LOG_PAGE_ROWS = 1000;
export const EMAIL_PAGE_ROWS = 1000;

/** A row of a record store with the group it belongs to ("" when none). */
export interface StoredRow {
  bucket: string;
  record: unknown;
}

export interface WholeStore {
  rows: StoredRow[];
  failedPaths: string[];
}

const whole = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const replyList = (value: unknown) => (Array.isArray(value) ? value : []);

/** A compact row with the store's shared values under it and its dictionary indexes looked up. */
function expandRecord(record: unknown, shared: RawData, dictionary: RawData): unknown {
  if (!isRecord(record)) return record;
  const expanded: RawData = { ...shared, ...record };
  for (const [field, entries] of Object.entries(dictionary)) {
    const index = expanded[field];
    if (Array.isArray(entries) && Number.isInteger(index) && (index as number) >= 0 && (index as number) < entries.length) expanded[field] = entries[index as number];
  }
  return expanded;
}

/** Every row of one store, page by page. */
async function readStorePages(store: RecordStoreRef): Promise<StoredRow[]> {
  const shared = asRecord(store.shared);
  const dictionary = asRecord(store.dictionary);
  const compact = Object.keys(shared).length > 0 || Object.keys(dictionary).length > 0;
  const rows: StoredRow[] = [];
  for (;;) {
    const reply = asRecord(await invokeJson("read_record_store_page", { path: store.path, offset: rows.length, limit: RECORD_PAGE_ROWS }));
    const page = replyList(reply.records);
    if (page.length === 0) break;
    for (const item of page) {
      const entry = asRecord(item);
      rows.push({
        bucket: typeof entry.bucket === "string" ? entry.bucket : "",
        record: compact ? expandRecord(entry.record, shared, dictionary) : entry.record,
      });
    }
    if (rows.length >= whole(reply.total)) break;
  }
  return rows;
}

/**
 * Every row a descriptor stands for: its stores and earlier copies, then the
 * rows held beside them, each row once. Fails only when no store could be read.
 */
export async function readWholeRecordStore(descriptor: RecordStoreRef): Promise<WholeStore> {
  const stores = storeSet(descriptor);
  const extras = extraRows(descriptor);
  const reads: StoredRow[][] = [];
  const failedPaths: string[] = [];
  // One store after another: each page is answered on the program's main thread.
  for (const store of stores) {
    try {
      reads.push(await readStorePages(store));
    } catch {
      failedPaths.push(String(store.path));
    }
  }
  if (stores.length > 0 && reads.length === 0) throw new Error(`Record store ${failedPaths.join(", ")} could not be read.`);
  let rows: StoredRow[];
  if (reads.length === 1 && extras.length === 0) {
    rows = reads[0];
  } else {
    const seen = new Set<string>();
    rows = [];
    for (const row of [...reads.flat(), ...extras.map((record) => ({ bucket: "", record }))]) {
      const key = `${row.bucket}|${recordKey(descriptor.field, row.record)}`;
      if (seen.has(key)) continue;
      seen.add(key);
      rows.push(row);
    }
  }
  if (failedPaths.length === 0 && isPhoneRecordSection(descriptor.field)) rememberFullCount(descriptor, rows.length);
  return { rows, failedPaths };
}

/** The rows as a raw field holds them: grouped by bucket when any row has one, else the records. */
export function rowsAsField(rows: readonly StoredRow[]): unknown {
  if (!rows.some((row) => row.bucket !== "")) return rows.map((row) => row.record);
  const grouped: Record<string, unknown[]> = {};
  for (const row of rows) (grouped[row.bucket] ??= []).push(row.record);
  return grouped;
}

function setText<T extends object>(target: T, key: keyof T, value: unknown): void {
  const text = firstValue(value);
  if (text !== undefined) (target as Record<string, unknown>)[key as string] = text;
}

/** An IP row of a profile from a row of its IP log store. */
export function ipLogRow(log: unknown): IpAddressRow {
  const item = asRecord(log);
  const row: IpAddressRow = {
    ip: firstValue(item.ip) ?? "",
    type: firstValue(item.source) ?? firstValue(item.type) ?? "Activity",
    count: 1,
  };
  setText(row, "sourceDetail", item.source_detail);
  setText(row, "port", item.port);
  setText(row, "route", item.route);
  setText(row, "status", item.status);
  setText(row, "dateTime", item.time);
  setText(row, "firstSeen", item.first_seen);
  setText(row, "lastSeen", item.last_seen);
  const sessions = Number(item.sessions);
  if (Number.isFinite(sessions) && sessions > 0) row.sessions = sessions;
  const source = item.source_ref ?? item.evidence_sources;
  if (source !== undefined && source !== null) row.source = source;
  return row;
}

/** The failure a store reply reports, if any. */
export function replyFailure(reply: RawData, fallback: string): string | undefined {
  if (reply.ok !== false && !reply.error) return undefined;
  return firstValue(reply.error) ?? fallback;
}

/** Every row of an IP log store, oldest first. */
export async function readWholeIpLog(path: string): Promise<IpAddressRow[]> {
  const rows: IpAddressRow[] = [];
  // Pages one after another: the program answers them on its main thread.
  for (;;) {
    const reply = asRecord(await invokeJson("read_ip_log_store_page", { path, offset: rows.length, limit: IP_LOG_PAGE_ROWS, sortDirection: "asc" }));
    const failure = replyFailure(reply, "Unable to read the IP log store.");
    if (failure) throw new Error(failure);
    const page = replyList(reply.logs);
    const total = whole(reply.total);
    if (page.length === 0 && rows.length < total) throw new Error("The IP log store ended before all of its entries were read.");
    rows.push(...page.map(ipLogRow));
    if (rows.length >= total) return rows;
  }
}

/** An e-mail evidence record from a row of the e-mail store; `position` stands in for a missing id. */
function storedEmailRecord(entry: RawData, position: number): EmailEvidenceRecord {
  const record: EmailEvidenceRecord = {
    id: firstValue(entry.id) ?? String(position),
    entryType: firstValue(entry.entry_type) ?? "unknown",
    sourceName: firstValue(entry.source_name) ?? firstValue(entry.source_file) ?? "",
    googleAccountIds: flattenValues(entry.google_account_ids),
    allEmails: flattenValues(entry.all_emails),
    domains: flattenValues(entry.domains),
    allIps: flattenValues(entry.all_ips),
    publicIps: flattenValues(entry.public_ips),
    privateOtherIps: flattenValues(entry.private_other_ips),
  };
  setText(record, "sourceFile", entry.source_file);
  const row = Number(entry.source_row);
  if (entry.source_row !== undefined && entry.source_row !== null && entry.source_row !== "" && Number.isFinite(row)) record.sourceRow = row;
  setText(record, "dateRaw", entry.date_raw);
  setText(record, "dateUtc", entry.date_utc);
  setText(record, "from", entry.from);
  setText(record, "to", entry.to);
  setText(record, "subject", entry.subject);
  return record;
}

/** Every record of a profile's e-mail evidence store, oldest first. */
export async function readWholeEmailStore(store: EmailEvidenceStore): Promise<EmailEvidenceRecord[]> {
  const records: EmailEvidenceRecord[] = [];
  let total = store.count;
  while (records.length < total) {
    const reply = asRecord(await invokeJson("read_email_store_page", { path: store.path, offset: records.length, limit: EMAIL_PAGE_ROWS, reverse: false }));
    const failure = replyFailure(reply, "Unable to read stored email evidence.");
    if (failure) throw new Error(failure);
    if (typeof reply.total === "number" && Number.isFinite(reply.total)) total = reply.total;
    const page = replyList(reply.records);
    if (page.length === 0) {
      if (records.length < total) throw new Error("Stored email export ended before all records were read.");
      break;
    }
    for (const entry of page) records.push(storedEmailRecord(asRecord(entry), records.length));
  }
  return records;
}

export interface HydratedProfile {
  profile: Profile;
  /** The raw "_store" keys whose stores could not all be read. */
  unreadable: string[];
}

/** A profile with every record store read into its raw fields. */
export async function hydrateProfileStores(profile: Profile): Promise<HydratedProfile> {
  const raw: RawData = { ...profile.raw };
  const unreadable: string[] = [];
  for (const key of Object.keys(profile.raw)) {
    if (!key.endsWith("_store")) continue;
    const field = key.slice(0, -"_store".length);
    const descriptor = recordStoreRef(profile.raw, field);
    if (!descriptor) continue;
    try {
      const { rows, failedPaths } = await readWholeRecordStore(descriptor);
      if (failedPaths.length > 0) {
        unreadable.push(key);
        continue;
      }
      raw[field] = rowsAsField(rows);
      raw[key] = { ...descriptor, rows_read: rows.length };
    } catch {
      unreadable.push(key);
    }
  }
  return { profile: { ...profile, raw }, unreadable };
}

const INCOMPLETE = "so this export would be incomplete. Nothing was written.";

/**
 * The case with every profile read in full: record stores, the IP log and
 * the e-mail evidence. Rejects with the reason at the first store that cannot
 * be read whole, before anything is written.
 */
export async function hydrateCaseForExport(caseFile: CaseFile): Promise<CaseFile> {
  const providers = [];
  for (const group of caseFile.providers) {
    const profiles: Profile[] = [];
    for (const original of group.profiles) {
      const { profile, unreadable } = await hydrateProfileStores(original);
      if (unreadable.length > 0) throw new Error(`Stored records for ${unreadable.join(", ")} could not be read, ${INCOMPLETE}`);
      const ipLog = asRecord(profile.raw.ip_log_store);
      if (typeof ipLog.path === "string" && ipLog.path.trim()) {
        try {
          profile.ipAddresses = await readWholeIpLog(ipLog.path);
        } catch (error) {
          const name = profile.displayName || profile.id;
          throw new Error(`The IP log for ${name} could not be read, ${INCOMPLETE} ${errorText(error)}`.trim());
        }
      }
      if (profile.emailEvidenceStore) {
        try {
          profile.emailEvidence = await readWholeEmailStore(profile.emailEvidenceStore);
        } catch (error) {
          throw new Error(errorText(error));
        }
      }
      profiles.push(profile);
    }
    providers.push({ ...group, profiles });
  }
  return { ...caseFile, providers };
}

const ownerKeys = new Map<string, string>();

/** Forgets the owner keys learnt so far (for tests). */
export function clearOwnerKeys(): void {
  ownerKeys.clear();
}

function withOwner(store: RecordStoreRef): RecordStoreRef {
  if (typeof store.owner_key === "string" && store.owner_key) return store;
  const known = ownerKeys.get(storePathKey(store.path));
  return known ? { ...store, owner_key: known } : store;
}

/** Each store of a descriptor's set with the owner key learnt for its path. */
function descriptorWithOwners(descriptor: RecordStoreRef): RecordStoreRef {
  const own = withOwner(descriptor);
  const earlier = Array.isArray(descriptor.earlier) ? descriptor.earlier.map((store) => (isRecord(store) ? withOwner(store) : store)) : undefined;
  const changed = own !== descriptor || (earlier ?? []).some((store, i) => store !== descriptor.earlier?.[i]);
  if (!changed) return descriptor;
  return earlier ? { ...own, earlier } : own;
}

function copiesOf(descriptor: RecordStoreRef): number {
  return 1 + (Array.isArray(descriptor.earlier) ? descriptor.earlier.length : 0);
}

function phoneDescriptors(caseFile: CaseFile): RecordStoreRef[] {
  return caseFile.providers.flatMap((group) =>
    group.profiles.flatMap((profile) => PHONE_RECORD_SECTION_KEYS.map((key) => recordStoreRef(profile.raw, key)).filter((d): d is RecordStoreRef => d !== undefined)),
  );
}

/**
 * The case with the owner keys of its phone-record stores filled in, and
 * every descriptor that names one store twice joined anew; undefined when
 * nothing changed. One `record_store_owner_keys` call asks for every path not
 * known yet (a failed call leaves them unknown).
 */
export async function withOwnerKeys(caseFile: CaseFile): Promise<CaseFile | undefined> {
  const wanted = new Map<string, string>();
  for (const descriptor of phoneDescriptors(caseFile)) {
    if (copiesOf(descriptor) < 2) continue;
    for (const store of [descriptor, ...(descriptor.earlier ?? []).filter(isRecord)]) {
      const key = storePathKey(store.path);
      if (!key || (typeof store.owner_key === "string" && store.owner_key) || ownerKeys.has(key)) continue;
      wanted.set(key, String(store.path));
    }
  }
  if (wanted.size > 0) {
    const paths = [...wanted.values()];
    let answer: unknown[] = [];
    try {
      answer = replyList(await invokeJson("record_store_owner_keys", { paths }));
    } catch {
      // Unknown owners: the stores are told apart by their paths alone.
    }
    [...wanted.keys()].forEach((key, i) => ownerKeys.set(key, typeof answer[i] === "string" ? (answer[i] as string) : ""));
  }
  let gained = false;
  const providers = caseFile.providers.map((group) => ({
    ...group,
    profiles: group.profiles.map((profile) => {
      let raw: RawData | undefined;
      for (const key of PHONE_RECORD_SECTION_KEYS) {
        const descriptor = recordStoreRef(profile.raw, key);
        if (!descriptor) continue;
        const owned = descriptorWithOwners(descriptor);
        if (owned !== descriptor) gained = true;
        const stores = storeSet(owned);
        const next = stores.length < copiesOf(owned) ? (joinedDescriptor(key, stores, extraRows(owned)) ?? owned) : owned;
        if (next !== descriptor) (raw ??= { ...profile.raw })[`${key}_store`] = next;
      }
      return raw ? { ...profile, raw } : profile;
    }),
  }));
  return gained ? { ...caseFile, providers } : undefined;
}
