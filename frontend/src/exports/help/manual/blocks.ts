// The building blocks of the manual's pages.
import type { HelpBlock, HelpSection, HelpTopic } from "../helpModel";

export const p = (text: string): HelpBlock => ({ kind: "p", text });
export const h = (text: string): HelpBlock => ({ kind: "h", text });
export const steps = (...items: string[]): HelpBlock => ({ kind: "steps", items });
export const list = (...items: string[]): HelpBlock => ({ kind: "list", items });
export const tip = (text: string): HelpBlock => ({ kind: "note", tone: "tip", text });
export const caution = (text: string): HelpBlock => ({ kind: "note", tone: "caution", text });
export const table = (head: string[], ...rows: string[][]): HelpBlock => ({ kind: "table", head, rows });

export function topic(id: string, title: string, summary: string, keywords: string[], related: string[], ...blocks: HelpBlock[]): HelpTopic {
  return { id, title, summary, keywords, related, blocks };
}

export function section(id: string, title: string, summary: string, intro: HelpBlock[] | undefined, ...topics: HelpTopic[]): HelpSection {
  return intro ? { id, title, summary, intro, topics } : { id, title, summary, topics };
}
