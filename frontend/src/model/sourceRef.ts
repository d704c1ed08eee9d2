// Where a value came from in the return, and how a screen cites it.

import type { SourceRef } from "./types";

function text(value: unknown): string | undefined {
  if (value === null || value === undefined) return undefined;
  if (typeof value !== "string" && typeof value !== "number") return undefined;
  const trimmed = String(value).trim();
  return trimmed === "" ? undefined : trimmed;
}

function number(value: unknown): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  if (typeof value === "string" && /^\s*-?\d+(?:\.\d+)?\s*$/.test(value)) return Number(value);
  return undefined;
}

/**
 * A source reference from a back-end source descriptor (snake-case keys, the
 * camel-case spelling also read) or a plain file name.
 */
export function toSourceRef(descriptor: unknown, fallbackProvider = "unknown"): SourceRef | undefined {
  if (typeof descriptor === "string") {
    const fileName = descriptor.trim();
    return fileName ? { provider: fallbackProvider, fileName } : undefined;
  }
  if (!descriptor || typeof descriptor !== "object" || Array.isArray(descriptor)) return undefined;
  const d = descriptor as Record<string, unknown>;
  const pick = (snake: string, camel: string) => d[snake] ?? d[camel];
  const ref: SourceRef = { provider: (text(d.provider) ?? fallbackProvider).toLowerCase() };
  const fileName = text(pick("file_name", "fileName"));
  const worksheet = text(d.worksheet);
  const tableName = text(pick("table_name", "tableName"));
  const rowNumber = number(pick("row_number", "rowNumber"));
  const page = number(d.page);
  const rowId = text(pick("row_id", "rowId"));
  const fieldName = text(pick("field_name", "fieldName"));
  const notes = text(d.notes);
  if (fileName !== undefined) ref.fileName = fileName;
  if (worksheet !== undefined) ref.worksheet = worksheet;
  if (tableName !== undefined) ref.tableName = tableName;
  if (rowNumber !== undefined) ref.rowNumber = rowNumber;
  if (page !== undefined && page > 0) ref.page = page;
  if (rowId !== undefined) ref.rowId = rowId;
  if (fieldName !== undefined) ref.fieldName = fieldName;
  if (notes !== undefined) ref.notes = notes;
  return ref;
}

export function citationText(ref: SourceRef | undefined): string {
  if (!ref) return "";
  const parts: string[] = [];
  if (ref.fileName) parts.push(ref.fileName);
  if (ref.worksheet) parts.push(ref.worksheet);
  if (ref.tableName) parts.push(`Table: ${ref.tableName}`);
  if (ref.rowNumber !== undefined) parts.push(`row ${ref.rowNumber}`);
  if (ref.page !== undefined && ref.page > 0) parts.push(`page ${ref.page}`);
  if (ref.rowId) parts.push(`Row: ${ref.rowId}`);
  if (ref.fieldName) parts.push(`Column: ${ref.fieldName}`);
  if (ref.notes) parts.push(ref.notes);
  return parts.join(" | ");
}

/** Two references are the same when they cite the same place; an empty citation never repeats another. */
export function sameSource(a: SourceRef | undefined, b: SourceRef | undefined): boolean {
  const left = citationText(a);
  return left !== "" && left.toLowerCase() === citationText(b).toLowerCase();
}
