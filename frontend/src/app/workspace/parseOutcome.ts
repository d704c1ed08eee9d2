// What a run of parses did: the summary the strip shows, and the folders no
// parser read, collected from the results' "unread_files" and kept as case
// warnings when the investigator leaves them unread.
import { profileKeys } from "../../model/caseFile";
import type { CaseFile, RawData } from "../../model/types";

export interface UnreadGroup {
  /** The folder's path (or an archive that could not be opened). */
  target: string;
  name: string;
  count: number;
  /** A sample of the folder's files. */
  files: string[];
  /** The provider the back end guesses for it. */
  looksLike: string | null;
}

export interface UnreadProvider {
  id: string;
  label: string;
}

/** A file left unread because a copy of it (its decrypted file, or its files unpacked) was read in its place. */
export interface ReadThroughCopy {
  path: string;
  /** What was read instead, as the back end says it. */
  reason: string;
}

export interface Unread {
  groups: UnreadGroup[];
  providers: UnreadProvider[];
  /** Files read through their copies: they are no unread files. */
  copies?: ReadThroughCopy[];
}

export const NO_UNREAD: Unread = { groups: [], providers: [] };

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** The unread groups of one run with those of another result joined in, one group per folder. */
export function withUnreadOf(unread: Unread, result: RawData): Unread {
  const groups = [...unread.groups];
  const entries = Array.isArray(result.unread_files) ? result.unread_files : [];
  for (const entry of entries) {
    if (!entry || typeof entry !== "object") continue;
    const e = entry as Record<string, unknown>;
    const target = text(e.target).trim();
    const count = typeof e.count === "number" && Number.isFinite(e.count) ? Math.max(0, Math.round(e.count)) : 0;
    if (!target || count === 0) continue;
    const group: UnreadGroup = {
      target,
      name: text(e.name).trim() || lastPart(target),
      count,
      files: (Array.isArray(e.files) ? e.files : []).filter((f): f is string => typeof f === "string" && f !== ""),
      looksLike: text(e.looks_like).trim() || null,
    };
    const at = groups.findIndex((held) => held.target === target);
    if (at < 0) groups.push(group);
    else groups[at] = group;
  }
  const providers = [...unread.providers];
  for (const offered of Array.isArray(result.unread_providers) ? result.unread_providers : []) {
    if (!offered || typeof offered !== "object") continue;
    const id = text((offered as Record<string, unknown>).id).trim();
    const label = text((offered as Record<string, unknown>).label).trim();
    if (id && label && !providers.some((p) => p.id === id)) providers.push({ id, label });
  }
  const copies = [...(unread.copies ?? [])];
  for (const copy of Array.isArray(result.read_through_copies) ? result.read_through_copies : []) {
    if (!copy || typeof copy !== "object") continue;
    const path = text((copy as Record<string, unknown>).path).trim();
    const reason = text((copy as Record<string, unknown>).reason).trim();
    if (path && reason && !copies.some((c) => c.path === path)) copies.push({ path, reason });
  }
  return { groups, providers, ...(copies.length > 0 ? { copies } : {}) };
}

export const unreadCount = (groups: readonly UnreadGroup[]) => groups.reduce((sum, group) => sum + group.count, 0);

/** The last part of a path or an archive member ("zip!folder"). */
export function lastPart(path: string): string {
  const parts = path.split(/[\\/!]/).filter(Boolean);
  return parts.length > 0 ? parts[parts.length - 1] : path;
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** "12s", "3m 4s", "3m", "2h 5m". */
export function durationText(seconds: number): string {
  const whole = Math.max(0, Math.round(seconds));
  if (whole < 60) return `${whole}s`;
  if (whole < 3600) {
    const m = Math.floor(whole / 60);
    const s = whole % 60;
    return s === 0 ? `${m}m` : `${m}m ${s}s`;
  }
  return `${Math.floor(whole / 3600)}h ${Math.floor((whole % 3600) / 60)}m`;
}

/** The summary of a finished run: what was rebuilt and added, and how long it took. */
export function outcomeSummary(rebuilt: number, added: number, seconds: number): string {
  const parts: string[] = [];
  if (rebuilt > 0) parts.push(rebuilt === 1 ? "One profile rebuilt" : `${rebuilt} profiles rebuilt`);
  if (added > 0) parts.push(`${added === 1 ? "one profile" : `${added} profiles`} added`);
  if (parts.length === 0) parts.push("No new profiles; records were added to the ones already here");
  const joined = parts.join(", ");
  return `${joined.charAt(0).toUpperCase()}${joined.slice(1)} in ${durationText(seconds)}.`;
}

/** Profiles of the new case whose key the old case lacked. */
export function addedProfiles(before: CaseFile, after: CaseFile): number {
  const held = profileKeys(before);
  return [...profileKeys(after)].filter((key) => !held.has(key)).length;
}

/** The strip's line under "Parsing finished". */
export function stripLine(summary: string | null, unread: number): string {
  const first = summary ?? "Nothing was parsed.";
  return unread > 0 ? `${first} ${unread} ${plural(unread, "file was", "files were")} not read.` : first;
}

export function filesNotReadText(unread: number): string {
  return `${unread} ${plural(unread, "file was", "files were")} left over from this parse: no parser in it read ${plural(
    unread,
    "this one",
    "them",
  )}. Everything else is already in the case. Choose a provider to parse a folder as that provider, or leave it unread.`;
}

const WARNING_START = "Not read by any parser: ";

export function unreadWarning(group: UnreadGroup): string {
  const names = group.files.slice(0, 5).map(lastPart).join(", ");
  const more = group.count > 5 ? ", ..." : "";
  return `${WARNING_START}${group.count} ${plural(group.count, "file", "files")} in ${group.name}: ${names}${more}`;
}

/** Whether a case warning is the one of an unread group. */
export function warnsOf(warning: string, group: UnreadGroup): boolean {
  return warning.startsWith(WARNING_START) && warning.includes(` in ${group.name}: `);
}

/** The case with a warning for every group left unread that its warnings do not name yet. */
export function leaveUnread(caseFile: CaseFile, groups: readonly UnreadGroup[]): CaseFile {
  const added = groups.filter((group) => !caseFile.warnings.some((w) => warnsOf(w, group))).map(unreadWarning);
  return added.length === 0 ? caseFile : { ...caseFile, warnings: [...caseFile.warnings, ...added] };
}

/** The case without the warnings of groups that are parsed now. */
export function withoutUnreadWarnings(caseFile: CaseFile, groups: readonly UnreadGroup[]): CaseFile {
  const warnings = caseFile.warnings.filter((w) => !groups.some((group) => warnsOf(w, group)));
  return warnings.length === caseFile.warnings.length ? caseFile : { ...caseFile, warnings };
}
