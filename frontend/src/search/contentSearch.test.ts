import { startCaseTemplate } from "../model/caseFile";
import type { CaseFile, Profile } from "../model/types";
import { installMockShell, type MockShell } from "../shell/mock";
import { profileOf } from "../test-fixtures/profile";
import { searchInlineRecords, storeSources } from "./caseSources";
import { contentSearchState, deleteSearchResults, listedHits, startContentSearch } from "./contentSearch";
import { hitId, readReviewMarks, toggleReviewMark } from "./reviewMarks";
import { readHitContext } from "./HitContext";
import { closeCaseState } from "../storage/caseState";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
  deleteSearchResults();
  closeCaseState();
});

const caseOf = (...profiles: Profile[]): CaseFile => ({
  ...startCaseTemplate(),
  providers: [{ key: "meta", displayName: "META", icon: "", profiles }],
});

const stored = profileOf({
  provider: "meta",
  id: "stored",
  raw: {
    meta_message_store: { path: "/s/messages.sqlite", count: 3 },
    ip_log_store: { path: "/s/ips.sqlite", count: 2 },
    // Held beside a store, these are the store's own rows: never searched twice.
    meta_communications: [{ body: "cat in the page" }],
  },
  emailEvidenceStore: { path: "/s/emails.sqlite", count: 1, format: "sqlite", schemaVersion: 1, previewCount: 0, googleAccountIds: [], topDomains: [] },
});

const inline = profileOf({
  provider: "meta",
  id: "inline",
  raw: {
    meta_communications: [
      { id: "m1", sent: "2024-01-01T00:00:00Z", author: "Ann", thread_id: "", threadId: "t9", threadName: "Cats", body: "a cat", caption: "cat too" },
      { id: "m2", body: 42, caption: "  ", text: "concat" },
      ...Array.from({ length: 301 }, (_, i) => ({ id: `r${i}`, body: `cat ${i}` })),
    ],
  },
  emailEvidence: [
    {
      id: "e1",
      entryType: "email",
      googleAccountIds: [],
      allEmails: [],
      domains: [],
      allIps: [],
      publicIps: [],
      privateOtherIps: [],
      subject: "Re: cat",
      from: "x@y.z",
      dateUtc: "2024-02-02T10:00:00",
    },
  ],
  ipAddresses: [
    { ip: "10.0.0.1", type: "Login", source: "", count: 1 },
    { ip: "10.0.0.2", type: "cat-flap", count: 1 },
  ],
});

describe("the case's sources", () => {
  test("each profile names its message, e-mail and IP-log stores in that order; a profile without stores names none", () => {
    expect(storeSources(caseOf(stored, inline))).toEqual([
      { key: "meta:stored", kind: "messages", path: "/s/messages.sqlite" },
      { key: "meta:stored", kind: "emails", path: "/s/emails.sqlite" },
      { key: "meta:stored", kind: "ips", path: "/s/ips.sqlite" },
    ]);
  });

  test("records held in the page give hits of the store's shape, 300 listed a source, all counted", () => {
    const reply = searchInlineRecords(caseOf(stored, inline), " cat ", false);
    expect(reply.counts).toEqual([
      { key: "meta:inline", kind: "messages", total: 303 },
      { key: "meta:inline", kind: "emails", total: 1 },
      { key: "meta:inline", kind: "ips", total: 1 },
    ]);
    const messages = reply.hits.filter((hit) => hit.kind === "message");
    expect(messages).toHaveLength(300);
    expect(messages[0]).toEqual({
      profile_key: "meta:inline",
      kind: "message",
      store_path: "",
      row_id: 0,
      item_id: "m1",
      time: "2024-01-01T00:00:00Z",
      author: "Ann",
      thread_id: "t9",
      label: "Cats",
      snippet: { field: "body", before: "a ", matched: "cat", after: "" },
    });
    // A member that is not a text is passed over; one of white space is tried and fails.
    expect(messages[1].snippet).toEqual({ field: "text", before: "con", matched: "cat", after: "" });
    const [email, ip] = reply.hits.filter((hit) => hit.kind !== "message");
    expect([email.item_id, email.label, email.author, email.time, email.snippet.field]).toEqual(["e1", "Re: cat", "x@y.z", "2024-02-02T10:00:00", "subject"]);
    expect([ip.item_id, ip.label, ip.snippet.field]).toEqual(["ip-log:1", "cat-flap", "kind"]);
    expect(searchInlineRecords(caseOf(inline), "cat", true).counts[0].total).toBe(302);
  });
});

describe("a content search run", () => {
  test("sends the trimmed text and the store sources, and keeps only the latest run's answer", async () => {
    const answers: Array<(reply: unknown) => void> = [];
    shell.handle("search_case_content", () => new Promise((resolve) => answers.push(resolve)));
    const shown = caseOf(stored, inline);
    const first = startContentSearch(shown, "  dog ", false);
    const second = startContentSearch(shown, "cat", true);
    const calls = shell.callsOf("search_case_content") as Array<{ job: string }>;
    expect(calls).toEqual([
      { query: "dog", wholeWord: false, sources: storeSources(shown), job: expect.any(String) },
      { query: "cat", wholeWord: true, sources: storeSources(shown), job: expect.any(String) },
    ]);
    expect(calls[0].job).not.toBe(calls[1].job);
    expect(contentSearchState()).toMatchObject({ query: "cat", pending: true });
    const storeHit = {
      profile_key: "meta:stored",
      kind: "message",
      store_path: "/s/messages.sqlite",
      row_id: 7,
      item_id: "m7",
      time: "",
      author: "",
      thread_id: "",
      label: "",
      snippet: { field: "body", before: "", matched: "cat", after: "" },
    };
    // A store's hits sent before the reply are listed while the rest are counted; an overtaken run's are not.
    await Promise.resolve();
    shell.emit("content-search-hits", { job: calls[0].job, hits: [{ ...storeHit, row_id: 1 }] });
    shell.emit("content-search-hits", { job: calls[1].job, hits: [storeHit] });
    expect(contentSearchState()).toMatchObject({ query: "cat", pending: true, reply: null });
    expect(listedHits(contentSearchState())).toEqual([storeHit]);
    answers[1]({ hits: [storeHit], counts: [{ key: "meta:stored", kind: "messages", total: 1 }], unreadable: ["meta:stored (emails)"] });
    await second;
    answers[0]({ hits: [], counts: [], unreadable: [] });
    await first;
    const state = contentSearchState()!;
    expect(state.query).toBe("cat");
    expect(state.reply!.hits[0]).toEqual(storeHit);
    expect(state.reply!.hits.slice(1).every((hit) => hit.store_path === "")).toBe(true);
    expect(state.reply!.unreadable).toEqual(["meta:stored (emails)"]);
    // Once answered, the reply's hits are the list, and later events change nothing.
    shell.emit("content-search-hits", { job: calls[1].job, hits: [storeHit] });
    expect(listedHits(contentSearchState())).toEqual(state.reply!.hits);
  });

  test("a failure is kept as its text; a text of one character starts nothing", async () => {
    shell.handle("search_case_content", () => {
      throw "Failed to search case content: task panicked";
    });
    await startContentSearch(caseOf(stored), "cat", false);
    expect(contentSearchState()).toMatchObject({ pending: false, reply: null, error: "Failed to search case content: task panicked" });
    await startContentSearch(caseOf(stored), " c ", false);
    expect(shell.callsOf("search_case_content")).toHaveLength(1);
    deleteSearchResults();
    expect(contentSearchState()).toBeNull();
  });
});

describe("review marks", () => {
  test("marking twice unmarks; a mark keeps the hit and lives in the case-scoped entry", () => {
    const [hit, other] = searchInlineRecords(caseOf(inline), "cat", false).hits;
    toggleReviewMark(hit, new Date("2025-01-01T00:00:00Z"));
    toggleReviewMark(other);
    toggleReviewMark(other);
    const marks = readReviewMarks();
    expect(marks).toEqual([{ ...hit, marked_at: "2025-01-01T00:00:00.000Z" }]);
    expect(hitId(marks[0])).toBe("meta:inline|message|page|0");
    closeCaseState();
    expect(readReviewMarks()).toEqual([]);
  });
});

describe("a hit's context", () => {
  test("a message held in the page comes among its thread's messages by time, undated first, six on each side", async () => {
    const thread = Array.from({ length: 16 }, (_, i) => ({
      id: `t${i}`,
      thread_id: "t",
      sent: i === 15 ? "" : `2024-01-01T00:${String(30 - i).padStart(2, "0")}:00Z`,
      body: `m${i}`,
    }));
    const profile = profileOf({ provider: "meta", id: "p", raw: { meta_communications: [{ id: "x", thread_id: "other", body: "cat" }, ...thread] } });
    const hit = {
      profile_key: "meta:p",
      kind: "message" as const,
      store_path: "",
      row_id: 8,
      item_id: "t7",
      time: "",
      author: "",
      thread_id: "t",
      label: "",
      snippet: { field: "body", before: "", matched: "m7", after: "" },
    };
    const context = await readHitContext(caseOf(profile), hit);
    const bodies = (list: unknown[]) => list.map((m) => (m as { body: string }).body);
    // Oldest first: m15 has no time, then m14 (00:16) up to m0 (00:30).
    expect([bodies(context.before), (context.target as { body: string }).body, bodies(context.after)]).toEqual([
      ["m13", "m12", "m11", "m10", "m9", "m8"],
      "m7",
      ["m6", "m5", "m4", "m3", "m2", "m1"],
    ]);
  });

  test("a store hit is read from the store its profile keeps now, which a save may have moved", async () => {
    shell.handle("read_content_hit_context", () => ({ before: [], target: { ip: "10.0.0.9" }, after: [] }));
    const hit = {
      profile_key: "meta:stored",
      kind: "ip" as const,
      store_path: "/before-save/ips.sqlite",
      row_id: 3,
      item_id: "ip-log:3",
      time: "",
      author: "",
      thread_id: "",
      label: "",
      snippet: { field: "ip", before: "", matched: "10.0", after: "" },
    };
    expect((await readHitContext(caseOf(stored), hit)).target).toEqual({ ip: "10.0.0.9" });
    expect(shell.callsOf("read_content_hit_context")).toEqual([{ kind: "ip", path: "/s/ips.sqlite", rowId: 3 }]);
  });
});
