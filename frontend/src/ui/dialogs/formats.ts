// How sizes and moments read wherever a screen shows them.

const UNITS = ["bytes", "KB", "MB", "GB"] as const;

const known = (n: number | null | undefined): n is number => typeof n === "number" && Number.isFinite(n) && n !== 0;

/** A size in the largest unit it fills, to a tenth (bytes are whole), rounded by `round`. */
function sizeText(bytes: number, round: (n: number) => number): string {
  let size = bytes;
  let unit = 0;
  while (Math.abs(size) >= 1024 && unit < UNITS.length - 1) {
    size /= 1024;
    unit++;
  }
  if (unit === 0) return `${round(size)} bytes`;
  // Fifteen figures take away the binary fraction's tail (0.3 * 10 is 3.0000000000000004), which ceil
  // would round up, and still tell one byte from the next in a few thousand gigabytes.
  return `${(round(Number((size * 10).toPrecision(15))) / 10).toFixed(1)} ${UNITS[unit]}`;
}

/** "Unknown" when there is no size to tell. */
export function formatSize(bytes: number | null | undefined): string {
  if (!known(bytes)) return "Unknown";
  return sizeText(bytes, Math.round);
}

/**
 * A size needed and the smaller size there is, each in its own unit: the need
 * rounded up and what there is rounded down, so however close the two are they
 * read apart and a shortfall never reads as enough.
 */
export function formatShortfall(needed: number, have: number): [string, string] {
  return [sizeText(needed, Math.ceil), have > 0 ? sizeText(have, Math.floor) : "0 bytes"];
}

/** A count of freed bytes is always a size: nothing freed is 0 bytes, not unknown. */
export function formatFreed(bytes: number): string {
  return known(bytes) ? formatSize(bytes) : "0 bytes";
}

/** The local date and time of a moment in milliseconds since 1970. */
export function formatMoment(ms: number | null | undefined): string {
  if (!known(ms)) return "Unknown";
  return new Date(ms).toLocaleString();
}
