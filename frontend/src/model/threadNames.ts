// A thread named for the people who read it: the return's own name, else its
// participants, never its raw id, which stays in hover texts and provenance.
import { flattenValues } from "./values";

const LABEL_PEOPLE = 3;

/** A name that is only the thread's id (a return with no name gives its raw id), with or without its platform before ":". */
function isRawId(name: string, id: string): boolean {
  const bare = id.slice(id.indexOf(":") + 1);
  return (name === id || name === bare) && /^[0-9a-f-]{12,}$/i.test(bare);
}

/**
 * A thread's name in the menu: the return's own, else its participants (the
 * first three by name, and how many more), else its id. The raw id is long
 * and says nothing; it stays in the option's hover text and the thread's details.
 */
export function threadLabel(id: string, name: string, participants: readonly string[], memberCount?: number): string {
  if (name && !isRawId(name, id)) return name;
  // A person listed as "alice" and as "alice (Instagram: 178...)" is one person.
  const people = [
    ...new Map(
      participants
        .map((p) => p.replace(/\s*\(.*\)\s*$/, "").trim())
        .filter(Boolean)
        .map((p) => [p.toLowerCase(), p]),
    ).values(),
  ];
  if (people.length === 0) return name || id;
  const count = Math.max(people.length, memberCount ?? 0);
  const more = count > LABEL_PEOPLE ? ` and ${(count - LABEL_PEOPLE).toLocaleString("en-US")} more` : "";
  return people.slice(0, LABEL_PEOPLE).join(", ") + more;
}

/**
 * The name of a stored message's thread, as the reader's Thread list names it:
 * the return's name, else the people the message lists, else its id. Null
 * when the message has no thread (or the return's "unthreaded").
 */
export function messageThreadName(message: Record<string, unknown>): string | null {
  const id = typeof message.thread_id === "string" ? message.thread_id.trim() : "";
  const given = typeof message.thread_name === "string" ? message.thread_name.trim() : "";
  const name = given.toLowerCase() === "unthreaded" ? "" : given;
  if (!id && !name) return null;
  const count = Number(message.participant_count);
  return threadLabel(id, name, flattenValues(message.participants), Number.isFinite(count) ? count : undefined) || null;
}
