// Hashing a profile's media store from the gallery: the digests to work out,
// the answer of a run, and the one hashing the page runs at a time (the case
// export hashes through the same program stop flag, so neither starts while
// the other runs).
import { savesLanded, storeNow } from "../storage/caseSave";
import { asRecord } from "../model/values";

export type HashAlgorithm = "md5" | "sha1" | "sha256";

export const HASH_ALGORITHMS: ReadonlyArray<{ id: HashAlgorithm; label: string }> = [
  { id: "md5", label: "MD5" },
  { id: "sha1", label: "SHA-1" },
  { id: "sha256", label: "SHA-256" },
];

export interface HashRunSummary {
  total: number;
  hashed: number;
  alreadyHashed: number;
  notInReturn: number;
  unreadable: number;
  cancelled: boolean;
}

const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : null);

/** The summary `hash_media_store` answers; null when the answer is not one. */
export function readHashSummary(reply: unknown): HashRunSummary | null {
  const answer = asRecord(reply);
  const figures = [answer.total, answer.hashed, answer.already_hashed, answer.not_in_return, answer.unreadable].map(count);
  if (figures.some((figure) => figure === null) || typeof answer.cancelled !== "boolean") return null;
  const [total, hashed, alreadyHashed, notInReturn, unreadable] = figures as number[];
  return { total, hashed, alreadyHashed, notInReturn, unreadable, cancelled: answer.cancelled };
}

const items = (n: number) => `${n} ${n === 1 ? "item" : "items"}`;

/** The lines of the summary, the stop first when the run was stopped. */
export function hashSummaryLines(summary: HashRunSummary): string[] {
  return [
    ...(summary.cancelled ? ["Hashing was stopped. The values finished before the stop were kept."] : []),
    `Hashed: ${items(summary.hashed)}`,
    `Already hashed: ${items(summary.alreadyHashed)}`,
    `Not in the return: ${items(summary.notInReturn)}`,
    `Could not be read: ${items(summary.unreadable)}`,
  ];
}

/**
 * Hashes a store, then its new place for as long as a save moved it meanwhile:
 * values written while a save copied the store are at the old place only, so
 * the case's copy is hashed for what it lacks. `place` says where the caller
 * knows the store now. The reply is the first run's, or a later run's when that
 * one was stopped; the path is the place hashed last.
 */
export async function hashWhereKept(
  path: string,
  hash: (store: string, first: boolean) => Promise<unknown>,
  place: () => string = () => path,
): Promise<{ reply: unknown; path: string }> {
  const stopped = (reply: unknown) => asRecord(reply).cancelled === true;
  const first = await hash(path, true);
  let reply = first;
  let hashed = path;
  while (!stopped(reply)) {
    // A save begun before the run ended may have copied the store before its last values.
    await savesLanded();
    const now = storeNow(place());
    if (now === hashed) break;
    hashed = now;
    reply = await hash(hashed, false);
  }
  return { reply: stopped(reply) ? reply : first, path: hashed };
}

export type HashingOwner = "gallery" | "export";

let running: HashingOwner | null = null;

const REFUSED: Record<HashingOwner, string> = {
  gallery: "Media is being hashed in the gallery. Wait for it to finish or cancel it first.",
  export: "A case export is hashing media. Wait for it to finish or cancel it first.",
};

/** Takes the one hashing slot; answers why not when another run holds it. */
export function claimHashing(owner: HashingOwner): string | null {
  if (running !== null) return REFUSED[running];
  running = owner;
  return null;
}

export function releaseHashing(owner: HashingOwner): void {
  if (running === owner) running = null;
}
