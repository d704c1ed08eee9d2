import { describe, expect, it } from "vitest";
import { claimHashing, hashSummaryLines, readHashSummary, releaseHashing } from "./mediaHashing";

describe("hash run summary", () => {
  it("reads the program's answer and says a stop first", () => {
    const summary = readHashSummary({ total: 5, hashed: 2, already_hashed: 1, not_in_return: 1, unreadable: 1, cancelled: true });
    expect(summary).toEqual({ total: 5, hashed: 2, alreadyHashed: 1, notInReturn: 1, unreadable: 1, cancelled: true });
    expect(hashSummaryLines(summary!)).toEqual([
      "Hashing was stopped. The values finished before the stop were kept.",
      "Hashed: 2 items",
      "Already hashed: 1 item",
      "Not in the return: 1 item",
      "Could not be read: 1 item",
    ]);
  });

  it.each([
    [null],
    [{ total: 1, hashed: 1, already_hashed: 0, not_in_return: 0, unreadable: 0 }],
    [{ total: "1", hashed: 1, already_hashed: 0, not_in_return: 0, unreadable: 0, cancelled: false }],
  ])("shows no figures it did not get: %j", (reply) => expect(readHashSummary(reply)).toBeNull());

  it("runs one hashing at a time, the export's and the gallery's alike", () => {
    expect(claimHashing("export")).toBeNull();
    expect(claimHashing("gallery")).toMatch(/case export is hashing/);
    releaseHashing("gallery");
    expect(claimHashing("gallery")).toMatch(/case export is hashing/);
    releaseHashing("export");
    expect(claimHashing("gallery")).toBeNull();
    releaseHashing("gallery");
  });
});
