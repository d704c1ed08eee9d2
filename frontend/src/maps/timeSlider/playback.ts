// The Time Slider's model: records as spans of time, the settings it keeps on
// this computer, which records are on the map at an instant and how faded,
// how a tick moves the time on, and the words its options read.
import { readSetting, writeSetting } from "../../storage/settings";

export interface PlaybackItem {
  key: string;
  /** Milliseconds since the epoch. */
  start: number;
  /** Milliseconds since the epoch; at least the start. */
  end: number;
}

export interface PlaybackGroup {
  id: string;
  label: string;
  count: number;
  color?: string;
  on: boolean;
}

export interface PlaybackSettings {
  rateIndex: number;
  fadeIndex: number;
  follow: boolean;
  skipQuiet: boolean;
  callouts: boolean;
  onlyTicked: boolean;
  /** Groups turned off, and groups turned on, by id. */
  off: string[];
  on: string[];
}

/** Seconds of the records' time per second of playback. */
export const SPEEDS: readonly number[] = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400];

/** Seconds a record stays after it ends; the last stays for good. */
export const FADES: readonly number[] = [0, 60, 300, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800, Infinity];

export const MIN_OPACITY = 0.15;

/** The ticks of playback, and how far ahead a quiet stretch starts in playback time. */
export const TICK_MS = 100;
export const QUIET_MS = 2000;
export const SLIDER_STEP_MS = 1000;

export const CELLULAR_PLAYBACK_KEY = "zarvo.cellular-playback.v1";

export const defaultPlaybackSettings = (): PlaybackSettings => ({
  rateIndex: SPEEDS.indexOf(60),
  fadeIndex: FADES.indexOf(1800),
  follow: true,
  skipQuiet: true,
  callouts: false,
  onlyTicked: false,
  off: [],
  on: [],
});

/** Settings as stored: only in-range indexes, booleans and lists of texts are taken; anything else is the default. */
export function parsePlaybackSettings(text: string | null): PlaybackSettings {
  const settings = defaultPlaybackSettings();
  let stored: unknown;
  try {
    stored = JSON.parse(text ?? "null");
  } catch {
    return settings;
  }
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return settings;
  const value = stored as Record<string, unknown>;
  const index = (v: unknown, length: number) => (Number.isInteger(v) && (v as number) >= 0 && (v as number) < length ? (v as number) : undefined);
  const texts = (v: unknown) => (Array.isArray(v) ? v.filter((t): t is string => typeof t === "string") : undefined);
  settings.rateIndex = index(value.rateIndex, SPEEDS.length) ?? settings.rateIndex;
  settings.fadeIndex = index(value.fadeIndex, FADES.length) ?? settings.fadeIndex;
  for (const flag of ["follow", "skipQuiet", "callouts", "onlyTicked"] as const) if (typeof value[flag] === "boolean") settings[flag] = value[flag] as boolean;
  settings.off = texts(value.off) ?? settings.off;
  settings.on = texts(value.on) ?? settings.on;
  return settings;
}

export const readPlaybackSettings = (key: string): PlaybackSettings => parsePlaybackSettings(readSetting(key));
export const writePlaybackSettings = (key: string, settings: PlaybackSettings): void => writeSetting(key, JSON.stringify(settings));

// ---------------------------------------------------------------- groups

export const GROUP_LABELS: Readonly<Record<string, string>> = {
  voice: "Voice",
  ta: "Timing Advance",
  precision: "Precision Location",
  messages: "Messages",
  data: "Data",
};

const GROUP_ORDER = ["voice", "ta", "precision", "messages", "data"];
const OFF_BY_DEFAULT = new Set(["data", "messages"]);
export const SOURCE_GROUP = "source:";

/** Whether a group's records are animated: turned off, turned on, else data and messages off and the rest on. */
export function groupOn(settings: Pick<PlaybackSettings, "off" | "on">, id: string): boolean {
  if (settings.off.includes(id)) return false;
  if (settings.on.includes(id)) return true;
  return !OFF_BY_DEFAULT.has(id);
}

export function withGroup(settings: PlaybackSettings, id: string, on: boolean): PlaybackSettings {
  return {
    ...settings,
    off: on ? settings.off.filter((g) => g !== id) : [...settings.off.filter((g) => g !== id), id],
    on: on ? [...settings.on.filter((g) => g !== id), id] : settings.on.filter((g) => g !== id),
  };
}

/** The fixed groups in their order, then the sources' by label. */
export function orderGroups(groups: readonly PlaybackGroup[]): PlaybackGroup[] {
  const rank = (g: PlaybackGroup) => {
    const i = GROUP_ORDER.indexOf(g.id);
    return i < 0 ? GROUP_ORDER.length : i;
  };
  return [...groups].sort((a, b) => rank(a) - rank(b) || a.label.localeCompare(b.label) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

// ---------------------------------------------------------------- items and what is shown

/** Items with a start, each ending no earlier than it starts, ordered by start then key. */
export function normaliseItems(items: readonly PlaybackItem[]): PlaybackItem[] {
  return items
    .filter((item) => Number.isFinite(item.start))
    .map((item) => (Number.isFinite(item.end) && item.end > item.start ? item : { ...item, end: item.start }))
    .sort((a, b) => a.start - b.start || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
}

/** The latest end and the longest span of normalised items. */
export function itemSpan(items: readonly PlaybackItem[]): { end: number; longest: number } {
  let end = -Infinity;
  let longest = 0;
  for (const item of items) {
    if (item.end > end) end = item.end;
    if (item.end - item.start > longest) longest = item.end - item.start;
  }
  return { end: items.length > 0 ? end : 0, longest };
}

/** Index of the first item starting after t (items.length when none does). */
export function firstAfter(items: readonly PlaybackItem[], t: number): number {
  let lo = 0;
  let hi = items.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (items[mid].start <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** An item's opacity at t, or undefined when it is not on the map (fade in milliseconds). */
function opacityAt(item: PlaybackItem, t: number, fadeMs: number): number | undefined {
  if (t <= item.end || fadeMs === Infinity) return 1;
  const h = t - item.end;
  if (h > fadeMs) return undefined;
  return Math.max(MIN_OPACITY, Math.round((1 - (h / fadeMs) * 0.85) * 10) / 10);
}

/** Index of the first item starting at or after t. */
function firstFrom(items: readonly PlaybackItem[], t: number): number {
  let lo = 0;
  let hi = items.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (items[mid].start < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * The items on the map at t, key to opacity, in item order; with `newest`,
 * only the last of them. Only the items that could still show are read: those
 * started by t but not before t - fade - longest, since nothing earlier can
 * have ended within the fade.
 */
export function shownAt(items: readonly PlaybackItem[], t: number, fadeSeconds: number, longest: number, newest = false): Map<string, number> {
  const fadeMs = fadeSeconds * 1000;
  const from = firstFrom(items, t - fadeMs - longest);
  const to = firstAfter(items, t);
  const shown = new Map<string, number>();
  if (newest) {
    for (let i = to - 1; i >= from; i--) {
      const opacity = opacityAt(items[i], t, fadeMs);
      if (opacity !== undefined) return shown.set(items[i].key, opacity);
    }
    return shown;
  }
  for (let i = from; i < to; i++) {
    const opacity = opacityAt(items[i], t, fadeMs);
    if (opacity !== undefined) shown.set(items[i].key, opacity);
  }
  return shown;
}

/** What the map draws, as one text: it changes only when the map must. */
export function shownSignature(shown: ReadonlyMap<string, number>): string {
  let text = "";
  for (const [key, opacity] of shown) text += `${key}:${opacity};`;
  return text;
}

/** The time after one tick of `elapsed` real milliseconds; quiet stretches skipped when asked and nothing shows. */
export function advance(items: readonly PlaybackItem[], t: number, elapsed: number, speed: number, options: { skipQuiet: boolean; nothingShown: boolean; end: number }): number {
  let next = t + elapsed * speed;
  if (options.skipQuiet && options.nothingShown) {
    const coming = items[firstAfter(items, t)];
    if (coming && coming.start - t > QUIET_MS * speed) next = Math.max(coming.start, next);
  }
  return Math.min(next, options.end);
}

/** "◀◀": the latest start before t, else the first start. */
export function stepBack(items: readonly PlaybackItem[], t: number): number {
  const before = firstFrom(items, t);
  return before > 0 ? items[before - 1].start : (items[0]?.start ?? t);
}

/** "▶▶": the first start after t; t itself when none is later. */
export const stepOn = (items: readonly PlaybackItem[], t: number): number => items[firstAfter(items, t)]?.start ?? t;

/** The slider's range: from the first start over the whole span, never under a second. */
export function sliderRange(items: readonly PlaybackItem[], end: number): { min: number; max: number } {
  const min = items[0]?.start ?? 0;
  return { min, max: min + Math.max(end - min, SLIDER_STEP_MS) };
}

// ---------------------------------------------------------------- words

const UNITS: ReadonlyArray<[number, string, string]> = [
  [604800, "week", "weeks"],
  [86400, "day", "days"],
  [3600, "hr", "hr"],
  [60, "min", "min"],
  [1, "sec", "sec"],
];

/** A span in its two largest units ("1 day 6 hr"); "0 sec" for none, "for good" for ever. */
export function durationPhrase(seconds: number): string {
  if (seconds === Infinity) return "for good";
  let left = Math.max(0, Math.round(seconds));
  const parts: string[] = [];
  for (const [size, one, many] of UNITS) {
    const n = Math.floor(left / size);
    left -= n * size;
    if (n > 0 && parts.length < 2) parts.push(`${n} ${n === 1 ? one : many}`);
  }
  return parts.length > 0 ? parts.join(" ") : "0 sec";
}

export const speedText = (speed: number): string => `1 sec = ${durationPhrase(speed)}`;

export function fadeText(fadeSeconds: number, speed: number): string {
  if (fadeSeconds === Infinity) return "Records stay on the map";
  if (fadeSeconds === 0) return "Records go when they end";
  const played = fadeSeconds / speed;
  return `Records stay ${durationPhrase(fadeSeconds)} (${played < 1 ? "under 1 sec" : durationPhrase(played)} of playback)`;
}
