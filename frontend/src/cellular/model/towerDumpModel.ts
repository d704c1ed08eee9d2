// What the tower-dump screens and the records section of a device saved from
// a tower dump share about its search locations.

/** Search locations of a tower dump by start, end, then name (numbers in names by value, capitals aside). */
export function orderSearchLocations<T extends { name?: string; from_utc?: string; to_utc?: string }>(locations: readonly T[]): T[] {
  const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
  const at = (text: string | undefined) => {
    const ms = Date.parse(text ?? "");
    return Number.isNaN(ms) ? Number.POSITIVE_INFINITY : ms;
  };
  return [...locations].sort((a, b) => at(a.from_utc) - at(b.from_utc) || at(a.to_utc) - at(b.to_utc) || collator.compare(a.name ?? "", b.name ?? ""));
}
