// Times typed by hand, in whatever form an investigator writes them, and the
// 12-hour form every screen shows them in.

export interface ClockTime {
  hours: number;
  minutes: number;
  seconds: number;
}

const SUFFIX = /\s*([ap])\.?\s*(?:m\.?)?$/i;
const GROUPED = /^(\d{1,2})(?:[:.](\d{1,2}))?(?:[:.](\d{1,2}))?$/;
const RUN = /^\d{3,6}$/;

/** A typed time in 24-hour form, or null when it cannot be one. */
export function readTypedTime(text: string): ClockTime | null {
  let rest = text.trim();
  const suffix = SUFFIX.exec(rest);
  const half = suffix ? (suffix[1].toLowerCase() as "a" | "p") : null;
  if (suffix) rest = rest.slice(0, suffix.index).trim();

  let parts: string[];
  const grouped = GROUPED.exec(rest);
  if (grouped) parts = [grouped[1], grouped[2] ?? "0", grouped[3] ?? "0"];
  else if (RUN.test(rest)) {
    const even = rest.length % 2 ? `0${rest}` : rest;
    parts = even.match(/\d\d/g)!;
    while (parts.length < 3) parts.push("0");
  } else return null;

  let [hours, minutes, seconds] = parts.map(Number);
  if (minutes > 59 || seconds > 59 || hours > 23) return null;
  if (half) {
    // Only a 12-hour value takes a suffix; a zero hour is never after noon.
    if (hours > 12 || (hours === 0 && half === "p")) return null;
    if (half === "a" && hours === 12) hours = 0;
    if (half === "p" && hours < 12) hours += 12;
  }
  return { hours, minutes, seconds };
}

const two = (n: number) => String(n).padStart(2, "0");

/** HH:MM:SS, or HH:MM without seconds. */
export function timeValue(time: ClockTime, withSeconds = true): string {
  const base = `${two(time.hours)}:${two(time.minutes)}`;
  return withSeconds ? `${base}:${two(time.seconds)}` : base;
}

const VALUE = /^(\d{2}):(\d{2})(?::(\d{2}))?$/;

/** "hh:mm:ss AM" (or "hh:mm AM") for an HH:MM[:SS] value; "" for anything else. */
export function timeDisplay(value: string, withSeconds = true): string {
  const match = VALUE.exec(value);
  if (!match) return "";
  const hours = Number(match[1]);
  const half = hours < 12 ? "AM" : "PM";
  const clock = hours % 12 === 0 ? 12 : hours % 12;
  const seconds = withSeconds ? `:${match[3] ?? "00"}` : "";
  return `${two(clock)}:${match[2]}${seconds} ${half}`;
}

/** "MM/DD/YYYY hh:mm:ss AM" for a local date YYYY-MM-DD and a time HH:MM[:SS]; "" when either is unreadable. */
export function dateTimeDisplay(date: string, time: string): string {
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  const clock = timeDisplay(time);
  if (!day || !clock) return "";
  return `${day[2]}/${day[3]}/${day[1]} ${clock}`;
}
