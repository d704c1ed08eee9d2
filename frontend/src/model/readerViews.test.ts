// @vitest-environment node
import { describe, expect, it } from "vitest";
import { threadSubView, threadViewLabel, withSubView } from "./readerViews";

describe("a media item's thread view", () => {
  it.each([
    ["short.jpg", "Alice and Bob / short.jpg"],
    // 44 characters stay whole; 45 are cut to the first 31, "..." and the last 10.
    ["a".repeat(40) + ".jpg", `Alice and Bob / ${"a".repeat(40)}.jpg`],
    ["b".repeat(41) + ".jpg", `Alice and Bob / ${"b".repeat(31)}...${"b".repeat(6)}.jpg`],
    // Characters, not UTF-16 units: a picture name of emoji is cut between them.
    ["😀".repeat(50), `Alice and Bob / ${"😀".repeat(31)}...${"😀".repeat(10)}`],
  ])("names %s", (media, label) => {
    expect(threadViewLabel("Alice and Bob", media)).toBe(label);
  });

  it("is one view per thread and item, moved to the end when opened again", () => {
    const opened = { messageId: "m2", threadId: "t1", threadName: "", mediaId: "p2", mediaName: "bars.jpg" };
    const view = threadSubView(opened);
    expect(view).toEqual({ id: "thread:t1:p2", label: "t1 / bars.jpg", filterKind: "thread", filterValue: "t1", initialAnchor: "m2" });
    const other = threadSubView({ ...opened, mediaId: "p3" });
    expect(withSubView(withSubView([view, other], view), view).map((v) => v.id)).toEqual(["thread:t1:p3", "thread:t1:p2"]);
  });
});
