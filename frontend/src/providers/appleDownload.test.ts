import { foldProgress, NO_PROGRESS, progressText, readAppleResult, resultLine, type AppleFileRow } from "./appleDownload";

const file = (over: Partial<Record<string, unknown>>) => ({ kind: "file", name: "a.gpg", data_type: "Mail", stage: "queued", received: 0, size: null, error: "", ...over });

test("stage records become the heading and file records one row per file, updated in place", () => {
  const events: unknown[] = [
    { kind: "stage", stage: "production", message: "Contacting Apple" },
    file({ name: "p.zip.gpg", data_type: "Production", stage: "downloading", received: 10, size: 20 }),
    { kind: "stage", stage: "files", message: "Downloading 2 files" },
    file({ name: "a.gpg", stage: "queued" }),
    file({ name: "b.gpg", stage: "queued" }),
    file({ name: "p.zip.gpg", data_type: "Production", stage: "done", received: 2, size: null }),
    file({ name: "b.gpg", stage: "failed", error: "Download: Apple has no file at that link." }),
    // Neither form: nothing changes.
    null,
    "text",
    { kind: "file", name: "" },
    { kind: "other", stage: "x", message: "y" },
  ];
  const progress = events.reduce(foldProgress, NO_PROGRESS);
  expect(progress.heading).toBe("Downloading 2 files");
  expect(progress.files.map((f) => [f.name, f.stage, f.error])).toEqual([
    ["p.zip.gpg", "done", ""],
    ["a.gpg", "queued", ""],
    ["b.gpg", "failed", "Download: Apple has no file at that link."],
  ]);
  expect(foldProgress(progress, { kind: "stage", stage: "done", message: "" }).heading).toBe("Finished");
});

test.each<[string, Partial<AppleFileRow>, string]>([
  ["downloading with a size", { stage: "downloading", received: 0, size: 2048 }, "0 bytes of 2.0 KB"],
  ["downloading without one", { stage: "downloading", received: 3 * 1024 * 1024, size: null }, "3.0 MB"],
  ["decrypting", { stage: "decrypting", received: 512, size: null }, "512 bytes"],
  ["unpacking", { stage: "extracting", received: 3, size: 10 }, "3 of 10 files"],
  ["done with one file unpacked", { stage: "done", received: 1, size: null }, "1 file unpacked"],
  ["done without a zip", { stage: "done", received: 0, size: null }, ""],
  ["verifying", { stage: "verifying", received: 0, size: null }, ""],
  ["waiting", { stage: "queued", received: 0, size: 99 }, ""],
])("a row %s reads its numbers for its stage", (_, over, text) => {
  expect(progressText({ name: "a", dataType: "Mail", stage: "", received: 0, size: null, error: "", ...over })).toBe(text);
});

test("the reply is read into the result and its line", () => {
  const reply = {
    root: "/cases/Apple 1 - 2024-01-15",
    files_total: 3,
    succeeded: 1,
    failed: 1,
    cancelled: false,
    failures: [{ file_name: "b.gpg", data_type: "Mail", error: "Decrypt: bad passphrase" }],
    notes: ["a note"],
  };
  const result = readAppleResult(reply)!;
  expect(result.failures).toEqual([{ fileName: "b.gpg", dataType: "Mail", error: "Decrypt: bad passphrase" }]);
  expect(result.notes).toEqual(["a note"]);
  expect(resultLine(result)).toBe("1 of 3 files complete, 1 failed.");
  expect(resultLine({ ...result, cancelled: true, failed: 0, filesTotal: 1 })).toBe("Cancelled: 1 of 1 file complete, 0 failed.");
  for (const bad of [null, "text", { files_total: 3 }]) expect(readAppleResult(bad)).toBeNull();
});
