// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";

const calls: Array<[string, unknown]> = [];
let chosen: string | null = "/cases/out.csv";
let writeFails = false;

vi.mock("../shell", () => ({
  saveDialog: vi.fn(async (options: unknown) => {
    calls.push(["dialog_save", options]);
    return chosen;
  }),
  invokeCommand: vi.fn(async (name: string, args: unknown) => {
    calls.push([name, args]);
    if (writeFails) throw new Error("Permission denied: /cases/out.csv");
    return null;
  }),
}));

import { CSV_FILTERS, TextFileSaver } from "./textFileSaver";

describe("TextFileSaver", () => {
  beforeEach(() => {
    calls.length = 0;
    chosen = "/cases/out.csv";
    writeFails = false;
  });

  it("asks for a place with the default name and filters, then writes the text there", async () => {
    await expect(TextFileSaver.save("a,b\r\n", "x.csv", CSV_FILTERS)).resolves.toBe("/cases/out.csv");
    expect(calls).toEqual([
      ["dialog_save", { defaultPath: "x.csv", filters: CSV_FILTERS }],
      ["write_text_file", { path: "/cases/out.csv", content: "a,b\r\n" }],
    ]);
  });

  it("writes nothing when the user cancels", async () => {
    chosen = null;
    await expect(TextFileSaver.save("a", "x.csv", CSV_FILTERS)).resolves.toBeNull();
    expect(calls.map(([name]) => name)).toEqual(["dialog_save"]);
  });

  it("hands a write failure to the caller unchanged", async () => {
    writeFails = true;
    await expect(TextFileSaver.save("a", "x.csv", CSV_FILTERS)).rejects.toThrow("Permission denied: /cases/out.csv");
  });
});
