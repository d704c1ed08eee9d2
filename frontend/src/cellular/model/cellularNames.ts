// Names and name colours of numbers on the cellular map: kept with the case
// (number digits to name and colour), shown beside a number and never in its
// place, and announced to the case's other windows when they change.
import { normaliseNumber, type CellularPerson } from "./cellularBase";

/** Sent after every change of names, with the names as its detail; listeners read the case settings again. */
export const NAMES_CHANGED = "zarvo:cellular-names-changed";

export function announceNames(names: Readonly<Record<string, string>>): void {
  window.dispatchEvent(new CustomEvent(NAMES_CHANGED, { detail: { ...names } }));
}

/** The first colours given to named numbers, far enough apart to tell on a map and in a table. */
export const NAME_PALETTE: readonly string[] = [
  "#e6194b",
  "#3cb44b",
  "#4363d8",
  "#f58231",
  "#911eb4",
  "#42d4f4",
  "#f032e6",
  "#bfef45",
  "#469990",
  "#9a6324",
  "#800000",
  "#808000",
  "#000075",
  "#a9a9a9",
  "#ffe119",
  "#dcbeff",
  "#aaffc3",
  "#fabed4",
  "#ffd8b1",
  "#fffac8",
  "#1f77b4",
  "#ff7f0e",
  "#2ca02c",
  "#d62728",
  "#9467bd",
  "#8c564b",
  "#e377c2",
  "#7f7f7f",
  "#bcbd22",
  "#17becf",
];
const GOLDEN_ANGLE = 137.508;

function hslHex(hue: number, saturation: number, lightness: number): string {
  const a = saturation * Math.min(lightness, 1 - lightness);
  const channel = (n: number) => {
    const k = (n + hue / 30) % 12;
    const value = lightness - a * Math.max(-1, Math.min(k - 3, 9 - k, 1));
    return Math.round(value * 255)
      .toString(16)
      .padStart(2, "0");
  };
  return `#${channel(0)}${channel(8)}${channel(4)}`;
}

/** The i-th colour offered: the palette, then hues a golden angle apart. */
export const nameColorAt = (i: number): string => (i < NAME_PALETTE.length ? NAME_PALETTE[i] : hslHex(((i - NAME_PALETTE.length) * GOLDEN_ANGLE) % 360, 0.7, 0.5));

/** Each named number without a colour gets the first colour not used yet; colours already given stay. */
export function colorNamedNumbers(names: Readonly<Record<string, string>>, colors: Readonly<Record<string, string>>): Record<string, string> {
  const out = { ...colors };
  const used = new Set(Object.values(out).map((c) => c.toLowerCase()));
  let next = 0;
  for (const [number, name] of Object.entries(names)) {
    if (!name.trim() || out[number]) continue;
    while (used.has(nameColorAt(next))) next++;
    out[number] = nameColorAt(next);
    used.add(out[number]);
  }
  return out;
}

/** What Save keeps: names trimmed with the empty ones dropped, colours only as six-digit hexadecimal. */
export function cleanNames(names: Readonly<Record<string, string>>, colors: Readonly<Record<string, string>>) {
  const kept: Record<string, string> = {};
  for (const [number, name] of Object.entries(names)) if (name.trim()) kept[number] = name.trim();
  const keptColors: Record<string, string> = {};
  for (const [number, color] of Object.entries(colors)) if (/^#[0-9a-f]{6}$/i.test(color)) keptColors[number] = color;
  return { names: kept, nameColors: keptColors };
}

/** "<name> <label>" when the person's number is named, else the label. */
export function personTitle(person: Pick<CellularPerson, "number" | "label">, names: Readonly<Record<string, string>>): string {
  const name = names[normaliseNumber(person.number)];
  return name ? `${name} ${person.label}` : person.label;
}

export interface OtherNumber {
  number: string;
  count: number;
}

/** Other parties of the targets' calls and texts with 7 digits or more, the most frequent first. */
export function otherNumbers(people: readonly CellularPerson[]): OtherNumber[] {
  const targets = new Set(people.filter((p) => !p.source).map((p) => normaliseNumber(p.number)));
  const counts = new Map<string, number>();
  for (const person of people) {
    if (person.source) continue;
    for (const event of person.events) {
      if (!["voice", "sms", "mms"].includes(event.kind)) continue;
      const number = normaliseNumber(event.other);
      if (number.length < 7 || targets.has(number)) continue;
      counts.set(number, (counts.get(number) ?? 0) + 1);
    }
  }
  return [...counts].map(([number, count]) => ({ number, count })).sort((a, b) => b.count - a.count || (a.number < b.number ? -1 : 1));
}

export const FREQUENT_SHOWN = 15;
export const MATCHES_SHOWN = 100;

export interface NameRows {
  rows: Array<OtherNumber & { notInRecords?: boolean }>;
  /** Matches left out beyond the first hundred. */
  more: number;
}

/**
 * The "Other numbers" rows: without a search the number asked for, the named
 * numbers and the most frequent ones; with one, the numbers or names holding
 * it, and the typed number itself when it is seven digits or longer and no
 * record has it.
 */
export function otherNumberRows(numbers: readonly OtherNumber[], names: Readonly<Record<string, string>>, search: string, asked?: string): NameRows {
  const countOf = new Map(numbers.map((n) => [n.number, n.count]));
  const row = (number: string) => ({ number, count: countOf.get(number) ?? 0 });
  const query = search.trim().toLowerCase();
  if (!query) {
    const wanted = [...(asked ? [asked] : []), ...Object.keys(names), ...numbers.slice(0, FREQUENT_SHOWN).map((n) => n.number)];
    return { rows: [...new Set(wanted)].map(row), more: 0 };
  }
  const digits = query.replace(/\D/g, "");
  const all = [...new Set([...numbers.map((n) => n.number), ...Object.keys(names)])];
  const matches = all.filter((number) => (digits !== "" && number.includes(digits)) || (names[number] ?? "").toLowerCase().includes(query));
  const rows: NameRows["rows"] = matches.slice(0, MATCHES_SHOWN).map(row);
  const typed = normaliseNumber(digits);
  if (typed.length >= 7 && /^[\d\s()+.-]+$/.test(query) && !all.includes(typed)) rows.unshift({ number: typed, count: 0, notInRecords: true });
  return { rows, more: Math.max(0, matches.length - MATCHES_SHOWN) };
}
