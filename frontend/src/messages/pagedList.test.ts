import { describe, expect, it } from "vitest";
import { PagedList, RowHeights } from "./pagedList";
import { NO_FILTER, filterMembers, lengthAfter, type PageReply } from "./readerQuery";

const page = (offset: number, count: number, total: number, extra: Partial<PageReply> = {}): PageReply => ({
  offset,
  total,
  messages: Array.from({ length: count }, (_, i) => ({ id: `m${offset + i}` })),
  ...extra,
});

/** A store whose answers the test releases one by one. */
function heldStore(total: number) {
  const asked: number[] = [];
  const waiting = new Map<number, { resolve: (r: PageReply) => void; reject: (e: unknown) => void }>();
  const read = (offset: number, limit: number) =>
    new Promise<PageReply>((resolve, reject) => {
      asked.push(offset);
      waiting.set(offset, {
        resolve: () => resolve(page(offset, Math.max(0, Math.min(limit, total - offset)), total)),
        reject,
      });
    });
  const answer = async (offset: number, error?: string) => {
    const held = waiting.get(offset)!;
    waiting.delete(offset);
    if (error) held.reject(error);
    else held.resolve(page(0, 0, 0));
    await Promise.resolve();
    await Promise.resolve();
  };
  return { read, asked, answer };
}

describe("the paged list", () => {
  it("asks two pages at a time, and never for a page that left the view before its turn", async () => {
    const store = heldStore(10_000);
    const list = new PagedList(store.read, 100);
    list.show(0, 450); // pages 0 to 4
    expect(store.asked).toEqual([0, 100]);
    list.show(5_000, 5_050); // the user jumped: pages 2 to 4 are no longer wanted
    await store.answer(0);
    await store.answer(100);
    expect(store.asked).toEqual([0, 100, 5_000]);
    expect(list.length).toBe(10_000);
    expect(list.row(150)).toEqual({ kind: "message", message: { id: "m150" } });
    expect(list.row(250)).toEqual({ kind: "loading" });
  });

  it("keeps the rows already read when a page fails, holds the error in its place and reads it again on retry", async () => {
    const store = heldStore(300);
    const list = new PagedList(store.read, 100);
    list.show(0, 150);
    await store.answer(0);
    await store.answer(100, "Failed to read SQLite message: disk I/O error");
    expect(list.row(5)).toEqual({ kind: "message", message: { id: "m5" } });
    expect(list.row(120)).toEqual({ kind: "failed", error: "Failed to read SQLite message: disk I/O error" });
    list.show(0, 150);
    expect(store.asked).toEqual([0, 100]);
    list.retry(120);
    list.show(100, 150);
    expect(store.asked).toEqual([0, 100, 100]);
  });

  it("forgets pages far from the view, so a long scroll holds a bounded number of rows", async () => {
    const store = heldStore(1_000_000);
    const list = new PagedList(store.read, 200);
    for (let at = 0; at < 50_000; at += 200) {
      list.show(at, at + 10);
      await store.answer(at);
    }
    expect(list.row(49_900).kind).toBe("message");
    expect(list.row(0).kind).toBe("loading");
    const held = Array.from({ length: 250 }, (_, i) => list.row(i * 200).kind).filter((kind) => kind === "message").length;
    expect(held).toBeLessThanOrEqual(24);
  });
});

describe("the list's length after a page", () => {
  it.each([
    ["an exact total", page(0, 30, 90), 90],
    ["a counted reply that may go on", page(30, 30, 61, { totalExact: false, hasMore: true }), 90],
    ["a counted reply that ends", page(30, 30, 60, { totalExact: false, hasMore: false }), 60],
    ["a short counted page", page(30, 12, 43, { totalExact: false, hasMore: true }), 42],
  ])("%s", (_, reply, length) => expect(lengthAfter(31, 30, reply)).toBe(length));
});

describe("the filter members", () => {
  it("are sent in their fixed order, empty members as null, the scopes only with a search", () => {
    const members = filterMembers({ ...NO_FILTER, fromDate: "2024-01-02", toDate: "2024-01-03" }, ["Messages", "Calls"], ["me"]);
    expect(Object.keys(members)).toEqual([
      "search",
      "app",
      "threadId",
      "author",
      "fromDate",
      "toDate",
      "directionFilter",
      "excludedSections",
      "includedCategories",
      "targetTokens",
      "hideContentMissing",
    ]);
    expect(members).toMatchObject({ search: null, fromDate: "2024-01-02T00:00:00", toDate: "2024-01-03T23:59:59", directionFilter: "all" });
    expect(filterMembers({ ...NO_FILTER, search: " Hi ", searchIn: ["likes"] }, [], []).searchIn).toEqual(["likes"]);
  });

  it.each([
    [[], []],
    [["Calls"], ["Messages", "Likes"]],
    [["Messages", "Calls", "Likes"], ["__none__"]],
  ])("categories switched off %j are sent as %j", (off, sent) => {
    expect(filterMembers({ ...NO_FILTER, disabledCategories: off }, ["Messages", "Calls", "Likes"], []).includedCategories).toEqual(sent);
  });
});

describe("row heights", () => {
  it("place every row by the heights before it, measured or estimated, and find the row at a place", () => {
    const heights = new RowHeights(1_000_000, 50);
    expect(heights.total()).toBe(50_000_000);
    expect(heights.set(10, 80)).toBe(30);
    expect(heights.set(10, 80)).toBe(0);
    expect(heights.top(11)).toBe(11 * 50 + 30);
    expect(heights.at(10 * 50 + 79)).toBe(10);
    expect(heights.at(10 * 50 + 80)).toBe(11);
    expect(heights.at(0)).toBe(0);
    expect(heights.at(1e12)).toBe(999_999);
  });
});
