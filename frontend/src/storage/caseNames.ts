// Names a saved case may carry. A case is saved as a file named after it on
// any system Zarvo's cases travel to, so Windows' naming rules apply.

export const CASE_NAME_LIMIT = 80;

const REFUSED = /[<>:"/\\|?*\p{Cc}]/gu;
const CONTROL = /\p{Cc}/u;
const RESERVED = /^(?:CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(?=\.|$)/i;
const UNSAVED_WORKSPACE_ID = "__unsaved_workspace__";

const length = (text: string) => Array.from(text).length;

/** The name's problem, or null when it can be used. An empty name has none. */
export function caseNameProblem(text: string): string | null {
  const name = text.trim();
  if (name === "") return null;
  const kinds: string[] = [];
  for (const [found] of name.matchAll(REFUSED)) {
    const kind = CONTROL.test(found) ? "a line break or tab" : found;
    if (!kinds.includes(kind)) kinds.push(kind);
  }
  if (kinds.length) return `A case name cannot contain ${kinds.join(" ")}. Windows does not allow ${kinds.length === 1 ? "it" : "them"} in a name.`;
  if (name.endsWith(".")) return "A case name cannot end with a period.";
  if (RESERVED.test(name)) return `"${name}" is a name Windows keeps for itself. Choose another.`;
  const count = length(name);
  if (count > CASE_NAME_LIMIT) return `A case name can be up to ${CASE_NAME_LIMIT} characters. This one is ${count}.`;
  return null;
}

const trimEnd = (text: string) => text.trim().replace(/[.\s]+$/u, "");

const cut = (text: string, limit: number) => trimEnd(Array.from(text).slice(0, limit).join(""));

/** The base with a suffix, the base shortened so the whole stays within the limit. */
const withSuffix = (base: string, suffix: string) => (length(base) + length(suffix) > CASE_NAME_LIMIT ? cut(base, CASE_NAME_LIMIT - length(suffix)) + suffix : base + suffix);

/** A name that passes the check, as close to the given one as it can be. */
export function cleanCaseName(text: string): string {
  let name = trimEnd(
    text
      .replace(/\s*:\s*/gu, " - ")
      .replace(REFUSED, " ")
      .replace(/\s+/gu, " "),
  );
  // The reserved word is what Windows looks at, also before an extension,
  // so the word itself is lengthened.
  const reserved = RESERVED.exec(name);
  if (reserved) name = `${reserved[0]} case${name.slice(reserved[0].length)}`;
  return length(name) > CASE_NAME_LIMIT ? cut(name, CASE_NAME_LIMIT) : name;
}

/** A clean name that none of the taken names equals, ignoring case. */
export function uniqueCaseName(text: string, taken: Iterable<string>): string {
  let name = cleanCaseName(text) || "Case";
  // Names the saved-case folder already uses for its own files.
  if (/\.meta$/i.test(name) || name === UNSAVED_WORKSPACE_ID) name = withSuffix(name, " case");
  const used = new Set([...taken].map((t) => t.toLowerCase()));
  if (!used.has(name.toLowerCase())) return name;
  for (let n = 2; ; n++) {
    const candidate = withSuffix(name, ` (${n})`);
    if (!used.has(candidate.toLowerCase())) return candidate;
  }
}
