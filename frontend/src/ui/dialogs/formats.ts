// How sizes and moments read wherever a screen shows them.

const UNITS = ["bytes", "KB", "MB", "GB"] as const;

const known = (n: number | null | undefined): n is number => typeof n === "number" && Number.isFinite(n) && n !== 0;

/** "Unknown" when there is no size to tell. */
export function formatSize(bytes: number | null | undefined): string {
  if (!known(bytes)) return "Unknown";
  let size = bytes;
  let unit = 0;
  while (Math.abs(size) >= 1024 && unit < UNITS.length - 1) {
    size /= 1024;
    unit++;
  }
  return unit === 0 ? `${Math.round(size)} bytes` : `${size.toFixed(1)} ${UNITS[unit]}`;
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
