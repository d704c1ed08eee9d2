// What the export window works out from the case and the user's ticks: the
// profile groups of its trees, the case reduced to the ticked profiles, the
// bookmark choices and how many files they make, and the exhibit settings it
// remembers.
import { readSetting, writeSetting } from "../storage/settings";
import { profileKey } from "../model/caseFile";
import { storeDescriptorPath } from "../model/recordStores";
import type { CaseFile, Profile } from "../model/types";
import type { ExportSelection } from "./selectionRegistry";

export type ExportDestination = "selected" | "bookmarks" | "profiles" | "ips" | "media-hashes";
export type BookmarkSection = "communications" | "media" | "emails";
export type BookmarkMode = "one-report" | "individual";
export type ExhibitFormat = "html" | "pdf" | "word" | "excel";
export type ReportFormat = "html" | "pdf" | "word";
export type ExportTheme = "light" | "dark";

export interface BookmarkCategoryCount {
  id: string;
  label: string;
  color: string;
  count: number;
}

export interface BookmarkSectionCount {
  section: BookmarkSection;
  label: string;
  total: number;
  categories: BookmarkCategoryCount[];
}

/** One profile's bookmarks, as the bookmark feature counts them. */
export interface BookmarkInventoryEntry {
  profileKey: string;
  providerKey: string;
  providerLabel: string;
  profileLabel: string;
  profileIdLabel: string;
  profileId: string;
  total: number;
  sections: BookmarkSectionCount[];
}

export const exportSettingKeys = {
  heading: "zarvo.exportHeading",
  hideRecipients: "zarvo.exportHideRecipients",
  exhibitFormat: "zarvo.export-exhibit-format.v1",
  reportFormat: "zarvo.export-report-format.v1",
  theme: "zarvo.export-theme.v1",
} as const;

export const profileName = (profile: Profile) => profile.displayName || profile.primaryIdentifier || profile.id;

export const hasMediaStore = (profile: Profile) => storeDescriptorPath(profile.raw, "media_store") !== undefined;

export interface TreeProfile {
  key: string;
  label: string;
  hint: string;
}

export interface TreeGroup {
  key: string;
  label: string;
  profiles: TreeProfile[];
}

/** The providers with their profiles (those `keep` accepts), for a profile tree. */
export function profileGroups(caseFile: CaseFile, keep: (profile: Profile) => boolean = () => true): TreeGroup[] {
  return caseFile.providers
    .map((group) => ({
      key: group.key,
      label: group.displayName,
      profiles: group.profiles.filter(keep).map((profile) => ({
        key: profileKey(profile),
        label: profileName(profile),
        hint: `${profile.profileIdLabel}: ${profile.id}`,
      })),
    }))
    .filter((group) => group.profiles.length > 0);
}

/** The case with only the ticked profiles; providers left without one are dropped. */
export function reducedCase(caseFile: CaseFile, ticked: ReadonlySet<string>): CaseFile {
  return {
    ...caseFile,
    providers: caseFile.providers
      .map((group) => ({ ...group, profiles: group.profiles.filter((profile) => ticked.has(profileKey(profile))) }))
      .filter((group) => group.profiles.length > 0),
  };
}

export type TickState = "none" | "some" | "all";

/** A group's tick: all when every member is ticked (and there is one), some when only part is. */
export function groupTick(members: readonly string[], ticked: ReadonlySet<string>): TickState {
  const held = members.filter((member) => ticked.has(member)).length;
  if (members.length === 0 || held === 0) return "none";
  return held === members.length ? "all" : "some";
}

export interface BookmarkChoice {
  profileKey: string;
  section: BookmarkSection;
  categoryId: string;
}

export const bookmarkChoiceText = (choice: BookmarkChoice) => `${choice.profileKey}|${choice.section}|${choice.categoryId}`;

/** Every choice the inventory offers, by its text. */
export function bookmarkChoices(inventory: readonly BookmarkInventoryEntry[]): Map<string, BookmarkChoice> {
  const choices = new Map<string, BookmarkChoice>();
  for (const entry of inventory) {
    for (const section of entry.sections) {
      for (const category of section.categories) {
        const choice = { profileKey: entry.profileKey, section: section.section, categoryId: category.id };
        choices.set(bookmarkChoiceText(choice), choice);
      }
    }
  }
  return choices;
}

/** How many files the ticked bookmark choices make in a mode. */
export function bookmarkFileCount(choices: readonly BookmarkChoice[], mode: BookmarkMode, splitByType: boolean): number {
  const files = new Set(choices.map((choice) => `${mode === "one-report" ? "all" : `${choice.profileKey}|${choice.categoryId}`}|${splitByType ? choice.section : ""}`));
  return files.size;
}

const count = (n: number) => n.toLocaleString("en-US");

/** The line under "Export Selected": "{n} items selected in {labels}." */
export function selectedLine(selections: readonly ExportSelection[]): string {
  const n = selections.reduce((sum, selection) => sum + selection.itemIds.length, 0);
  return `${count(n)} ${n === 1 ? "item" : "items"} selected in ${selections.map((s) => s.profileLabel).join(", ")}.`;
}

export const plural = (n: number, one: string, many: string) => `${count(n)} ${n === 1 ? one : many}`;

export function readExportHeading(): string {
  return readSetting(exportSettingKeys.heading) ?? "";
}

export function readHideRecipients(): boolean {
  return readSetting(exportSettingKeys.hideRecipients) === "1";
}

/** Kept when an exhibit export starts: the heading trimmed (none when blank), and the hide-recipients tick. */
export function rememberExhibitOptions(heading: string, hideRecipients: boolean): void {
  writeSetting(exportSettingKeys.heading, heading.trim() || null);
  writeSetting(exportSettingKeys.hideRecipients, hideRecipients ? "1" : null);
}

const EXHIBIT_FORMAT_VALUES: readonly ExhibitFormat[] = ["html", "pdf", "word", "excel"];
const REPORT_FORMAT_VALUES: readonly ReportFormat[] = ["html", "pdf", "word"];

const storedOf = <T extends string>(key: string, values: readonly T[]): T | undefined => {
  const stored = readSetting(key);
  return values.find((value) => value === stored);
};

/** The format of the last exhibit, or of the last profile report; HTML the first time or when unreadable. */
export const readExhibitFormat = (): ExhibitFormat => storedOf(exportSettingKeys.exhibitFormat, EXHIBIT_FORMAT_VALUES) ?? "html";
export const readReportFormat = (): ReportFormat => storedOf(exportSettingKeys.reportFormat, REPORT_FORMAT_VALUES) ?? "html";

/** The theme last chosen for an HTML export; the program's own theme the first time. */
export const readExportTheme = (programTheme: ExportTheme): ExportTheme => storedOf(exportSettingKeys.theme, ["light", "dark"] as const) ?? programTheme;

/** Kept when an export starts, for the next one. */
export function rememberFormatAndTheme(kind: "exhibit" | "report", format: ExhibitFormat, theme: ExportTheme): void {
  writeSetting(kind === "exhibit" ? exportSettingKeys.exhibitFormat : exportSettingKeys.reportFormat, format);
  writeSetting(exportSettingKeys.theme, theme);
}

/** Only HTML has a dark form: PDF, Word and Excel are written for print, always light. */
export const themeOf = (format: ExhibitFormat, theme: ExportTheme): ExportTheme => (format === "html" ? theme : "light");
