// A saved case can be far larger than one command message should carry, and
// far larger than the page should hold twice. Its JSON text is therefore never
// built whole: it is produced as a stream of pieces (each piece goes to the
// program as a command of its own, storage/caseText), and the fingerprint that
// tells a changed case from the saved one is taken over the same stream.

export const UPLOAD_PIECE_CHARS = 4 * 1024 * 1024;
export const FINGERPRINT_PIECE_CHARS = 1024 * 1024;

// Deep or wide parts are written by the engine's own serialiser in one go:
// walking them member by member costs more than the text they make.
const ONE_STEP_DEPTH = 10;
const ONE_STEP_MEMBERS = 256;

function isContainer(value: unknown): value is object {
  return typeof value === "object" && value !== null && !(value instanceof Number) && !(value instanceof String) && !(value instanceof Boolean) && !(value instanceof BigInt);
}

function hasToJSON(value: unknown): value is { toJSON(key: string): unknown } {
  const holder = (typeof value === "object" && value !== null) || typeof value === "bigint";
  return holder && typeof (value as { toJSON?: unknown }).toJSON === "function";
}

/**
 * The JSON text of a value in fragments, following the standard rules: a
 * value's own toJSON is used; undefined, functions and symbols are left out of
 * objects and written as null in arrays. Nothing is yielded for a value
 * without a text outside an array.
 */
function* fragments(holderKey: string, raw: unknown, depth: number, open: Set<object>, arrayMember: boolean): Generator<string> {
  const value = hasToJSON(raw) ? raw.toJSON(holderKey) : raw;
  if (!isContainer(value)) {
    const text = JSON.stringify(value);
    if (text !== undefined) yield text;
    else if (arrayMember) yield "null";
    return;
  }
  if (open.has(value)) throw new TypeError("Converting circular structure to JSON");
  if (depth >= ONE_STEP_DEPTH && !hasToJSON(value)) {
    open.add(value);
    try {
      yield JSON.stringify(value);
    } finally {
      open.delete(value);
    }
    return;
  }
  open.add(value);
  try {
    if (Array.isArray(value)) {
      const oneStep = value.length >= ONE_STEP_MEMBERS;
      yield "[";
      for (let i = 0; i < value.length; i++) {
        if (i > 0) yield ",";
        if (oneStep) yield oneStepMember(value, String(i)) ?? "null";
        else yield* fragments(String(i), value[i], depth + 1, open, true);
      }
      yield "]";
      return;
    }
    const record = value as Record<string, unknown>;
    const keys = Object.keys(record);
    const oneStep = keys.length >= ONE_STEP_MEMBERS;
    yield "{";
    let first = true;
    for (const key of keys) {
      const prefix = `${first ? "" : ","}${JSON.stringify(key)}:`;
      if (oneStep) {
        const text = oneStepMember(record, key);
        if (text === undefined) continue;
        yield prefix + text;
        first = false;
        continue;
      }
      // A member without a text is left out, so its key waits for its first fragment.
      const inner = fragments(key, record[key], depth + 1, open, false);
      let step = inner.next();
      if (step.done) continue;
      yield prefix + step.value;
      first = false;
      for (step = inner.next(); !step.done; step = inner.next()) yield step.value;
    }
    yield "}";
  } finally {
    open.delete(value);
  }
}

/**
 * One member through the engine's serialiser, with its own key given to
 * toJSON; undefined when the engine leaves it out.
 */
function oneStepMember(holder: object, key: string): string | undefined {
  const wrapped = JSON.stringify({ [key]: (holder as Record<string, unknown>)[key] });
  return wrapped === "{}" ? undefined : wrapped.slice(JSON.stringify(key).length + 2, -1);
}

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;

/**
 * The value's JSON text in pieces of at most `pieceChars` characters; a piece
 * never ends between the two halves of a surrogate pair. Nothing is yielded
 * for a value without a JSON text (undefined, a function).
 */
export function* jsonPieces(value: unknown, pieceChars: number = UPLOAD_PIECE_CHARS): Generator<string> {
  if (pieceChars < 2) throw new RangeError("A piece must hold at least two characters.");
  let held: string[] = [];
  let heldChars = 0;
  for (const fragment of fragments("", value, 0, new Set(), false)) {
    held.push(fragment);
    heldChars += fragment.length;
    if (heldChars < pieceChars) continue;
    let text = held.join("");
    let at = 0;
    while (text.length - at >= pieceChars) {
      let end = at + pieceChars;
      if (isHighSurrogate(text.charCodeAt(end - 1))) end--;
      yield text.slice(at, end);
      at = end;
    }
    text = text.slice(at);
    held = text ? [text] : [];
    heldChars = text.length;
  }
  if (heldChars > 0) yield held.join("");
}

/** Text length plus two 32-bit hashes of every UTF-16 unit; equal texts give equal fingerprints. */
export function caseTextFingerprint(value: unknown): string {
  let first = 3735928559;
  let second = 1103547991;
  let chars = 0;
  for (const piece of jsonPieces(value, FINGERPRINT_PIECE_CHARS)) {
    chars += piece.length;
    for (let i = 0; i < piece.length; i++) {
      const c = piece.charCodeAt(i);
      first = Math.imul(first ^ c, 2654435761);
      second = Math.imul(second ^ c, 1597334677);
    }
  }
  const a = (first ^ (second >>> 13)) >>> 0;
  const b = (second ^ (first >>> 13)) >>> 0;
  return `${chars}:${a}:${b}`;
}
