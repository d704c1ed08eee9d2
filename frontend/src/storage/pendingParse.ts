// The record of a parse under way, kept so that a parse the page went down in
// the middle of can be offered again at the next start.
import { readSetting, writeSetting } from "./settings";

export const PENDING_PARSE_KEY = "zarvo.pending-parse.v1";

/** The returns of a reparse that was under way when the page went down. */
export function pendingReparse(): string[] | null {
  try {
    const value: unknown = JSON.parse(readSetting(PENDING_PARSE_KEY) ?? "null");
    if (!value || typeof value !== "object" || (value as { reparse?: unknown }).reparse !== true) return null;
    const paths = (value as { paths?: unknown }).paths;
    return Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string" && p !== "") : null;
  } catch {
    return null;
  }
}

/**
 * A parse is pending from its record until it ran, or until the offer to go
 * on with it was declined or came to nothing.
 */
export const hasPendingParse = () => readSetting(PENDING_PARSE_KEY) !== null;
export const forgetPendingParse = () => writeSetting(PENDING_PARSE_KEY, null);
