// Hits of the content search marked for review, kept with the case: each mark
// holds what is needed to show the hit and open it again without searching.
import { useEffect, useState } from "react";
import { CASE_STATE_CHANGED, caseStore } from "../storage/caseStore";
import type { ContentHit } from "./contentMatch";

export const REVIEW_MARKS_KEY = "zarvodesk.content-review-bookmarks.v1";
export const CONTENT_REVIEW_CHANGED = "zarvo:content-review-changed";

export interface ReviewMark extends ContentHit {
  /** When it was marked, as an ISO time. */
  marked_at: string;
}

/** One hit's identity: its profile, kind, where it is kept and its row. */
export const hitId = (hit: Pick<ContentHit, "profile_key" | "kind" | "store_path" | "row_id">) =>
  `${hit.profile_key}|${hit.kind}|${hit.store_path ? "store" : "page"}|${hit.row_id}`;

function isMark(value: unknown): value is ReviewMark {
  if (!value || typeof value !== "object") return false;
  const mark = value as Partial<ReviewMark>;
  return (
    typeof mark.profile_key === "string" &&
    (mark.kind === "message" || mark.kind === "email" || mark.kind === "ip") &&
    typeof mark.store_path === "string" &&
    typeof mark.row_id === "number" &&
    Boolean(mark.snippet && typeof mark.snippet === "object")
  );
}

/** The case's marks in the order they were made; unreadable entries are left out. */
export function readReviewMarks(): ReviewMark[] {
  const text = caseStore.get(REVIEW_MARKS_KEY);
  if (text === null) return [];
  try {
    const value = JSON.parse(text) as { marks?: unknown };
    const marks = value && typeof value.marks === "object" && value.marks !== null ? Object.values(value.marks) : [];
    return marks.filter(isMark);
  } catch {
    return [];
  }
}

function writeMarks(marks: readonly ReviewMark[]): void {
  if (marks.length === 0) caseStore.remove(REVIEW_MARKS_KEY);
  else caseStore.set(REVIEW_MARKS_KEY, JSON.stringify({ categories: [], marks: Object.fromEntries(marks.map((mark) => [hitId(mark), mark])) }));
  window.dispatchEvent(new Event(CONTENT_REVIEW_CHANGED));
}

/** Marks the hit, or takes its mark away when it has one. */
export function toggleReviewMark(hit: ContentHit, now: Date = new Date()): void {
  const marks = readReviewMarks();
  const id = hitId(hit);
  if (marks.some((mark) => hitId(mark) === id)) writeMarks(marks.filter((mark) => hitId(mark) !== id));
  else {
    const { profile_key, kind, store_path, row_id, item_id, time, author, thread_id, label, snippet } = hit;
    writeMarks([...marks, { profile_key, kind, store_path, row_id, item_id, time, author, thread_id, label, snippet, marked_at: now.toISOString() }]);
  }
}

/** Removes the marks of the given profiles (the open case's), keeping any others the entry holds. */
export function deleteReviewMarks(profileKeys: ReadonlySet<string>): void {
  writeMarks(readReviewMarks().filter((mark) => !profileKeys.has(mark.profile_key)));
}

/** The case's marks, read again whenever they or the case's state change. */
export function useReviewMarks(): ReviewMark[] {
  const [marks, setMarks] = useState(readReviewMarks);
  useEffect(() => {
    const reread = () => setMarks(readReviewMarks());
    window.addEventListener(CONTENT_REVIEW_CHANGED, reread);
    window.addEventListener(CASE_STATE_CHANGED, reread);
    return () => {
      window.removeEventListener(CONTENT_REVIEW_CHANGED, reread);
      window.removeEventListener(CASE_STATE_CHANGED, reread);
    };
  }, []);
  return marks;
}
