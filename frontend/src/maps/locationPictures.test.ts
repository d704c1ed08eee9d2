// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pictureBatcher, type PictureState } from "./locationPictures";

describe("picture batches", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("hands pictures on together, at most once every 120 ms, the latest state of each key winning", () => {
    const batches: Array<Array<[string, PictureState]>> = [];
    const batcher = pictureBatcher((batch) => batches.push([...batch]));
    batcher.put("a", { state: "loading" });
    batcher.put("a", { state: "ready", url: "data:a" });
    batcher.put("b", { state: "unavailable" });
    expect(batches).toEqual([]);
    vi.advanceTimersByTime(0);
    expect(batches).toEqual([
      [
        ["a", { state: "ready", url: "data:a" }],
        ["b", { state: "unavailable" }],
      ],
    ]);

    // Arrivals soon after a batch wait for the rest of its 120 ms.
    vi.advanceTimersByTime(50);
    batcher.put("c", { state: "ready", url: "data:c" });
    vi.advanceTimersByTime(69);
    batcher.put("d", { state: "ready", url: "data:d" });
    expect(batches).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(batches[1].map(([key]) => key)).toEqual(["c", "d"]);

    // Nothing is handed on once cancelled (the map closed).
    batcher.put("e", { state: "loading" });
    batcher.cancel();
    vi.advanceTimersByTime(500);
    expect(batches).toHaveLength(2);
  });
});
