// Which local-storage keys belong to the open case rather than to the machine.
// Case-scoped entries travel inside the saved case and are emptied when the
// case closes; everything else stays on this computer for every case.

/** The bookmark categories every new case offers: kept on the machine. */
export const SAVED_CATEGORIES_KEY = "zarvodesk.communication-bookmark-categories.v1";

/** The open case's own bookmark categories. */
export const CASE_CATEGORIES_KEY = "zarvodesk.project-bookmark-categories.v1";

export const PROFILE_NAMES_KEY = "zarvodesk.profile-names.v1";

const FAMILIES = [
  "bookmarks",
  "bookmark-categories",
  "filter-review-marks",
  "device-combinations",
  "map-places",
  "map-drawings",
  "saved-maps",
  "profile-maps",
  "cellular-map",
  "tower-dump",
  "profile-names",
  "geofence",
];

// A family's schema marker ends the key or is followed by the key's suffix.
const FAMILY_MARK = new RegExp(`(?:${FAMILIES.join("|")})\\.v1(?::|$)`);

export function isCaseScopedKey(key: string): boolean {
  return key.startsWith("zarvodesk.") && key !== SAVED_CATEGORIES_KEY && FAMILY_MARK.test(key);
}
