// Release notes drawn from the small part of Markdown they are written in:
// "##" headings, paragraphs, "-" and "*" bullet lists with indented
// continuation lines, **bold** and `code`. Every piece becomes a React
// element of its text; nothing is ever read as HTML.
import type { ReactNode } from "react";

const HEADING = /^(#{1,6})\s+(.*)$/;
const ITEM = /^[-*] (.*)$/;
// The shortest non-empty run between two markers, scanning from the left.
const INLINE = /\*\*(.+?)\*\*|`(.+?)`/g;

function inline(text: string): ReactNode[] {
  const out: ReactNode[] = [];
  let at = 0;
  for (const match of text.matchAll(INLINE)) {
    const start = match.index ?? 0;
    if (start > at) out.push(text.slice(at, start));
    out.push(match[1] !== undefined ? <strong key={start}>{match[1]}</strong> : <code key={start}>{match[2]}</code>);
    at = start + match[0].length;
  }
  if (at < text.length) out.push(text.slice(at));
  return out;
}

export function releaseNotes(notes: string): ReactNode[] {
  const blocks: ReactNode[] = [];
  let paragraph: string[] = [];
  let list: string[] | null = null;

  const closeParagraph = () => {
    if (paragraph.length) blocks.push(<p key={blocks.length}>{inline(paragraph.join(" "))}</p>);
    paragraph = [];
  };
  const closeList = () => {
    if (list?.length)
      blocks.push(
        <ul key={blocks.length}>
          {list.map((item, i) => (
            <li key={i}>{inline(item)}</li>
          ))}
        </ul>,
      );
    list = null;
  };

  for (const line of notes.split(/\r?\n/)) {
    const trimmed = line.trim();
    const heading = HEADING.exec(trimmed);
    const item = ITEM.exec(trimmed);
    if (!trimmed) {
      closeParagraph();
      closeList();
    } else if (heading) {
      closeParagraph();
      closeList();
      if (heading[1].length >= 2) blocks.push(<h4 key={blocks.length}>{inline(heading[2])}</h4>);
    } else if (item) {
      closeParagraph();
      (list ??= []).push(item[1].trim());
    } else if (list && /^\s/.test(line)) {
      list[list.length - 1] += ` ${trimmed}`;
    } else {
      closeList();
      paragraph.push(trimmed);
    }
  }
  closeParagraph();
  closeList();
  return blocks;
}
