// @vitest-environment node
import { installMockShell, type MockShell } from "../shell/mock";
import { caseTextFingerprint, jsonPieces, UPLOAD_PIECE_CHARS } from "../model/caseJson";
import { writeCaseText } from "./caseText";

const joined = (value: unknown, size?: number) => [...jsonPieces(value, size)].join("");

/** Nested `levels` deep, each level an object holding the next. */
const deep = (levels: number, leaf: unknown): unknown => (levels === 0 ? leaf : { level: levels, inner: deep(levels - 1, leaf), list: [levels, undefined] });

describe("the pieces join into the standard JSON text", () => {
  const withKey = { toJSON: (key: string) => `called for ${JSON.stringify(key)}` };
  const wide = Array.from({ length: 300 }, (_, i) => (i % 3 === 0 ? undefined : { i, d: new Date(i), k: withKey }));
  const wideObject = Object.fromEntries(Array.from({ length: 260 }, (_, i) => [`k${i}`, i % 4 === 0 ? undefined : i % 4 === 1 ? () => i : { i, k: withKey }]));

  test.each<[string, unknown]>([
    ["a plain case", { caseDetails: { caseName: "Zoë ☕" }, providers: [{ key: "meta", profiles: [] }] }],
    ["left-out members and null array slots", { a: undefined, b: () => 1, c: Symbol("s"), d: [undefined, () => 1, Symbol("t"), 2] }],
    ["numbers the standard writes as null", [NaN, Infinity, -Infinity, -0, 1e21, 5e-7]],
    ["wrapper objects", [new Number(3), new String("s"), new Boolean(false)]],
    ["toJSON with the member's key", { at: new Date(Date.UTC(2024, 1, 2)), named: withKey, list: [withKey] }],
    ["toJSON that gives nothing", { gone: { toJSON: () => undefined }, kept: 1, arr: [{ toJSON: () => undefined }] }],
    ["texts that need escaping", { 'quote"key': "line\nbreak\u0000\u2028 and \ud83d\ude00 and a lone \ud800 half" }],
    ["the key order of the engine", { b: 1, 2: "two", a: 3, 1: "one" }],
    ["a value nested past the one-step depth", deep(14, { leaf: [1, { toJSON: (k: string) => k }] })],
    ["an array too wide to walk", { wide }],
    ["an object too wide to walk", { wideObject }],
    // eslint-disable-next-line no-sparse-arrays
    ["a holey array", [1, , 3]],
    ["a bare text", "just text"],
    ["null", null],
    ["an empty object and array", { o: {}, a: [] }],
  ])("%s", (_, value) => {
    for (const size of [2, 3, 7, 64, UPLOAD_PIECE_CHARS]) expect(joined(value, size)).toBe(JSON.stringify(value));
  });

  test.each<[string, unknown]>([
    ["undefined", undefined],
    ["a function", () => 1],
  ])("%s has no text and gives no piece", (_, value) => {
    expect([...jsonPieces(value)]).toEqual([]);
  });

  test.each<[string, () => unknown]>([
    [
      "a cycle",
      () => {
        const a: Record<string, unknown> = { n: 1 };
        a.self = { back: a };
        return a;
      },
    ],
    [
      "a cycle inside a wide array",
      () => {
        const list: unknown[] = Array.from({ length: 300 }, () => 0);
        list[5] = { list };
        return { list };
      },
    ],
    [
      "a cycle past the one-step depth",
      () => {
        const root: Record<string, unknown> = {};
        let at = root;
        for (let i = 0; i < 12; i++) at = (at.next = {}) as Record<string, unknown>;
        at.back = root;
        return root;
      },
    ],
    ["a bigint", () => ({ n: 10n })],
  ])("%s fails like the standard serialiser", (_, make) => {
    const value = make();
    expect(() => JSON.stringify(value)).toThrow(TypeError);
    expect(() => joined(value)).toThrow(TypeError);
  });
});

test("no piece is longer than asked or ends between the halves of a surrogate pair", () => {
  const value = { text: "a😀b😀😀c".repeat(50), list: ["😀", "x😀", "xy😀"] };
  const text = JSON.stringify(value);
  for (let size = 2; size <= 12; size++) {
    const pieces = [...jsonPieces(value, size)];
    expect(pieces.join("")).toBe(text);
    for (const piece of pieces) {
      expect(piece.length).toBeLessThanOrEqual(size);
      const last = piece.charCodeAt(piece.length - 1);
      expect(last >= 0xd800 && last <= 0xdbff).toBe(false);
    }
    // Pieces are full except where a pair was kept whole, and the last one.
    for (const piece of pieces.slice(0, -1)) expect(piece.length).toBeGreaterThanOrEqual(size - 1);
  }
});

describe("fingerprints", () => {
  // The same hashes done the long way, over the whole text, with exact integers.
  function reference(text: string): string {
    const mask = (1n << 32n) - 1n;
    let first = 3735928559n;
    let second = 1103547991n;
    for (let i = 0; i < text.length; i++) {
      const c = BigInt(text.charCodeAt(i));
      first = ((first ^ c) * 2654435761n) & mask;
      second = ((second ^ c) * 1597334677n) & mask;
    }
    return `${text.length}:${first ^ (second >> 13n)}:${second ^ (first >> 13n)}`;
  }

  test.each<[string, unknown]>([
    ["a small case", { caseName: "Zoë", n: [1, 2, 3] }],
    ["a text over several pieces", { big: "x😀y".repeat(700_000), tail: "end" }],
    ["nothing at all", undefined],
  ])("of %s match the hashes over the whole text", (_, value) => {
    expect(caseTextFingerprint(value)).toBe(reference(JSON.stringify(value) ?? ""));
  });

  test("tell a one-character change apart and equal cases alike", () => {
    const a = caseTextFingerprint({ caseName: "Lantern", profiles: 2 });
    expect(caseTextFingerprint({ caseName: "Lantern", profiles: 2 })).toBe(a);
    expect(caseTextFingerprint({ caseName: "Lantern", profiles: 3 })).not.toBe(a);
    expect(caseTextFingerprint({ caseName: "lantern", profiles: 2 })).not.toBe(a);
  });
});

describe("writing the case text", () => {
  let shell: MockShell;
  const phases = () =>
    shell.callsOf("append_frontend_diagnostic").map((c) => {
      const { at: _at, ...rest } = JSON.parse(c.line as string);
      return rest;
    });
  /** A value whose JSON text is exactly `chars` characters long. */
  const textOf = (chars: number, body = "a") => body.repeat(chars - 2);

  beforeEach(() => {
    shell = installMockShell();
    shell.handle("write_saved_project", () => '{"stores":{}}');
    shell.handle("begin_text_upload", () => "upload-1-1");
    shell.handle("append_text_upload", () => null);
    shell.handle("write_saved_project_upload", () => '{"stores":{"/a":"/b"}}');
    shell.handle("cancel_text_upload", () => null);
  });

  test("a text of exactly one piece goes in one command", async () => {
    const value = textOf(UPLOAD_PIECE_CHARS);
    expect(await writeCaseText("case-1", value, "autosave")).toBe('{"stores":{}}');
    expect(shell.calls.map((c) => c.command)).toEqual(["write_saved_project"]);
    expect(shell.callsOf("write_saved_project")).toEqual([{ projectId: "case-1", content: JSON.stringify(value) }]);
  });

  test("one character more goes through the upload, piece by piece", async () => {
    const value = textOf(UPLOAD_PIECE_CHARS + 1);
    expect(await writeCaseText("case-1", value, "save button")).toBe('{"stores":{"/a":"/b"}}');
    expect(shell.calls.map((c) => c.command).filter((c) => c !== "append_frontend_diagnostic")).toEqual([
      "begin_text_upload",
      "append_text_upload",
      "append_text_upload",
      "write_saved_project_upload",
    ]);
    const chunks = shell.callsOf("append_text_upload").map((c) => c.chunk as string);
    expect(chunks.map((c) => c.length)).toEqual([UPLOAD_PIECE_CHARS, 1]);
    expect(chunks.join("")).toBe(JSON.stringify(value));
    expect(shell.callsOf("append_text_upload").every((c) => c.uploadId === "upload-1-1")).toBe(true);
    expect(shell.callsOf("write_saved_project_upload")).toEqual([{ projectId: "case-1", uploadId: "upload-1-1" }]);
    expect(phases()).toEqual([
      { phase: "projectWriteStarted", reason: "save button" },
      { phase: "projectWriteDone", reason: "save button", chars: UPLOAD_PIECE_CHARS + 1, pieces: 2, ms: expect.any(Number) },
    ]);
  });

  test("a surrogate pair across the piece boundary stays in one piece", async () => {
    // The pair's first half would be the last character of the first piece.
    const value = "a".repeat(UPLOAD_PIECE_CHARS - 2) + "😀b";
    await writeCaseText("case-1", value, "autosave");
    const chunks = shell.callsOf("append_text_upload").map((c) => c.chunk as string);
    expect(chunks[0].length).toBe(UPLOAD_PIECE_CHARS - 1);
    expect(chunks[1].startsWith("😀")).toBe(true);
    expect(chunks.join("")).toBe(JSON.stringify(value));
  });

  test("a piece the program refuses cancels the upload and fails the save", async () => {
    let n = 0;
    shell.handle("append_text_upload", () => {
      if (++n === 2) throw "No upload upload-1-1 is open.";
      return null;
    });
    shell.handle("cancel_text_upload", () => {
      throw "already gone";
    });
    await expect(writeCaseText("case-1", textOf(UPLOAD_PIECE_CHARS + 5), "autosave")).rejects.toBe("No upload upload-1-1 is open.");
    expect(shell.callsOf("cancel_text_upload")).toEqual([{ uploadId: "upload-1-1" }]);
    expect(shell.callsOf("write_saved_project_upload")).toEqual([]);
    expect(phases().at(-1)).toEqual({
      phase: "projectWriteFailed",
      reason: "autosave",
      chars: UPLOAD_PIECE_CHARS,
      ms: expect.any(Number),
      error: "No upload upload-1-1 is open.",
    });
  });

  test("an upload that cannot be opened has nothing to cancel", async () => {
    shell.handle("begin_text_upload", () => {
      throw "The upload list is unavailable.";
    });
    await expect(writeCaseText("case-1", textOf(UPLOAD_PIECE_CHARS + 1), "autosave")).rejects.toBe("The upload list is unavailable.");
    expect(shell.callsOf("cancel_text_upload")).toEqual([]);
    expect(phases().map((p) => p.phase)).toEqual(["projectWriteStarted", "projectWriteFailed"]);
  });

  test("a piece the program does not take in time fails with the guard's text", async () => {
    vi.useFakeTimers();
    try {
      let n = 0;
      shell.handle("append_text_upload", () => (++n === 2 ? new Promise(() => {}) : null));
      const saving = writeCaseText("case-1", textOf(UPLOAD_PIECE_CHARS + 1), "autosave");
      const outcome = saving.catch((e: unknown) => e);
      await vi.advanceTimersByTimeAsync(60_000);
      expect(await outcome).toBe("Zarvo did not answer while taking piece 2 of the case (waited 60 s).");
      expect(shell.callsOf("cancel_text_upload")).toEqual([{ uploadId: "upload-1-1" }]);
    } finally {
      vi.useRealTimers();
    }
  });

  test("a single write that takes too long fails with its own guard's text", async () => {
    vi.useFakeTimers();
    try {
      shell.handle("write_saved_project", () => new Promise(() => {}));
      const outcome = writeCaseText("case-1", { small: true }, "autosave").catch((e: unknown) => e);
      await vi.advanceTimersByTimeAsync(600_000);
      expect(await outcome).toBe("Zarvo did not answer while saving the case (waited 600 s).");
    } finally {
      vi.useRealTimers();
    }
  });
});
