// @vitest-environment node
import { startCaseTemplate } from "../../model/caseFile";
import type { CaseFile, Profile } from "../../model/types";
import { profileOf } from "../../test-fixtures/profile";
import { checkpointSource, checkpointWins, snapshotCase, snapshotText, SNAPSHOT_CHAR_LIMIT } from "./session";

function caseOf(profiles: Profile[], sourcePaths: string[] = ["/cases/a.zip"]): CaseFile {
  const template = startCaseTemplate();
  return { ...template, sourcePaths, providers: template.providers.map((g) => ({ ...g, profiles: profiles.filter((p) => p.provider === g.key) })) };
}

const plain = profileOf({ id: "1", provider: "google", displayName: "Alice" });

test("a snapshot carries the case and its details, and reads back", () => {
  const text = snapshotText(caseOf([plain]));
  expect(text).not.toBeNull();
  expect(Object.keys(JSON.parse(text!))).toEqual(["activeCase", "caseDetails", "project", "ownsUnsavedWorkspace"]);
  expect(
    snapshotCase(text)
      ?.providers.flatMap((g) => g.profiles)
      .map((p) => p.id),
  ).toEqual(["1"]);
  // Whether the workspace owns the Unsaved Workspace on disk goes with it.
  expect(JSON.parse(text!).ownsUnsavedWorkspace).toBe(false);
  expect(JSON.parse(snapshotText(caseOf([plain]), true)!).ownsUnsavedWorkspace).toBe(true);
});

test.each([
  ["an empty workspace", caseOf([])],
  ["a message store kept in a file", caseOf([profileOf({ id: "2", provider: "meta", raw: { meta_message_store: { path: "/runs/1/m.sqlite" } } })])],
  ["a text over the limit", caseOf([profileOf({ id: "3", provider: "google", raw: { notes: "x".repeat(SNAPSHOT_CHAR_LIMIT) } })])],
])("%s is not kept", (_what, caseFile) => {
  expect(snapshotText(caseFile)).toBeNull();
});

test.each([["not json"], [""], [JSON.stringify({ activeCase: caseOf([]) })], [null]])("no workspace in %j", (text) => {
  expect(snapshotCase(text)).toBeNull();
});

describe("the checkpoint", () => {
  test.each([
    [JSON.stringify({ sourcePath: "/cases", createdAt: 5, sizeBytes: 9, processingTimeSeconds: 1 }), true],
    [JSON.stringify({ sourcePath: " ", createdAt: 5, sizeBytes: 9 }), false],
    [JSON.stringify({ sourcePath: "/cases", createdAt: "5", sizeBytes: 9 }), false],
    ["{broken", false],
  ])("%s describes one: %s", (reply, valid) => expect(checkpointSource(reply) !== null).toBe(valid));

  test("wins over a snapshot of one of its sources only when twenty times longer", () => {
    const snapshot = caseOf([plain], ["/cases/a.zip"]);
    const source = (sourcePath: string, sizeBytes: number) => ({ sourcePath, createdAt: 1, sizeBytes });
    expect(checkpointWins(source("/cases", 2001), snapshot, 100)).toBe(true);
    expect(checkpointWins(source("/cases/a.zip", 2000), snapshot, 100)).toBe(false);
    expect(checkpointWins(source("/elsewhere", 1e9), snapshot, 100)).toBe(false);
  });
});
