// A case from the parse result the back end writes: one profile per account
// entry, grouped by provider, with the e-mail evidence attached to the
// profile it belongs to and the import's warnings.

import { buildProfile } from "../profile/buildProfile";
import { blankCaseDetails } from "../caseFile";
import { bestProfileFor, emailRecordBelongsTo, toEmailEvidenceRecord, toEmailEvidenceStore } from "../profile/emailEvidence";
import { mergeProfilesWithinImport } from "./mergeWithinImport";
import { providerText } from "../providerDetect";
import { PROVIDER_TABLE, providerInfo } from "../providers";
import type { CaseFile, EmailEvidenceRecord, EmailEvidenceStore, Profile, RawData } from "../types";
import { asRecords, firstValue, flattenValues, isRecord, uniqueValues } from "../values";

interface EvidenceGroup {
  provider: string;
  records: EmailEvidenceRecord[];
  store?: EmailEvidenceStore;
}

function evidenceGroups(result: RawData): EvidenceGroup[] {
  const groups = Array.isArray(result.email_evidence_groups)
    ? asRecords(result.email_evidence_groups)
    : [{ provider: "", email_evidence: result.email_evidence, email_evidence_store: result.email_evidence_store }];
  return groups.map((group) => {
    const built: EvidenceGroup = {
      provider: (firstValue(group.provider) ?? "").toLowerCase(),
      records: asRecords(group.email_evidence).map(toEmailEvidenceRecord),
    };
    const store = toEmailEvidenceStore(group.email_evidence_store);
    if (store) built.store = store;
    return built;
  });
}

/** The profile with the records it does not hold yet added after its own, each id once. */
function withEvidence(profile: Profile, records: readonly EmailEvidenceRecord[]): Profile {
  const held = new Set(profile.emailEvidence.map((record) => record.id));
  const added: EmailEvidenceRecord[] = [];
  for (const record of records) {
    if (held.has(record.id)) continue;
    held.add(record.id);
    added.push(record);
  }
  return added.length === 0 ? profile : { ...profile, emailEvidence: [...profile.emailEvidence, ...added] };
}

const plural = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

/** The case a parse result describes; undefined for a failed parse, whose error the workspace shows. */
export function buildCaseFile(result: RawData, now: Date = new Date()): CaseFile | undefined {
  if (result.ok === false) return undefined;
  const groups = evidenceGroups(result);
  let profiles: Profile[] = [];
  const appleIds = new Map<string, number>();
  const leftOut = new Map<string, { text: string; count: number }>();

  for (const entry of Array.isArray(result.profiles) ? result.profiles.filter(isRecord) : []) {
    let profile = buildProfile(result, entry);
    if (profile.provider === "unknown") {
      // Kept out of the case, but never without a word: the investigator is
      // told which provider texts were not recognised.
      const text = providerText(result, entry);
      const held = leftOut.get(text.toLowerCase()) ?? { text, count: 0 };
      leftOut.set(text.toLowerCase(), { text: held.text, count: held.count + 1 });
      continue;
    }
    const own = groups
      .filter((group) => group.provider === "" || group.provider === profile.provider)
      .flatMap((group) => group.records.filter((record) => emailRecordBelongsTo(record, profile)));
    profile = withEvidence({ ...profile, emailEvidence: [] }, own);
    if (profile.provider === "apple") appleIds.set(profile.id, (appleIds.get(profile.id) ?? 0) + 1);
    const at = profiles.findIndex((held) => held.provider === profile.provider && held.id === profile.id);
    if (at >= 0) profiles[at] = mergeProfilesWithinImport(profiles[at], profile);
    else profiles.push(profile);
  }

  for (const group of groups) {
    const candidates = group.provider === "" ? profiles : profiles.filter((profile) => profile.provider === group.provider);
    if (candidates.length === 0) continue;
    const attached = new Set(candidates.flatMap((profile) => profile.emailEvidence.map((record) => record.id)));
    const loose = group.records.filter((record) => !attached.has(record.id));
    const owner = bestProfileFor(group.records, candidates);
    const store = group.store;
    const storeOwner = store ? (candidates.find((profile) => profile.provider === "google" && store.googleAccountIds.includes(profile.id)) ?? owner) : undefined;
    profiles = profiles.map((profile) => {
      let next = profile;
      if (profile === owner && loose.length > 0) next = withEvidence(next, loose);
      if (profile === storeOwner && store) next = { ...next, emailEvidenceStore: store };
      return next;
    });
  }

  const providerGroups = PROVIDER_TABLE.map((info) => ({
    key: info.key,
    displayName: info.displayName,
    icon: info.icon,
    profiles: profiles.filter((profile) => profile.provider === info.key),
  }));

  const providersInOrder = uniqueValues(profiles.map((profile) => profile.provider));
  const warnings = [
    ...flattenValues(result.warnings),
    ...[...appleIds].filter(([, count]) => count > 1).map(([id, count]) => `Merged ${count} Apple profile records into 1 profile for DSID ${id} within this import.`),
    ...[...leftOut.values()].map(
      ({ text, count }) => `${plural(count, "profile was", "profiles were")} left out of the case because the provider "${text}" is not one Zarvo reads.`,
    ),
  ];
  if (providersInOrder.length > 1) {
    const names = providersInOrder.map((key) => providerInfo(key)?.displayName ?? key.toUpperCase());
    warnings.push(`Parsed providers from this import: ${names.join(", ")}.`);
  }

  const input = result.input;
  const caseFile: CaseFile = {
    caseDetails: { ...blankCaseDetails(), notes: Array.isArray(input) ? flattenValues(input).join("; ") : (firstValue(input) ?? "") },
    searchTerms: [],
    providers: providerGroups,
    warnings: uniqueValues(warnings),
    connections: [],
    dashboardSummary: { processingTimeSeconds: 0 },
    sourcePaths: [],
    sourceRelocations: [],
    returnParses: [],
    updatedAt: now.toISOString(),
  };
  const generated = firstValue(result.generated_at);
  if (generated !== undefined) caseFile.createdAt = generated;
  return caseFile;
}

/** Whether the parse stopped for a password. */
export function needsPassword(result: RawData): boolean {
  return result.requires_password === true || result.password_required === true || firstValue(result.password_required_provider) !== undefined;
}

const PASSWORD_PROVIDER_NAMES: Record<string, string> = {
  meta: "Meta / Instagram",
  whatsapp: "WhatsApp",
  snapchat: "Snapchat",
  discord: "Discord",
  textnow: "TextNow",
  pinger: "Pinger (TextFree)",
  geofence: "Google Geofence",
  tiktok: "TikTok",
  kick: "Kick",
  microsoft: "Microsoft",
  lyft: "Lyft",
  x: "X / Twitter",
  media: "Media",
};

function protectedKind(file: string): string {
  const name = file.split(/[\\/!]/).pop() ?? file;
  const dot = name.lastIndexOf(".");
  const extension = dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
  if (!extension) return "Password-protected file";
  if (extension === "zip") return "Encrypted ZIP archive";
  if (extension === "pdf") return "Password-protected PDF";
  if (extension === "xlsx" || extension === "xls" || extension === "xlsm") return "Password-protected spreadsheet";
  return `Password-protected .${extension.toUpperCase()} file`;
}

const SKIPPED = /Skipped password-protected file: (.+?)(?:\. Parsed other files.*|\.)?$/;

/** The lines the parse screens show when a return needs a password. */
export function passwordNoticeLines(result: RawData): string[] {
  const lines: string[] = [];
  const provider = firstValue(result.password_required_provider) ?? firstValue(result.detected_provider) ?? firstValue(result.provider);
  if (provider !== undefined) {
    const key = provider.toLowerCase();
    lines.push(`Provider: ${PASSWORD_PROVIDER_NAMES[key] ?? provider.toUpperCase()}`);
  }
  let files = flattenValues(result.password_required_files);
  if (files.length === 0) {
    files = flattenValues(result.warnings).flatMap((warning) => {
      const match = SKIPPED.exec(warning.trim());
      return match ? [match[1]] : [];
    });
  }
  for (const file of files) lines.push(`${protectedKind(file)}: ${file}`);
  if (files.length === 0) {
    const path = firstValue(result.parsed_inputs) ?? firstValue(result.input);
    if (path !== undefined) lines.push(`Source: ${path}`);
  }
  return uniqueValues(lines);
}
