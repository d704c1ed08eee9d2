// A hit opened: a message among its thread's neighbours, an e-mail or an
// IP-log row as its record. Everything shown is text from the return, drawn
// as text.
import { useEffect, useState } from "react";
import { parseDateText } from "../model/dateText";
import type { CaseFile } from "../model/types";
import { invokeCommand } from "../shell";
import { errorText } from "../util/errorText";
import { READING, type Reading } from "../util/reading";
import { MESSAGE_FIELDS, inlineList, profileOfKey, storePathOf } from "./caseSources";
import type { ContentHit } from "./contentMatch";
import { timeInZone } from "./hitText";

export interface HitContext {
  before: unknown[];
  target: unknown;
  after: unknown[];
}

/** Neighbours on each side of a message held in the page, as the program answers for a store. */
const AROUND = 6;

function textOf(value: unknown, names: readonly string[]): string {
  if (!value || typeof value !== "object") return "";
  const record = value as Record<string, unknown>;
  for (const name of names) {
    const member = record[name];
    if (typeof member === "string" && member.trim() !== "") return member;
  }
  return "";
}

const threadOf = (record: Record<string, unknown>) => textOf(record, ["thread_id", "threadId"]);

/** A message held in the page among the messages of its thread, ordered by time (undated first), then by position. */
function inlineContext(caseFile: CaseFile, hit: ContentHit): HitContext {
  const profile = profileOfKey(caseFile, hit.profile_key);
  const records = profile ? inlineList(profile, hit.kind) : [];
  const target = records[hit.row_id];
  if (!target) return { before: [], target: null, after: [] };
  if (hit.kind !== "message") return { before: [], target, after: [] };
  const thread = threadOf(target);
  const at = (index: number) => {
    const ms = parseDateText(textOf(records[index], ["sent"]));
    return Number.isNaN(ms) ? -Infinity : ms;
  };
  const order = records
    .map((_, index) => index)
    .filter((index) => threadOf(records[index]) === thread)
    .sort((a, b) => at(a) - at(b) || a - b);
  const place = order.indexOf(hit.row_id);
  return {
    before: order.slice(Math.max(0, place - AROUND), place).map((index) => records[index]),
    target,
    after: order.slice(place + 1, place + 1 + AROUND).map((index) => records[index]),
  };
}

export async function readHitContext(caseFile: CaseFile, hit: ContentHit): Promise<HitContext> {
  if (!hit.store_path) return inlineContext(caseFile, hit);
  const path = storePathOf(caseFile, hit) ?? hit.store_path;
  const reply = (await invokeCommand("read_content_hit_context", { kind: hit.kind, path, rowId: hit.row_id })) as Partial<HitContext> | null;
  return {
    before: Array.isArray(reply?.before) ? reply.before : [],
    target: reply?.target ?? null,
    after: Array.isArray(reply?.after) ? reply.after : [],
  };
}

function MessageLine({ message, zone, target }: { message: unknown; zone: string; target?: boolean }) {
  const author = textOf(message, ["author", "from"]);
  const sent = textOf(message, ["sent"]);
  const body = textOf(message, MESSAGE_FIELDS);
  return (
    <li className={target ? "context-message target" : "context-message"} aria-current={target ? "true" : undefined}>
      <span className="context-author">{author || "Unknown sender"}</span>
      <span className="context-time">{sent ? timeInZone(sent, zone) : "No time"}</span>
      <span className="context-body">{body || "(no text)"}</span>
    </li>
  );
}

/** A record's members that hold a text, number or yes/no value, in the record's order. */
function RecordFields({ record }: { record: unknown }) {
  const entries =
    record && typeof record === "object"
      ? Object.entries(record as Record<string, unknown>).filter(
          ([, value]) => (typeof value === "string" && value !== "") || typeof value === "number" || typeof value === "boolean",
        )
      : [];
  if (entries.length === 0) return <p className="dialog-note">This record holds no fields to show.</p>;
  return (
    <dl className="context-record">
      {entries.map(([name, value]) => (
        <div key={name}>
          <dt>{name}</dt>
          <dd>{String(value)}</dd>
        </div>
      ))}
    </dl>
  );
}

export function HitContextPanel({ caseFile, hit, zone }: { caseFile: CaseFile; hit: ContentHit; zone: string }) {
  const [context, setContext] = useState<Reading<HitContext>>(READING);
  useEffect(() => {
    let current = true;
    setContext(READING);
    readHitContext(caseFile, hit).then(
      (value) => current && setContext({ state: "read", value }),
      (failure) => current && setContext({ state: "failed", error: errorText(failure) }),
    );
    return () => {
      current = false;
    };
    // The hit's identity decides what is read; the case is only looked up.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [hit.profile_key, hit.kind, hit.store_path, hit.row_id]);

  return (
    <section className="hit-context" aria-label="Hit context">
      {context.state === "reading" && <p role="status">Reading the record…</p>}
      {context.state === "failed" && <p role="alert">{`The record could not be read: ${context.error}`}</p>}
      {context.state === "read" &&
        (context.value.target === null ? (
          <p role="alert">This record is no longer in its store.</p>
        ) : hit.kind === "message" ? (
          <ol className="context-thread" aria-label="Messages around the hit">
            {context.value.before.map((message, index) => (
              <MessageLine key={`b${index}`} message={message} zone={zone} />
            ))}
            <MessageLine message={context.value.target} zone={zone} target />
            {context.value.after.map((message, index) => (
              <MessageLine key={`a${index}`} message={message} zone={zone} />
            ))}
          </ol>
        ) : (
          <RecordFields record={context.value.target} />
        ))}
    </section>
  );
}
