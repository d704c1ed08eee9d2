// Evidence exhibits: the bookmarked or selected items of one or more
// profiles, read from their stores, as one time-ordered conversation per
// exhibit, written as HTML here or handed to the back end for PDF, Word and
// Excel.
import type { ExportReporter } from "../../ui/dialogs/ExportStatus";
import { errorText } from "../../util/errorText";
import { blankWorkspace, profileKey } from "../../model/caseFile";
import { storeDescriptorPath } from "../../model/recordStores";
import { formatInstantInZone, type ZoneChoice } from "../../model/zones";
import { utcTableDisplay } from "../../model/returnTime";
import { wallAsUtc, wallTimeInZone } from "../../model/dateText";
import { hydrateCaseForExport } from "../../model/storeReading";
import type { CaseFile, Profile, RawData } from "../../model/types";
import { asRecord, isRecord } from "../../model/values";
import { invokeCommand, invokeJson, isCancellation, openDialog, saveDialog } from "../../shell";
import { remoteContentSettingAllowed } from "../../ui/remoteContent";
import { bookmarkChoices, profileName, type BookmarkInventoryEntry, type BookmarkMode, type BookmarkSection, type ExhibitFormat, type ExportTheme } from "../exportChoices";
import type { ExportSelection } from "../selectionRegistry";
import { ExhibitAssets, messageMedia, mediaItemMedia, text, thumbnailOf } from "./exhibitMedia";
import { renderExhibit } from "./exhibitRenderer";
import { emailRow, flagText, messageRow, profileIdentityKeys, provenanceLines, timeOf } from "./exhibitRows";
import type { ExhibitAsset, ExhibitHeader, ExhibitRow } from "./types";

export interface ExhibitItem {
  row: ExhibitRow;
  sourceMedia: RawData[];
}

export interface Exhibit {
  key: string;
  title: string;
  fileName: string;
  profileLabel: string;
  profileId: string;
  providerLabel: string;
  categoryLabels: string[];
  items: ExhibitItem[];
  assets: Map<string, ExhibitAsset>;
  missingOriginals: number;
  zone: ZoneChoice;
  hideRecipients: boolean;
}

/** A profile's bookmarks by section: item id to the category (or categories) it is filed in. */
export type BookmarkLists = Record<string, Partial<Record<BookmarkSection, Record<string, string | readonly string[]>>>>;

export const EXHIBIT_FORMATS: Record<ExhibitFormat, { extension: string; filter: string }> = {
  html: { extension: "html", filter: "HTML Document" },
  pdf: { extension: "pdf", filter: "PDF Document" },
  word: { extension: "docx", filter: "Word Document" },
  excel: { extension: "xlsx", filter: "Excel Workbook" },
};

export function slug(value: string): string {
  const cut = value
    .replace(/[^A-Za-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .toLowerCase();
  return cut || "exhibit";
}

const SECTION_NOUNS: Record<BookmarkSection, [string, string]> = {
  communications: ["message", "messages"],
  media: ["media item", "media items"],
  emails: ["email", "emails"],
};
const SECTION_TYPES: Record<BookmarkSection, string> = { communications: "Messages", media: "Media", emails: "Email" };

const MEDIA_PAGE = 200;
const MESSAGE_STORE_KEYS = (profile: Profile) =>
  profile.provider === "discord" ? "discord_message_store" : profile.provider === "meta" ? "meta_message_store" : "communication_message_store";

function rawList(raw: RawData, keys: string[]): RawData[] {
  for (const key of keys) {
    const list = raw[key];
    if (Array.isArray(list) && list.length > 0) return list.filter(isRecord);
  }
  return [];
}

const failedReply = (reply: RawData) => typeof reply.error === "string" || reply.ok === false;

/** Reads one section's chosen items of one profile as exhibit items. */
async function readSection(
  profile: Profile,
  section: BookmarkSection,
  ids: string[],
  zone: ZoneChoice,
  assets: ExhibitAssets,
  progress: (detail: string) => void,
): Promise<ExhibitItem[]> {
  const who = profileName(profile);
  const [one, many] = SECTION_NOUNS[section];
  progress(`Reading ${ids.length.toLocaleString("en-US")} ${ids.length === 1 ? one : many} for ${who}…`);
  const own = profileIdentityKeys(profile);
  if (section === "communications") {
    const path = storeDescriptorPath(profile.raw, MESSAGE_STORE_KEYS(profile));
    let messages: RawData[];
    if (path) {
      const reply = asRecord(await invokeJson("read_message_store_messages_by_ids", { path, ids }));
      if (failedReply(reply)) throw new Error(text(reply.error) || "Unable to read bookmarked messages.");
      messages = (Array.isArray(reply.messages) ? reply.messages : []).filter(isRecord);
    } else {
      const wanted = new Set(ids);
      messages = rawList(profile.raw, ["meta_communications", "communications", "textnow_communications", "discord_communications"]).filter((message) =>
        wanted.has(text(message.id)),
      );
    }
    const items: ExhibitItem[] = [];
    for (const message of messages) {
      const row = messageRow(message, own, zone.value);
      const sourceMedia = (Array.isArray(message.media) ? message.media : []).filter(isRecord);
      for (const record of sourceMedia) row.media.push(await messageMedia(record));
      items.push({ row, sourceMedia });
    }
    return items;
  }
  if (section === "media") {
    assets.newSection();
    const records = await readMediaRecords(profile, ids);
    const items: ExhibitItem[] = [];
    for (const [i, record] of records.entries()) {
      progress(`Preparing media ${i + 1} of ${records.length}…`);
      items.push(await mediaItemRow(record, i + 1, assets, zone));
    }
    return items;
  }
  const hydrated = await hydrateCaseForExport({
    ...blankWorkspace(),
    providers: [{ key: profile.provider, displayName: profile.providerLabel, icon: "", profiles: [profile] }],
  });
  const wanted = new Set(ids);
  const records = hydrated.providers[0]?.profiles[0]?.emailEvidence ?? [];
  return records.filter((record) => wanted.has(record.id)).map((record) => ({ row: emailRow(record, own, zone.value), sourceMedia: [] }));
}

async function readMediaRecords(profile: Profile, ids: string[]): Promise<RawData[]> {
  const path = storeDescriptorPath(profile.raw, "media_store");
  if (!path) {
    const wanted = new Set(ids);
    return rawList(profile.raw, ["media_index", "discord_media", "meta_media_index"]).filter((item) => wanted.has(text(item.store_media_id)) || wanted.has(text(item.media_id)));
  }
  const records: RawData[] = [];
  for (;;) {
    const reply = asRecord(
      await invokeJson("read_media_store_page", {
        path,
        offset: records.length,
        limit: MEDIA_PAGE,
        search: "",
        kind: "all",
        fromDate: null,
        toDate: null,
        mediaIds: ids,
        sortDirection: "asc",
      }),
    );
    if (failedReply(reply)) throw new Error(text(reply.error) || "Unable to read media.");
    if (!Array.isArray(reply.media) || typeof reply.total !== "number") throw new Error("Unable to read the complete media selection.");
    const page = reply.media.filter(isRecord);
    if (page.length === 0 && records.length < reply.total) throw new Error("Unable to read the complete media selection.");
    records.push(...page);
    if (records.length >= reply.total || page.length === 0) return records;
  }
}

/** A photo's metadata as lines of words: its original name, capture time and place. */
function photoLines(metadata: unknown): string[] {
  if (!isRecord(metadata)) return [];
  const latitude = metadata.latitude;
  const longitude = metadata.longitude;
  return [
    text(metadata.original_filename) ? `Original file name: ${text(metadata.original_filename)}` : "",
    text(metadata.embedded_capture_time) || text(metadata.capture_time) ? `Taken: ${text(metadata.embedded_capture_time) || text(metadata.capture_time)}` : "",
    typeof latitude === "number" && typeof longitude === "number"
      ? `Taken at: ${latitude}, ${longitude}${text(metadata.location_source) ? ` (from ${text(metadata.location_source)})` : ""}`
      : "",
  ];
}

async function mediaItemRow(record: RawData, index: number, assets: ExhibitAssets, zone: ZoneChoice): Promise<ExhibitItem> {
  const { media, unavailable } = await mediaItemMedia(record, index, assets);
  const associations = (Array.isArray(record.associations) ? record.associations : []).filter(isRecord);
  const activity = associations.map((a) => `${text(a.association_type) || "Activity"}: ${text(a.sent)}`).filter((line) => !line.endsWith(": "));
  const time = text(record.date_taken) || text(record.sent) || text(associations[0]?.sent) || text(record.activity_date) || text(record.date_modified);
  const located = provenanceLines(record);
  const details = [
    `Media ID: ${text(record.media_id) || text(record.store_media_id)}`,
    ...(located.length > 0 ? located : [`Source: ${text(record.local_path) || text(record.url) || media.label}`]),
    unavailable ? `Original unavailable: ${unavailable}` : "",
    ...photoLines(record.photo_metadata),
  ].filter(Boolean);
  return {
    row: {
      direction: "incoming",
      author: media.label,
      thread: "Media",
      ...timeOf(time, zone.value),
      parties: "",
      body: activity.join("\n"),
      share: "",
      shareText: "",
      evidenceNote: details.join("\n"),
      flags: [],
      contentMissing: false,
      media: [media],
    },
    sourceMedia: [record],
  };
}

/** Items by time; undated ones last, in the order they came. */
export function sortItems(items: ExhibitItem[]): ExhibitItem[] {
  const key = (item: ExhibitItem) => (Number.isFinite(item.row.sentMs) ? item.row.sentMs : Number.POSITIVE_INFINITY);
  return items
    .map((item, i) => ({ item, i }))
    .sort((a, b) => key(a.item) - key(b.item) || a.i - b.i)
    .map(({ item }) => item);
}

interface GroupPlan {
  key: string;
  profileKeys: string[];
  categoryIds: string[];
  choices: { profileKey: string; section: BookmarkSection; categoryId: string }[];
}

/** The choices grouped into exhibits, in the order each group first appears. */
export function groupChoices(choiceTexts: string[], inventory: readonly BookmarkInventoryEntry[], mode: BookmarkMode, splitByType: boolean): GroupPlan[] {
  const offered = bookmarkChoices(inventory);
  const groups = new Map<string, GroupPlan>();
  for (const choiceText of choiceTexts) {
    const choice = offered.get(choiceText);
    if (!choice) continue;
    let key = mode === "one-report" ? "all" : `${choice.profileKey}::${choice.categoryId}`;
    if (splitByType) key += `::${choice.section}`;
    let group = groups.get(key);
    if (!group) groups.set(key, (group = { key, profileKeys: [], categoryIds: [], choices: [] }));
    if (!group.profileKeys.includes(choice.profileKey)) group.profileKeys.push(choice.profileKey);
    if (!group.categoryIds.includes(choice.categoryId)) group.categoryIds.push(choice.categoryId);
    group.choices.push(choice);
  }
  return [...groups.values()];
}

export function exhibitNames(mode: BookmarkMode, heading: string, who: string, categories: string[], type: string): { title: string; fileName: string } {
  const head = heading.trim();
  if (mode === "one-report")
    return {
      title: [head || "Bookmarked Evidence", type].filter(Boolean).join(" — "),
      fileName: [head ? slug(head) : "bookmarked-evidence", type ? slug(type) : ""].filter(Boolean).join("-"),
    };
  const joined = categories.join(", ");
  return {
    title: [head, joined, who, type].filter(Boolean).join(" — "),
    fileName: [head, who, categories.join("-"), type].filter(Boolean).map(slug).join("-"),
  };
}

const profilesByKey = (caseFile: CaseFile) => new Map(caseFile.providers.flatMap((group) => group.profiles).map((profile) => [profileKey(profile), profile]));

function categoryLabels(inventory: readonly BookmarkInventoryEntry[]): Map<string, string> {
  const labels = new Map<string, string>();
  for (const entry of inventory)
    for (const section of entry.sections) for (const category of section.categories) if (!labels.has(category.id)) labels.set(category.id, category.label);
  return labels;
}

function exhibitOf(base: Omit<Exhibit, "items" | "assets" | "missingOriginals">, items: ExhibitItem[], assets: ExhibitAssets): Exhibit {
  return { ...base, items: sortItems(items), assets: assets.assets, missingOriginals: assets.missing };
}

export interface ExhibitOptions {
  format: ExhibitFormat;
  heading: string;
  theme: ExportTheme;
  zone: ZoneChoice;
  hideRecipients: boolean;
}

export async function exportBookmarks(
  caseFile: CaseFile,
  choices: string[],
  mode: BookmarkMode,
  splitByType: boolean,
  bookmarks: BookmarkLists,
  inventory: readonly BookmarkInventoryEntry[],
  options: ExhibitOptions,
  runner: ExportReporter,
): Promise<void> {
  runner.start("Exporting Bookmarked Evidence", "Reading the evidence you bookmarked...");
  try {
    const profiles = profilesByKey(caseFile);
    const labels = categoryLabels(inventory);
    const exhibits: Exhibit[] = [];
    for (const group of groupChoices(choices, inventory, mode, splitByType)) {
      const assets = new ExhibitAssets();
      const items: ExhibitItem[] = [];
      const members = group.profileKeys.map((key) => profiles.get(key)).filter((p): p is Profile => !!p);
      for (const profile of members) {
        const key = profileKey(profile);
        const mine = group.choices.filter((choice) => choice.profileKey === key);
        const categories = new Set(mine.map((choice) => choice.categoryId));
        for (const section of [...new Set(mine.map((choice) => choice.section))]) {
          const list = bookmarks[key]?.[section] ?? {};
          const ids = Object.entries(list)
            .filter(([, filed]) => (typeof filed === "string" ? [filed] : filed).some((category) => categories.has(category)))
            .map(([id]) => id);
          if (ids.length === 0) continue;
          items.push(...(await readSection(profile, section, ids, options.zone, assets, (detail) => runner.start("Exporting Bookmarked Evidence", detail))));
        }
      }
      if (items.length === 0) continue;
      const one = members.length === 1 ? members[0] : undefined;
      const who = one ? profileName(one) : `${members.length} profiles`;
      const categoryTexts = group.categoryIds.map((id) => labels.get(id) ?? id);
      const type = splitByType ? SECTION_TYPES[group.choices[0].section] : "";
      exhibits.push(
        exhibitOf(
          {
            key: group.key,
            ...exhibitNames(mode, options.heading, who, categoryTexts, type),
            profileLabel: one ? profileName(one) : who,
            profileId: one ? one.id : "",
            providerLabel: one ? one.providerLabel : new Set(members.map((p) => p.providerLabel)).size === 1 ? members[0].providerLabel : "Multiple providers",
            categoryLabels: categoryTexts,
            zone: options.zone,
            hideRecipients: options.hideRecipients,
          },
          items,
          assets,
        ),
      );
    }
    runner.finish();
    if (exhibits.length === 0) {
      runner.failure("None of the bookmarked evidence could be read, so nothing was written.");
      return;
    }
    await writeExhibits(exhibits, options, mode === "individual" || splitByType, "Report", runner);
  } catch (error) {
    failed(runner, error);
  }
}

export async function exportSelected(caseFile: CaseFile, selections: ExportSelection[], options: ExhibitOptions, runner: ExportReporter): Promise<void> {
  runner.start("Exporting Selected Evidence", "Reading what you selected...");
  try {
    const profiles = profilesByKey(caseFile);
    const assets = new ExhibitAssets();
    const items: ExhibitItem[] = [];
    for (const selection of selections) {
      const profile = profiles.get(selection.profileKey);
      if (!profile || selection.itemIds.length === 0) continue;
      items.push(...(await readSection(profile, selection.section, selection.itemIds, options.zone, assets, (detail) => runner.start("Exporting Selected Evidence", detail))));
    }
    runner.finish();
    if (items.length === 0) {
      runner.failure("None of the selected evidence could be read, so nothing was written.");
      return;
    }
    const owners = [...new Set(selections.map((s) => s.profileKey))];
    const one = owners.length === 1 ? profiles.get(owners[0]) : undefined;
    const who = owners.length === 1 ? selections[0].profileLabel : `${owners.length} profiles`;
    const heading = options.heading.trim();
    const exhibit = exhibitOf(
      {
        key: "selected",
        title: heading || "Selected Evidence",
        fileName: heading ? slug(heading) : `${slug(who)}-selected`,
        profileLabel: who,
        profileId: one ? one.id : "",
        providerLabel: owners.length === 1 ? selections[0].providerLabel : "Multiple providers",
        categoryLabels: ["Selected"],
        zone: options.zone,
        hideRecipients: options.hideRecipients,
      },
      items,
      assets,
    );
    await writeExhibits([exhibit], options, false, "Export", runner);
  } catch (error) {
    failed(runner, error);
  }
}

function failed(runner: ExportReporter, error: unknown): void {
  runner.finish();
  const message = errorText(error);
  if (!isCancellation(message)) runner.failure(message);
}

/** The header every format writes. */
export function exhibitHeader(exhibit: Exhibit, now: number = Date.now()): ExhibitHeader {
  const dated = exhibit.items.filter((item) => Number.isFinite(item.row.sentMs));
  const first = dated[0]?.row.sent ?? "Unavailable";
  const last = dated[dated.length - 1]?.row.sent ?? "Unavailable";
  return {
    title: exhibit.title,
    subtitle: `${exhibit.providerLabel} | ${exhibit.categoryLabels.join(", ")} | Generated ${formatInstantInZone(now, exhibit.zone.value)}`,
    providerLabel: exhibit.providerLabel,
    profileId: exhibit.profileId,
    profileLabel: exhibit.profileLabel,
    fromDateTimeLabel: first,
    toDateTimeLabel: last,
    firstMessageTimeLabel: first,
    lastMessageTimeLabel: last,
    timeZoneValue: exhibit.zone.value,
    timeZoneLabel: exhibit.zone.label,
    messageCount: exhibit.items.length,
  };
}

/** The wall time of an instant in the zone, read as UTC: what a workbook's date cell holds; null without a time. */
function wallMillis(ms: number, zone: string): number | null {
  const wall = Number.isFinite(ms) ? wallTimeInZone(ms, zone) : undefined;
  return wall ? wallAsUtc(wall) : null;
}

/** What the back end's conversation export reads to write a PDF, Word or Excel exhibit. */
export async function backEndPayload(exhibit: Exhibit, format: Exclude<ExhibitFormat, "html">, theme: ExportTheme): Promise<RawData> {
  const messages: RawData[] = [];
  for (const { row, sourceMedia } of exhibit.items) {
    const others = row.parties
      .split(", ")
      .filter((name) => name && name !== row.author)
      .join(", ");
    const media: RawData[] = [];
    for (const [i, record] of sourceMedia.entries()) {
      const entry: RawData = { status: row.media[i]?.statusLabel ?? "", label: row.media[i]?.label ?? text(record.source_name) };
      if (format !== "excel" && row.media[i]?.statusClass === "local") {
        const thumbnail = await thumbnailOf(record);
        if (thumbnail) entry.thumbnailPath = thumbnail;
      }
      media.push(entry);
    }
    messages.push({
      direction: row.direction,
      author: row.author,
      thread: row.thread,
      sent: row.sent,
      sentUtc: row.sentRaw ? utcTableDisplay(row.sentRaw) : "",
      sentRaw: row.sentRaw,
      sentMs: Number.isFinite(row.sentMs) ? row.sentMs : null,
      sentWallMs: wallMillis(row.sentMs, exhibit.zone.value),
      parties: row.parties,
      body: row.body,
      share: row.share,
      share_text: row.shareText,
      evidence_note: row.evidenceNote,
      flags: row.flags.map(flagText),
      content_missing: row.contentMissing,
      hideParties: exhibit.hideRecipients,
      fromAccount: row.fromAccount ?? "",
      toAccount: row.toAccount ?? others,
      media,
    });
  }
  const payload: RawData = { ...exhibitHeader(exhibit), theme, exportLayout: "full", hideRecipients: exhibit.hideRecipients, messages };
  if (format === "excel") payload.worksheets = [{ name: exhibit.title.slice(0, 31), messages }];
  return payload;
}

async function writeOne(exhibit: Exhibit, path: string, options: ExhibitOptions): Promise<string> {
  if (options.format === "html") {
    const html = renderExhibit({
      header: exhibitHeader(exhibit),
      countLabel: "Evidence Items",
      theme: options.theme,
      remoteContent: remoteContentSettingAllowed(),
      hideRecipients: exhibit.hideRecipients,
      rows: exhibit.items.map((item) => item.row),
      assets: exhibit.assets,
    });
    await invokeCommand("write_text_file", { path, content: html });
    return path;
  }
  const payload = await backEndPayload(exhibit, options.format, options.theme);
  const reply = asRecord(await invokeJson("export_conversation_messages", { messagesJson: JSON.stringify(payload), outputPath: path }));
  return text(reply.output) || path;
}

const plural = (n: number, one: string, many: string) => `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;

export function missingNote(missing: number): string {
  if (missing <= 0) return "";
  return missing === 1
    ? " 1 original was unavailable and are listed in the export."
    : ` ${missing.toLocaleString("en-US")} originals were unavailable and are listed in the export.`;
}

/** File names of a batch: a name already used in this run (in any letter case) gets "-2", "-3", … */
export function batchFileNames(names: string[], extension: string): string[] {
  const used = new Set<string>();
  return names.map((name) => {
    let candidate = `${name}.${extension}`;
    for (let k = 2; used.has(candidate.toLowerCase()); k += 1) candidate = `${name}-${k}.${extension}`;
    used.add(candidate.toLowerCase());
    return candidate;
  });
}

async function writeExhibits(exhibits: Exhibit[], options: ExhibitOptions, batch: boolean, label: string, runner: ExportReporter): Promise<void> {
  const format = EXHIBIT_FORMATS[options.format];
  const note = missingNote(exhibits.reduce((sum, exhibit) => sum + exhibit.missingOriginals, 0));
  if (!batch || exhibits.length === 1) {
    const [exhibit] = exhibits;
    const chosen = await saveDialog({
      defaultPath: `${exhibit.fileName}.${format.extension}`,
      filters: [{ name: format.filter, extensions: [format.extension] }],
    });
    if (!chosen) return;
    const written = await writeOne(exhibit, chosen, options);
    runner.success(`${label} created with ${plural(exhibit.items.length, "item", "items")}.${note}`, written);
    return;
  }
  const folder = await openDialog({ directory: true, title: "Choose a folder for the exhibits" });
  if (typeof folder !== "string" || !folder) return;
  const separator = folder.includes("\\") ? "\\" : "/";
  const names = batchFileNames(
    exhibits.map((exhibit) => exhibit.fileName),
    format.extension,
  );
  const base = folder.endsWith(separator) ? folder : folder + separator;
  for (const [i, exhibit] of exhibits.entries()) await writeOne(exhibit, base + names[i], options);
  runner.success(`${plural(exhibits.length, "exhibit", "exhibits")} written.${note}`, folder);
}
