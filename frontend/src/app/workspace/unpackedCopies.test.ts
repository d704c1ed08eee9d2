import { beforeEach, describe, expect, it } from "vitest";
import { readSetting } from "../../storage/settings";
import { readUnpackedItems, takeUnnoted, UNPACKED_NOTED_KEY, unpackedNotice } from "./unpackedCopies";

describe("media read from the zips", () => {
  beforeEach(() => localStorage.clear());

  it("tells about each return folder once, whatever its letter case", () => {
    const items = readUnpackedItems([
      { folder: "/cases/Ret A", missing: 2, zips: 3 },
      { folder: "/cases/Ret B", missing: 4, zips: 4 },
      { folder: "", missing: 1, zips: 1 },
      { folder: "/x", missing: 5, zips: 2 },
      "junk",
    ]);
    expect(items.map((i) => i.folder)).toEqual(["/cases/Ret A", "/cases/Ret B"]);
    expect(takeUnnoted(items)).toHaveLength(2);
    expect(
      takeUnnoted([
        { folder: "/CASES/ret a", missing: 1, zips: 3 },
        { folder: "/c/New", missing: 1, zips: 1 },
      ]),
    ).toEqual([{ folder: "/c/New", missing: 1, zips: 1 }]);
    expect(JSON.parse(readSetting(UNPACKED_NOTED_KEY) ?? "[]")).toEqual(["/cases/ret a", "/cases/ret b", "/c/new"]);
  });

  it("names each folder by its last part with its counts", () => {
    const { title, message } = unpackedNotice([
      { folder: "/cases/Ret A/", missing: 2, zips: 3 },
      { folder: "D:\\Ret B", missing: 12, zips: 12 },
    ]);
    expect(title).toBe("Reading Media from the Zips");
    expect(message).toContain("Ret A (2 of 3 zips), Ret B (all of its 12 zips)");
    expect(message).toContain("nothing needs to be done");
  });
});
