// Before two case models are joined, the stores on disk of each account that
// both hold are merged through the program's merge commands, and the
// incoming profile is given the merged stores' descriptors. A failed merge
// stops everything before any case model is changed.

import { errorText } from "../../util/errorText";
import { invokeJson } from "../../shell";
import { joinedStoreDescriptor } from "./mergeWithinImport";
import { sameProfile } from "../profile/profileIdentity";
import { extraRows, PHONE_RECORD_SECTION_KEYS, recordStoreRef, storePathKey, storeSet, type RecordStoreRef } from "../recordStores";
import type { CaseFile, EmailEvidenceStore, Profile, RawData } from "../types";
import { asRecord, isRecord, uniqueValues } from "../values";

const RECORD_STORE_KEYS = [
  "meta_relationships_store",
  "activity_aggregates_store",
  "apple_photos_store",
  "apple_backup_email_store",
  "apple_backup_scan_store",
  "apple_interactions_store",
  "apple_calendar_events_store",
  "apple_backup_notes_store",
  "apple_device_accounts_store",
  "apple_browsing_domains_store",
  "apple_bookmarks_store",
  "apple_geofences_store",
  "apple_web_storage_store",
  "apple_indexed_databases_store",
  "apple_icloud_logs_store",
  "apple_ids_lookups_store",
  "apple_backup_apps_store",
  "cell_events_store",
  "carrier_cells_store",
];

/** The store key of a profile's raw data and the command that merges two stores of it. */
export const STORE_MERGES: readonly (readonly [string, string])[] = [
  ["meta_message_store", "merge_message_stores"],
  ["discord_message_store", "merge_message_stores"],
  ["communication_message_store", "merge_message_stores"],
  ["media_store", "merge_media_stores"],
  ["ip_log_store", "merge_ip_log_stores"],
  ...RECORD_STORE_KEYS.map((key) => [key, "merge_record_stores"] as const),
];

const blanks = (key: string) => key.replace(/_/g, " ");
const pathOf = (descriptor: unknown) => {
  const path = asRecord(descriptor).path;
  return typeof path === "string" && path.trim() ? path : undefined;
};
const isSqlite = (path: string | undefined) => !!path && path.toLowerCase().endsWith(".sqlite");
const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : undefined);

function profileName(profile: Profile): string {
  return profile.displayName || profile.primaryIdentifier || profile.id;
}

function missingWarning(label: string, profile: Profile): string {
  return `The ${label} previously held for ${profileName(profile)} could no longer be found, so the newly loaded return's ${label} replaced it. Anything only the earlier copy held is not included.`;
}

/** Whether a store file is still there; a failing check counts as present. */
async function present(path: string): Promise<boolean> {
  try {
    return (await invokeJson<unknown>("store_present", { path })) !== false;
  } catch {
    return true;
  }
}

class Combination {
  readonly warnings: string[] = [];
  private readonly emailMerges = new Map<string, RawData>();

  async recordStoresFor(existing: Profile, raw: RawData): Promise<void> {
    for (const [key, command] of STORE_MERGES) {
      const held = existing.raw[key];
      const incoming = raw[key];
      const heldPath = pathOf(held);
      const incomingPath = pathOf(incoming);
      const field = key.slice(0, -"_store".length);
      if (command === "merge_record_stores" && !heldPath !== !incomingPath) {
        this.rowsBesideStore(existing, raw, key, field, heldPath ? "incoming" : "existing");
        continue;
      }
      if (!isSqlite(heldPath) || !isSqlite(incomingPath)) continue;
      const label = blanks(field);
      if (storePathKey(heldPath) === storePathKey(incomingPath)) continue;
      if (!(await present(heldPath as string))) {
        this.warnings.push(missingWarning(label, existing));
        continue;
      }
      let reply: RawData;
      try {
        reply = asRecord(await invokeJson(command, { existingPath: heldPath, incomingPath }));
      } catch (error) {
        throw new Error(`The new data could not be combined with the ${blanks(key)} already held. Nothing was changed. ${errorText(error)}`.trim());
      }
      const next: RawData = {
        ...asRecord(incoming),
        path: typeof reply.path === "string" && reply.path ? reply.path : incomingPath,
        count: count(reply.count) ?? count(asRecord(incoming).count) ?? 0,
      };
      for (const extra of ["unique_ips", "content_missing_count", "thread_member_count"]) {
        if (reply[extra] !== undefined) next[extra] = reply[extra];
      }
      if (command === "merge_record_stores") {
        const rows = [...extraRows(asRecord(held) as RecordStoreRef), ...extraRows(asRecord(incoming) as RecordStoreRef)];
        if (rows.length > 0) {
          next.extra_rows = rows;
          next.count = (next.count as number) + rows.length;
        }
      }
      raw[key] = next;
    }
  }

  /** One side holds the field in a store, the other in memory: list rows join the store's descriptor, grouped rows cannot. */
  private rowsBesideStore(existing: Profile, raw: RawData, key: string, field: string, rowSide: "existing" | "incoming"): void {
    const store = asRecord(rowSide === "existing" ? raw[key] : existing.raw[key]) as RecordStoreRef;
    const rows = (rowSide === "existing" ? existing.raw : raw)[field];
    if (Array.isArray(rows)) {
      if (rows.length === 0) return;
      raw[key] = { ...store, extra_rows: [...extraRows(store), ...rows], count: (count(store.count) ?? 0) + rows.length };
      return;
    }
    if (!isRecord(rows)) return;
    const held = Object.values(rows).reduce<number>((sum, list) => sum + (Array.isArray(list) ? list.length : 0), 0);
    if (held === 0) return;
    const side = rowSide === "existing" ? "already held" : "just read";
    this.warnings.push(
      `${profileName(existing)}: the ${held} ${blanks(field)} ${side} could not be combined with the other return's. Reparse this profile to bring every return's records together.`,
    );
  }

  async phoneRecordsFor(existing: Profile, raw: RawData): Promise<void> {
    for (const key of PHONE_RECORD_SECTION_KEYS) {
      let held = recordStoreRef(existing.raw, key);
      const incoming = recordStoreRef(raw, key);
      const incomingKey = storePathKey(incoming?.path);
      if (held && storePathKey(held.path) && storePathKey(held.path) !== incomingKey) {
        const stores = storeSet(held);
        const kept: RecordStoreRef[] = [];
        for (const store of stores) {
          if (storePathKey(store.path) !== incomingKey && !(await present(String(store.path)))) {
            this.warnings.push(missingWarning(blanks(key.replace(/^ufdr_/, "phone ")), existing));
          } else kept.push(store);
        }
        if (kept.length === 0) continue;
        if (kept.length < stores.length) {
          const [first, ...rest] = kept;
          held = { ...first, field: key, ...(held.extra_rows ? { extra_rows: held.extra_rows } : {}), ...(rest.length ? { earlier: rest } : {}) };
        }
      }
      const heldRaw = held ? { ...existing.raw, [`${key}_store`]: held } : existing.raw;
      const joined = joinedStoreDescriptor(key, heldRaw, raw);
      if (joined) raw[`${key}_store`] = joined;
    }
  }

  async emailStoreFor(existing: Profile, profile: Profile): Promise<Profile> {
    const held = existing.emailEvidenceStore;
    const incoming = profile.emailEvidenceStore;
    if (!held || !incoming || storePathKey(held.path) === storePathKey(incoming.path)) return profile;
    if (!(await present(held.path))) {
      this.warnings.push(missingWarning("email evidence", existing));
      return profile;
    }
    const pair = `${storePathKey(held.path)}\n${storePathKey(incoming.path)}`;
    let reply = this.emailMerges.get(pair);
    if (!reply) {
      try {
        reply = asRecord(await invokeJson("merge_email_stores", { existingPath: held.path, incomingPath: incoming.path }));
      } catch (error) {
        throw new Error(`The new data could not be combined with the email evidence already held. Nothing was changed. ${errorText(error)}`.trim());
      }
      this.emailMerges.set(pair, reply);
    }
    const merged: EmailEvidenceStore = {
      ...incoming,
      path: typeof reply.path === "string" && reply.path ? reply.path : incoming.path,
      count: count(reply.count) ?? count(incoming.count) ?? 0,
      topDomains: Array.isArray(reply.top_domains) ? (reply.top_domains as EmailEvidenceStore["topDomains"]) : incoming.topDomains,
      googleAccountIds: uniqueValues(held.googleAccountIds, incoming.googleAccountIds),
    };
    return { ...profile, emailEvidenceStore: merged };
  }
}

/**
 * The incoming case with the stores of every account the existing case also
 * holds merged on disk into its descriptors; warnings of stores that are
 * gone or rows that could not be joined are added to it. Rejects with the
 * reason when a merge fails.
 */
export async function combineProfileStores(existing: CaseFile, incoming: CaseFile): Promise<CaseFile> {
  const held = existing.providers.flatMap((group) => group.profiles);
  const combination = new Combination();
  const providers = [];
  for (const group of incoming.providers) {
    const profiles: Profile[] = [];
    for (const profile of group.profiles) {
      const match = held.find((candidate) => sameProfile(candidate, profile));
      if (!match) {
        profiles.push(profile);
        continue;
      }
      const raw: RawData = { ...profile.raw };
      await combination.recordStoresFor(match, raw);
      await combination.phoneRecordsFor(match, raw);
      profiles.push(await combination.emailStoreFor(match, { ...profile, raw }));
    }
    providers.push({ ...group, profiles });
  }
  return { ...incoming, providers, warnings: uniqueValues(incoming.warnings, combination.warnings) };
}
