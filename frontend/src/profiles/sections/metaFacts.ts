// The account facts of a Meta profile, read into what its sections show: the
// facts by platform with the read-receipt and privacy rows placed among
// them, the evidence worth a row, the change history tables and the linked
// accounts.

import type { Profile, RawData } from "../../model/types";
import { asRecord, asRecords, firstValue, flattenValues, isRecord } from "../../model/values";

export const PLATFORM_UNSPECIFIED = "Platform unspecified";

const FACT_LABELS: Record<string, string> = {
  instagram_profile_url: "Profile",
  account_still_active: "Account Still Active",
  registration_ip: "Registration IP",
  vanity_name: "Vanity Name",
  referenced_name: "Name Used Elsewhere In Return",
};

/** The facts of a live lookup that hold the account's Instagram number. */
export const LOOKUP_ACCOUNT_IDS = new Set(["instagram_id", "id", "pk"]);

/** The label of a fact key: the few named ones, else its words capitalised ("threads_" read "Threads "). */
export function factLabel(key: string): string {
  const named = FACT_LABELS[key];
  if (named) return named;
  return key
    .replace(/^threads_/, "Threads ")
    .replace(/_/g, " ")
    .split(" ")
    .filter(Boolean)
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(" ");
}

const NO_RECORDS = /^no responsive records/i;
const ENTITY = /&(?:#\d+|#x[0-9a-f]+|[a-z][a-z0-9]*);/i;

/** A text with its HTML character references decoded, read as text and never as markup. */
export function decodeCharacterReferences(text: string): string {
  if (!ENTITY.test(text)) return text;
  const parsed = new DOMParser().parseFromString(`<!doctype html><body><textarea>${text.replace(/</g, "&lt;")}</textarea>`, "text/html");
  return parsed.querySelector("textarea")?.value ?? text;
}

const isEmpty = (value: unknown): boolean =>
  value === undefined ||
  value === null ||
  (typeof value === "string" && value.trim() === "") ||
  (Array.isArray(value) && value.every(isEmpty)) ||
  (isRecord(value) && Object.values(value).every(isEmpty));

/** The main platform of a Meta profile: Facebook when its services name Facebook and not Instagram. */
export function mainPlatform(profile: Profile): string {
  const services = flattenValues(profile.raw.services).map((service) => service.toLowerCase());
  return services.includes("facebook") && !services.includes("instagram") ? "Facebook" : "Instagram";
}

export interface LinkedAccount {
  service: string;
  identifier: string;
  linked: string;
}

export interface FactsInput {
  facts: RawData;
  /** The page-level reference: the files the account section was read from. */
  pageReference: string[];
  linked: LinkedAccount[];
}

/**
 * The facts with the website and the page reference taken out, linked
 * accounts that say nothing dropped and those given as records moved to
 * their own table, empty values dropped; a live lookup with a username
 * gains its profile address.
 */
export function readFacts(rawFacts: unknown, liveLookup: boolean): FactsInput {
  const facts: RawData = {};
  const linked: LinkedAccount[] = [];
  const source = asRecord(rawFacts);
  for (const [key, value] of Object.entries(source)) {
    if (key === "website" || key === "source_locations" || isEmpty(value)) continue;
    if (key === "linked_accounts") {
      const kept: unknown[] = [];
      for (const item of Array.isArray(value) ? value : [value]) {
        if (isRecord(item)) {
          linked.push({
            service: firstValue(item.service ?? item.platform ?? item.type) ?? "",
            identifier: firstValue(item.identifier ?? item.id ?? item.username ?? item.value ?? item.name) ?? "",
            linked: firstValue(item.linked_time ?? item.time ?? item.linked ?? item.date) ?? "",
          });
        } else if (!NO_RECORDS.test(String(item ?? "").trim()) && !isEmpty(item)) kept.push(item);
      }
      if (kept.length > 0) facts[key] = kept.length === 1 ? kept[0] : kept;
      continue;
    }
    facts[key] = value;
  }
  const username = firstValue(source.username ?? source.vanity_name);
  if (liveLookup && !firstValue(facts.instagram_profile_url) && username) {
    facts.instagram_profile_url = `https://www.instagram.com/${encodeURIComponent(username)}/`;
  }
  return { facts, pageReference: flattenValues(source.source_locations), linked };
}

const MEANINGFUL_NAME = /status|type|id|submitted|date|time/i;
const meaningful = (value: unknown) => {
  const text = flattenValues(value).join(" ").trim();
  return text !== "" && text !== "-" && !NO_RECORDS.test(text) && text.toLowerCase() !== "community notes";
};
/** Evidence left to the activities block. */
export const ACTIVITY_EVIDENCE = new Set(["encrypted_connection", "encrypted_group_info", "authenticity_submission"]);

/** The evidence records worth a row, once each. */
export function keptEvidence(evidence: unknown): RawData[] {
  const seen = new Set<string>();
  return asRecords(evidence).filter((record) => {
    const type = firstValue(record.artifact_type) ?? "";
    if (ACTIVITY_EVIDENCE.has(type)) return false;
    const fields = Object.entries(asRecord(record.raw_fields)).filter(([, value]) => meaningful(value));
    const keep = firstValue(record.time) !== undefined || fields.length > 1 || fields.some(([name]) => MEANINGFUL_NAME.test(name));
    if (!keep) return false;
    const key = JSON.stringify([type, record.time ?? "", record.source_section ?? "", record.raw_fields ?? {}]);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

export type ActionKind = "vanity" | "phone" | "email" | "password" | "status" | "read_receipt" | "privacy" | "name" | "other";

/** What an account action records, from its type. */
export function actionKind(action: RawData): ActionKind {
  const type = (firstValue(action.action_type) ?? "").toLowerCase();
  if (type.includes("read_receipt") || type.includes("read receipt")) return "read_receipt";
  if (type.includes("privacy")) return "privacy";
  if (type.includes("vanity")) return "vanity";
  if (type.includes("phone")) return "phone";
  if (type.includes("email") || type.includes("e-mail")) return "email";
  if (type.includes("password")) return "password";
  if (type.includes("status")) return "status";
  if (type.includes("name")) return "name";
  return "other";
}

const FRAME_ACTIONS = new Set<ActionKind>(["vanity", "phone", "email", "password", "status", "read_receipt", "privacy"]);

export interface FactRow {
  key: string;
  label: string;
  value: unknown;
  /** A read-receipt or privacy action placed among the facts. */
  action?: RawData;
}

export interface PlatformFrame {
  platform: string;
  rows: FactRow[];
  evidence: RawData[];
  actions: RawData[];
  nameChanges: RawData[];
}

const platformOf = (record: RawData) => firstValue(record.platform) ?? PLATFORM_UNSPECIFIED;
const isEndDate = (key: string) => key.includes("end_date");

/** A read-receipt or privacy action as a fact row. */
function actionRow(action: RawData, index: number): FactRow {
  const kind = actionKind(action);
  const setting = firstValue(asRecord(action.raw_fields).setting ?? action.setting);
  const label = kind === "read_receipt" ? "Account Read Receipts" : (setting ?? factLabel(firstValue(action.action_type) ?? "privacy_setting"));
  return { key: `action-${index}`, label, value: action.value, action };
}

/** The fact rows of one platform, its read-receipt and privacy rows after the vanity name (end dates next), else before the first end date, else last. */
export function orderedFactRows(facts: [string, unknown][], placed: RawData[]): FactRow[] {
  const rows: FactRow[] = facts.map(([key, value]) => ({ key, label: factLabel(key), value }));
  const inserted = placed.map(actionRow);
  if (inserted.length === 0) return rows;
  const vanity = rows.findIndex((row) => row.key === "vanity_name" || row.key === "threads_vanity_name");
  if (vanity >= 0) {
    const ends = rows.filter((row) => isEndDate(row.key));
    const rest = rows.filter((row, i) => i !== vanity && !isEndDate(row.key));
    const before = rest.filter((row) => rows.indexOf(row) < vanity);
    const after = rest.filter((row) => rows.indexOf(row) > vanity);
    return [...before, rows[vanity], ...ends, ...inserted, ...after];
  }
  const end = rows.findIndex((row) => isEndDate(row.key));
  if (end >= 0) return [...rows.slice(0, end), ...inserted, ...rows.slice(end)];
  return [...rows, ...inserted];
}

/** The frames of the section, one per platform with something to show, in the fixed order. */
export function platformFrames(profile: Profile, input: FactsInput): PlatformFrame[] {
  const main = mainPlatform(profile);
  const raw = profile.raw;
  const actions = asRecords(raw.meta_account_actions);
  const evidence = keptEvidence(raw.meta_account_evidence);
  const changes = asRecords(raw.meta_identity_changes);
  const order = [...new Set([main, "Instagram", "Facebook", "Threads", PLATFORM_UNSPECIFIED])];
  const extra = [...new Set([...actions, ...evidence, ...changes].map(platformOf))].filter((p) => !order.includes(p));
  const frames: PlatformFrame[] = [];
  for (const platform of [...order, ...extra]) {
    const facts = Object.entries(input.facts).filter(([key]) => (key.startsWith("threads_") ? "Threads" : main) === platform);
    const own = actions.filter((action) => platformOf(action) === platform);
    const placed = own.filter((action) => ["read_receipt", "privacy"].includes(actionKind(action)));
    const frame: PlatformFrame = {
      platform,
      rows: orderedFactRows(facts, placed),
      evidence: evidence.filter((record) => platformOf(record) === platform),
      actions: own,
      nameChanges: changes.filter((change) => platformOf(change) === platform),
    };
    if (facts.length > 0 || frame.evidence.length > 0 || frame.nameChanges.length > 0 || own.some((action) => FRAME_ACTIONS.has(actionKind(action)))) frames.push(frame);
  }
  return frames;
}

/** A setting's value: "true" and "false" as "True" and "False", anything else as written. */
export const shownFlag = (value: unknown) => {
  const text = firstValue(value) ?? "";
  return /^true$/i.test(text) ? "True" : /^false$/i.test(text) ? "False" : text;
};

/** An account end date: whether the account is active, with its end date and reason, joined by "; ". */
export function endDateText(value: unknown, formatTime: (value: unknown) => string): string {
  if (!isRecord(value)) {
    const text = firstValue(value);
    return text ? `Account still active: ${text}` : "Not provided";
  }
  const active = firstValue(value.account_still_active);
  const time = firstValue(value.time ?? value.end_date ?? value.date);
  const reason = firstValue(value.reason);
  const other = firstValue(value.value);
  const parts: string[] = [];
  if (active !== undefined)
    parts.push(/^(?:true|yes)$/i.test(active) ? "Account still active" : /^(?:false|no)$/i.test(active) ? "Account no longer active" : `Account still active: ${active}`);
  else if (other) parts.push(`Account still active: ${other}`);
  if (time) parts.push(`End date: ${formatTime(time)}`);
  if (reason) parts.push(`Reason: ${reason}`);
  return parts.length > 0 ? parts.join("; ") : "Not provided";
}

/** A fact's value as text: objects as "Label: value" pairs, lists joined, times in the display zone, character references decoded. */
export function factValueText(key: string, value: unknown, formatTime: (value: unknown) => string): string {
  if (isEndDate(key)) return endDateText(value, formatTime);
  const timed = /date|time/i.test(key);
  const one = (item: unknown, itemKey: string): string => {
    if (isRecord(item))
      return Object.entries(item)
        .filter(([, v]) => !isEmpty(v))
        .map(([k, v]) => `${factLabel(k)}: ${one(v, k)}`)
        .join(", ");
    if (Array.isArray(item))
      return item
        .map((entry) => one(entry, itemKey))
        .filter(Boolean)
        .join("; ");
    const text = firstValue(item) ?? "";
    return decodeCharacterReferences(/date|time/i.test(itemKey) ? formatTime(text) : text);
  };
  return one(value, timed ? key : "");
}

/** The evidence type of a record, labelled as facts are. */
export const evidenceType = (record: RawData) => factLabel(firstValue(record.artifact_type) ?? "");

/** An evidence record's details: its meaningful fields as "Label: value" pairs joined with "; ". */
export function evidenceDetails(record: RawData): string {
  return Object.entries(asRecord(record.raw_fields))
    .filter(([, value]) => meaningful(value))
    .map(([name, value]) => `${name}: ${flattenValues(value).join(", ")}`)
    .join("; ");
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
/** Whether a phone or e-mail change added or removed it: from its type, else its "Action" or "Change" field. */
const addedOrRemoved = (action: RawData) => {
  const fields = asRecord(action.raw_fields);
  const said = Object.entries(fields).find(([name]) => /^(?:action|change|event)$/i.test(name.trim()))?.[1];
  const type = `${firstValue(action.action_type) ?? ""} ${firstValue(action.change) ?? ""} ${firstValue(said) ?? ""}`.toLowerCase();
  return type.includes("remov") || type.includes("delet") ? "Removed" : type.includes("add") ? "Added" : (firstValue(said) ?? "");
};
const change = (from: unknown, to: unknown) => `${firstValue(from) ?? "-"} to ${firstValue(to) ?? "-"}`;

export interface ChangeHistory {
  status: RawData[];
  names: RawData[];
  vanity: RawData[];
  phones: RawData[];
  emails: RawData[];
  passwords: RawData[];
}

/** The change history tables of one platform, as rows of the record tables. */
export function changeHistory(frame: PlatformFrame): ChangeHistory {
  const of = (kind: ActionKind) => frame.actions.filter((action) => actionKind(action) === kind);
  const sourced = (action: RawData, row: RawData): RawData => ({ ...row, time: action.time, source: action.source, evidence_sources: action.evidence_sources });
  const nameChange = (record: RawData) => (firstValue(record.change_type) ?? "").toLowerCase().includes("vanity");
  return {
    status: of("status").map((action) => sourced(action, { status: firstValue(action.value) ?? firstValue(asRecord(action.raw_fields).status) ?? "" })),
    names: frame.nameChanges.filter((record) => !nameChange(record)).map((record) => ({ ...record, change: change(record.old_value, record.new_value) })),
    vanity: [
      ...frame.nameChanges.filter(nameChange).map((record) => ({ ...record, change: change(record.old_value, record.new_value) })),
      ...of("vanity").map((action) =>
        sourced(action, { change: change(asRecord(action.raw_fields).old_vanity ?? action.old_value, asRecord(action.raw_fields).new_vanity ?? action.new_value ?? action.value) }),
      ),
    ],
    phones: of("phone").map((action) => sourced(action, { phone: firstValue(action.phone ?? action.value) ?? "", change: addedOrRemoved(action) })),
    emails: of("email").map((action) => {
      const value = firstValue(action.value) ?? "";
      const email = firstValue(action.email) ?? (EMAIL.test(value) ? value : "Not provided");
      return sourced(action, { email, change: addedOrRemoved(action) });
    }),
    passwords: of("password").map((action) => sourced(action, {})),
  };
}

export const historyHasRows = (history: ChangeHistory) => Object.values(history).some((rows) => rows.length > 0);
