// The shape of the user manual, the lookups the help viewer uses, its search,
// and the request any screen makes to open the help at a topic.

export type HelpBlock =
  | { kind: "h"; text: string }
  | { kind: "p"; text: string }
  | { kind: "steps"; items: string[] }
  | { kind: "list"; items: string[] }
  | { kind: "note"; tone: "caution" | "tip"; text: string }
  | { kind: "table"; head: string[]; rows: string[][] };

export interface HelpTopic {
  id: string;
  title: string;
  summary: string;
  keywords: string[];
  related: string[];
  blocks: HelpBlock[];
}

export interface HelpSection {
  id: string;
  title: string;
  summary: string;
  intro?: HelpBlock[];
  topics: HelpTopic[];
}

export type HelpManual = readonly HelpSection[];

export const OPEN_HELP = "zarvo-open-help";

/** Asks the workspace for the help viewer at a topic (home when none is given). */
export function openHelp(topicId?: string): void {
  window.dispatchEvent(new CustomEvent(OPEN_HELP, { detail: { topicId } }));
}

export type HelpPage = { type: "home" } | { type: "section"; sectionId: string } | { type: "topic"; topicId: string } | { type: "search" };

export class HelpIndex {
  readonly flat: readonly HelpTopic[];
  private readonly topics = new Map<string, HelpTopic>();
  private readonly sections = new Map<string, HelpSection>();
  private readonly sectionOfTopic = new Map<string, HelpSection>();
  private readonly searchText = new Map<string, string>();

  constructor(readonly manual: HelpManual) {
    this.flat = manual.flatMap((section) => section.topics);
    for (const section of manual) {
      this.sections.set(section.id, section);
      for (const topic of section.topics) {
        this.topics.set(topic.id, topic);
        this.sectionOfTopic.set(topic.id, section);
        this.searchText.set(topic.id, searchableText(topic, section));
      }
    }
  }

  topic = (id: string) => this.topics.get(id);
  section = (id: string) => this.sections.get(id);
  sectionOf = (topicId: string) => this.sectionOfTopic.get(topicId);

  previous(topicId: string): HelpTopic | undefined {
    const at = this.flat.findIndex((topic) => topic.id === topicId);
    return at > 0 ? this.flat[at - 1] : undefined;
  }

  next(topicId: string): HelpTopic | undefined {
    const at = this.flat.findIndex((topic) => topic.id === topicId);
    return at >= 0 ? this.flat[at + 1] : undefined;
  }

  /** A topic id opens that topic, a section id that section, anything else home. */
  resolve(id: string | undefined): HelpPage {
    if (id && this.topics.has(id)) return { type: "topic", topicId: id };
    if (id && this.sections.has(id)) return { type: "section", sectionId: id };
    return { type: "home" };
  }

  /**
   * Topics in which every term of the text occurs; those with more of the
   * terms in their title or keywords first, ties in manual order.
   */
  search(query: string): HelpTopic[] {
    const terms = query.toLowerCase().split(/\s+/).filter(Boolean);
    if (terms.length === 0) return [...this.flat];
    const scored: { topic: HelpTopic; score: number; at: number }[] = [];
    this.flat.forEach((topic, at) => {
      const text = this.searchText.get(topic.id) ?? "";
      if (!terms.every((term) => text.includes(term))) return;
      const heading = `${topic.title} ${topic.keywords.join(" ")}`.toLowerCase();
      scored.push({ topic, score: terms.filter((term) => heading.includes(term)).length, at });
    });
    return scored.sort((a, b) => b.score - a.score || a.at - b.at).map((entry) => entry.topic);
  }
}

function blockTexts(block: HelpBlock): string[] {
  switch (block.kind) {
    case "h":
    case "p":
    case "note":
      return [block.text];
    case "steps":
    case "list":
      return block.items;
    case "table":
      return [...block.head, ...block.rows.flat()];
  }
}

function searchableText(topic: HelpTopic, section: HelpSection): string {
  return [topic.title, topic.summary, section.title, ...topic.keywords, ...topic.blocks.flatMap(blockTexts)].join(" ").replace(/\*\*/g, "").toLowerCase();
}

export interface TextPart {
  text: string;
  bold: boolean;
}

/** A text split at its "**" marks into plain and bold parts; an unclosed mark stays as typed. */
export function boldParts(text: string): TextPart[] {
  const parts: TextPart[] = [];
  let rest = text;
  for (;;) {
    const open = rest.indexOf("**");
    const close = open < 0 ? -1 : rest.indexOf("**", open + 2);
    if (close < 0) break;
    if (open > 0) parts.push({ text: rest.slice(0, open), bold: false });
    parts.push({ text: rest.slice(open + 2, close), bold: true });
    rest = rest.slice(close + 2);
  }
  if (rest) parts.push({ text: rest, bold: false });
  return parts;
}
