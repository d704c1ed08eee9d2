// The open case's bookmarks as the export window reads them: for each profile
// the items its readers filed (messages, media, e-mails) by category, and the
// inventory of sections and used categories the bookmark tree shows.
import { bookmarksIn, caseCategories } from "../../bookmarks/categories";
import { emailBookmarksKey } from "../../email/emailList";
import { mediaBookmarksKey } from "../../media/MediaGallery";
import { bookmarkKey, storeBookmarksOwner } from "../../messages/messageBookmarks";
import { MESSAGE_STORE_FIELDS } from "../../model/recordStores";
import { profileKey } from "../../model/caseFile";
import { storeDescriptorPath } from "../../model/recordStores";
import type { CaseFile, Profile } from "../../model/types";
import type { BookmarkLists } from "../../exports/exhibit/exhibitBuilder";
import { profileName, type BookmarkInventoryEntry, type BookmarkSection, type BookmarkSectionCount } from "../../exports/exportChoices";

const UNKNOWN_CATEGORY_COLOUR = "#94a3b8";

/** The case-scoped entries a profile's bookmarks of a section live in. */
function entryKeys(profile: Profile, section: BookmarkSection): string[] {
  if (section === "media") return [mediaBookmarksKey(profile.provider, profile.id)];
  if (section === "emails") return [emailBookmarksKey(profile.provider, profile.id)];
  // A message reader files under its store, or under the profile when it reads the communications it holds.
  const stores = MESSAGE_STORE_FIELDS.filter((field) => storeDescriptorPath(profile.raw, field)).map((field) => storeBookmarksOwner(profile, field));
  return [...stores, profileKey(profile)].map(bookmarkKey);
}

const SECTIONS: BookmarkSection[] = ["communications", "media", "emails"];

function sectionLabel(profile: Profile, section: BookmarkSection): string {
  if (section === "media") return "Media";
  if (section === "emails") return "Emails";
  return profile.provider === "x" ? "Timeline" : "Communications";
}

export interface CaseBookmarks {
  inventory: BookmarkInventoryEntry[];
  lists: BookmarkLists;
}

/** Every profile of the case that has bookmarks, with its bookmarked items by section. */
export function caseBookmarks(caseFile: CaseFile): CaseBookmarks {
  const known = new Map(caseCategories().map((category) => [category.id, category]));
  const inventory: BookmarkInventoryEntry[] = [];
  const lists: BookmarkLists = {};
  for (const group of caseFile.providers) {
    for (const profile of group.profiles) {
      const key = profileKey(profile);
      const sections: BookmarkSectionCount[] = [];
      for (const section of SECTIONS) {
        const items = new Map<string, string[]>();
        for (const entry of entryKeys(profile, section)) for (const [item, ids] of bookmarksIn(entry)) items.set(item, [...new Set([...(items.get(item) ?? []), ...ids])]);
        if (items.size === 0) continue;
        const counts = new Map<string, number>();
        for (const ids of items.values()) for (const id of ids) counts.set(id, (counts.get(id) ?? 0) + 1);
        const order = [...known.keys()].filter((id) => counts.has(id)).concat([...counts.keys()].filter((id) => !known.has(id)));
        sections.push({
          section,
          label: sectionLabel(profile, section),
          total: items.size,
          categories: order.map((id) => ({
            id,
            label: known.get(id)?.label ?? id,
            color: known.get(id)?.color ?? UNKNOWN_CATEGORY_COLOUR,
            count: counts.get(id) ?? 0,
          })),
        });
        (lists[key] ??= {})[section] = Object.fromEntries(items);
      }
      if (sections.length === 0) continue;
      inventory.push({
        profileKey: key,
        providerKey: group.key,
        providerLabel: group.displayName,
        profileLabel: profileName(profile),
        profileIdLabel: profile.profileIdLabel,
        profileId: profile.id,
        total: sections.reduce((sum, s) => sum + s.total, 0),
        sections,
      });
    }
  }
  return { inventory, lists };
}
