import { beforeEach, expect, test } from "vitest";
import { installMockShell, type MockShell } from "../shell/mock";
import { classifyDrop, readingHint } from "./mapDrops";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
});

test("a dropped list, a folder of lists and a return told apart by the database's classifier", async () => {
  shell.handle("cell_site_db", () => [
    { path: "/drop/att sites.csv", carrier: "att", group: "/drop" },
    { path: "/lists/2024-01/tmo.csv", carrier: "tmobile", group: "/lists/2024-01" },
  ]);
  const dropped = ["/drop/att sites.csv", "/lists/", "/returns/att_warrant.zip", "/list"];
  expect(await classifyDrop(dropped)).toEqual({ lists: ["/drop/att sites.csv", "/lists/"], returns: ["/returns/att_warrant.zip", "/list"] });
  expect(shell.callsOf("cell_site_db")).toEqual([{ action: "detect", args: { paths: dropped } }]);
  expect(readingHint(1)).toBe("Reading 1 dropped item as records: they join the map when the parse is done.");
});
