// Where a case's source now is: the case keeps a list of {from, to} folder
// moves, and a recorded path is read through the longest `from` it lies in.
// The program applies the same rule when it opens media and source files, so
// the page and the program agree on where each source is.

import { invokeCommand } from "../../shell";
import { errorText } from "../../util/errorText";
import type { SourceRelocation } from "../types";

interface PathComponents {
  root: "" | "/" | "//";
  parts: string[];
}

/** The path's root ("//" for a network path, "/" for a rooted one) and its non-empty components. */
function splitPath(text: string): PathComponents {
  const root = text.startsWith("\\\\") || text.startsWith("//") ? "//" : text.startsWith("/") ? "/" : "";
  return { root, parts: text.split(/[\\/]/).filter((part) => part !== "") };
}

/** Only A-Z are folded, as the program compares path components. */
const foldAscii = (text: string) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());

/** The path as moved by the longest relocation it lies in (whole components, first on a tie); null when none applies. */
export function relocateSourcePath(path: string, relocations: readonly SourceRelocation[]): string | null {
  const target = splitPath(path.trim());
  let best: SourceRelocation | null = null;
  let bestCount = 0;
  for (const relocation of relocations) {
    const from = splitPath(relocation.from.trim());
    const count = from.parts.length;
    if (count === 0 || count > target.parts.length || from.root !== target.root) continue;
    const applies = from.parts.every((part, i) => foldAscii(part) === foldAscii(target.parts[i]));
    if (applies && count > bestCount) {
      best = relocation;
      bestCount = count;
    }
  }
  if (!best) return null;
  const to = splitPath(best.to.trim());
  const mapped = to.root + [...to.parts, ...target.parts.slice(bestCount)].join("/");
  // A bare drive names the drive's current folder; its root is meant.
  return mapped.length === 2 && mapped[1] === ":" ? `${mapped}/` : mapped;
}

/** The path's components below `folder` when it lies inside it (A-Z folded), else null. */
export function componentsBelow(path: string, folder: string): string[] | null {
  // Either separator stands for the other here: the profiles record their files with "\\".
  const inner = splitPath(path.trim().replace(/\\/g, "/"));
  const outer = splitPath(folder.trim().replace(/\\/g, "/"));
  if (outer.parts.length === 0 || inner.root !== outer.root || inner.parts.length <= outer.parts.length) return null;
  if (!outer.parts.every((part, i) => foldAscii(part) === foldAscii(inner.parts[i]))) return null;
  return inner.parts.slice(outer.parts.length);
}

/**
 * Where a missing folder may be when the investigator chose `chosen`: the
 * chosen folder standing for the missing folder itself, then for each of its
 * parents in turn (the rest of the missing path joined onto it), nearest first.
 */
export function locationGuesses(missing: string, chosen: string): string[] {
  const { parts } = splitPath(missing.trim());
  const base = chosen.trim().replace(/[\\/]+$/, "") || chosen.trim();
  // A drive is a root: the chosen folder never stands for the drive letter's parent.
  const lowest = /^[A-Za-z]:$/.test(parts[0] ?? "") ? 1 : 0;
  const guesses: string[] = [];
  for (let kept = parts.length; kept >= lowest; kept -= 1) {
    const rest = parts.slice(kept);
    const guess = rest.length === 0 ? base : `${base === "/" ? "" : base}/${rest.join("/")}`;
    if (!guesses.includes(guess)) guesses.push(guess);
  }
  return guesses;
}

/** The most files the program is asked to find below a renamed folder. */
export const RENAMED_SOURCE_FILES = 40;

/**
 * The case's files below a missing folder, relative to it ("/" joined), each
 * once; those whose name holds a run of six or more digits (an account or
 * return number, rarely shared between returns) first.
 */
export function filesBelowMissing(missing: string, files: readonly string[]): string[] {
  const seen = new Set<string>();
  const below: string[] = [];
  for (const file of files) {
    const parts = componentsBelow(file, missing);
    if (!parts) continue;
    const relative = parts.join("/");
    const key = foldAscii(relative);
    if (seen.has(key)) continue;
    seen.add(key);
    below.push(relative);
  }
  const numbered = (relative: string) => /\d{6,}/.test(relative.slice(relative.lastIndexOf("/") + 1));
  return [...below.filter(numbered), ...below.filter((r) => !numbered(r))].slice(0, RENAMED_SOURCE_FILES);
}

/** The relocations with new ones added; a new one replaces an older one from the same folder. */
export function withRelocations(held: readonly SourceRelocation[], added: readonly SourceRelocation[]): SourceRelocation[] {
  const sameFrom = (a: SourceRelocation, b: SourceRelocation) => {
    const x = splitPath(a.from.trim());
    const y = splitPath(b.from.trim());
    return x.root === y.root && x.parts.length === y.parts.length && x.parts.every((p, i) => foldAscii(p) === foldAscii(y.parts[i]));
  };
  return [...held.filter((old) => !added.some((add) => sameFrom(old, add))), ...added];
}

/** The program reads sources through the whole list; a failure only goes to the console. */
export function sendRelocations(relocations: readonly SourceRelocation[]): void {
  invokeCommand("set_source_relocations", { relocations }).catch((failure) => console.warn("set_source_relocations", errorText(failure)));
}
