// What the cellular map says of files dropped on it that are read as returns.
export const readingHint = (count: number): string => `Reading ${count} dropped item${count === 1 ? "" : "s"} as records: they join the map when the parse is done.`;

export const NO_IMPORT_HINT = "To add records, open the map from Cellular Records in the sidebar and drop them there, or drop them on Zarvo's window.";
