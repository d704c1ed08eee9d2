import { movedStores, replaceTexts, sameSourceSet, storeTextsIn } from "./caseSave";

test("store texts, moved stores and source sets", () => {
  const moved = movedStores(JSON.stringify({ stores: { "/a.sqlite": "/b.sqlite", "/same.jsonl": "/same.jsonl" } }));
  expect([...moved]).toEqual([["/a.sqlite", "/b.sqlite"]]);
  const value = { keep: { x: 1 }, list: ["/a.sqlite", "other"], nested: { p: "/a.sqlite" } };
  const out = replaceTexts(value, moved);
  expect(out).toEqual({ keep: { x: 1 }, list: ["/b.sqlite", "other"], nested: { p: "/b.sqlite" } });
  expect(out.keep).toBe(value.keep);
  expect(replaceTexts(value, new Map([["/none.sqlite", "/c.sqlite"]]))).toBe(value);
  expect(storeTextsIn({ a: "/x/A.SQLite", b: ["/y.jsonl", "/z.json", "x".repeat(1024) + ".jsonl"] }).sort()).toEqual(["/x/A.SQLite", "/y.jsonl"]);
  expect(sameSourceSet(["C:/Returns/A.zip ", ""], ["c:\\returns\\a.zip"])).toBe(true);
  expect(sameSourceSet([], [])).toBe(false);
  expect(sameSourceSet(["/a"], ["/a", "/b"])).toBe(false);
});
