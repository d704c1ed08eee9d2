// E-mail evidence of a return (message headers and their addresses), and
// which profile of the case it belongs to.

import type { EmailEvidenceRecord, EmailEvidenceStore, Profile } from "../types";
import { asRecord, asRecords, emailOf, firstValue, uniqueValues } from "../values";

function finite(value: unknown): number | undefined {
  const number = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  return typeof number === "number" && Number.isFinite(number) ? number : undefined;
}

export function toEmailEvidenceRecord(entry: Record<string, unknown>): EmailEvidenceRecord {
  const sourceName = firstValue(entry.source_name) ?? firstValue(entry.source_file);
  const sourceFile = firstValue(entry.source_file) ?? firstValue(entry.source_name);
  const id = firstValue(entry.id) ?? [entry.source_file, entry.source_row, entry.date_raw, entry.subject].map((part) => firstValue(part) ?? "").join(":");
  const record: EmailEvidenceRecord = {
    id,
    entryType: (firstValue(entry.entry_type) ?? "unknown").toLowerCase(),
    googleAccountIds: uniqueValues(entry.google_account_ids ?? entry.googleAccountIds),
    allEmails: uniqueValues(entry.all_emails),
    domains: uniqueValues(entry.domains),
    allIps: uniqueValues(entry.all_ips),
    publicIps: uniqueValues(entry.public_ips),
    privateOtherIps: uniqueValues(entry.private_other_ips),
  };
  if (sourceName !== undefined) record.sourceName = sourceName;
  if (sourceFile !== undefined) record.sourceFile = sourceFile;
  const row = finite(entry.source_row);
  if (row !== undefined) record.sourceRow = row;
  const texts: [keyof EmailEvidenceRecord, string][] = [
    ["dateRaw", "date_raw"],
    ["dateUtc", "date_utc"],
    ["from", "from"],
    ["to", "to"],
    ["subject", "subject"],
    ["details", "details"],
    ["contentText", "content_text"],
  ];
  for (const [field, key] of texts) {
    const value = firstValue(entry[key]);
    if (value !== undefined) (record as unknown as Record<string, unknown>)[field] = value;
  }
  return record;
}

/** A store descriptor for e-mail evidence, when it names a store that holds records. */
export function toEmailEvidenceStore(descriptor: unknown): EmailEvidenceStore | undefined {
  const d = asRecord(descriptor);
  const path = typeof d.path === "string" ? d.path.trim() : "";
  const count = finite(d.count);
  if (!path || count === undefined || count <= 0) return undefined;
  const topDomains = asRecords(d.top_domains ?? d.topDomains)
    .map((entry) => ({ domain: firstValue(entry.domain) ?? "", count: finite(entry.count) ?? 0 }))
    .filter((entry) => entry.domain !== "" && entry.count > 0);
  return {
    path,
    count,
    format: "sqlite",
    schemaVersion: finite(d.schema_version ?? d.schemaVersion) ?? 1,
    previewCount: finite(d.preview_count ?? d.previewCount) ?? 0,
    googleAccountIds: uniqueValues(d.google_account_ids ?? d.googleAccountIds),
    topDomains,
  };
}

/** The addresses that identify a profile to its e-mail evidence. */
export function profileAddressSet(profile: Profile): Set<string> {
  const addresses = [...profile.contact.emails, ...profile.identifiers.filter((row) => row.type === "email").map((row) => row.value), profile.primaryIdentifier]
    .map(emailOf)
    .filter(Boolean);
  return new Set(addresses);
}

function recordAddresses(record: EmailEvidenceRecord): string[] {
  return [...record.allEmails, record.from, record.to, record.details, record.sourceName, record.sourceFile].map(emailOf).filter(Boolean);
}

export function emailRecordBelongsTo(record: EmailEvidenceRecord, profile: Profile, addresses = profileAddressSet(profile)): boolean {
  if (profile.provider === "google" && record.googleAccountIds.length > 0) return record.googleAccountIds.includes(profile.id);
  if (addresses.size === 0) return false;
  return recordAddresses(record).some((address) => addresses.has(address));
}

/**
 * The profile a set of records belongs to among the candidates: the Google
 * account the records name, else the candidate the records point to most.
 * Records that name Google accounts none of the candidates is are scored like
 * any others rather than dropped.
 */
export function bestProfileFor(records: readonly EmailEvidenceRecord[], candidates: readonly Profile[]): Profile | undefined {
  const googleIds = new Set(records.flatMap((record) => record.googleAccountIds));
  if (googleIds.size > 0) {
    const named = candidates.find((candidate) => candidate.provider === "google" && googleIds.has(candidate.id));
    if (named) return named;
  }
  let best: Profile | undefined;
  let bestScore = 0;
  for (const candidate of candidates) {
    const addresses = profileAddressSet(candidate);
    if (addresses.size === 0) continue;
    let score = 0;
    for (const record of records) {
      if (candidate.provider === "google" && record.googleAccountIds.includes(candidate.id)) score += 20;
      if (emailRecordBelongsTo(record, candidate, addresses)) score += 1;
      const where = `${record.sourceName ?? ""} ${record.sourceFile ?? ""}`.toLowerCase();
      if ([...addresses].some((address) => where.includes(address))) score += 5;
    }
    if (score > bestScore) {
      best = candidate;
      bestScore = score;
    }
  }
  if (best) return best;
  const google = candidates.filter((candidate) => candidate.provider === "google");
  if (google.length === 1) return google[0];
  return candidates.length === 1 ? candidates[0] : undefined;
}
