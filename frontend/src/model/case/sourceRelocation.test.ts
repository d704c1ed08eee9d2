// @vitest-environment node
import { describe, expect, it } from "vitest";
import { filesBelowMissing, locationGuesses, relocateSourcePath, withRelocations } from "./sourceRelocation";

const r = (from: string, to: string) => ({ from, to });

describe("relocateSourcePath", () => {
  // The program's own relocation table (sources/relocations_test.cpp): the page must give the same answers.
  it.each([
    ["empty list", [], "D:\\Cases\\a", null],
    ["remaining components keep their case", [r("D:\\Cases", "E:\\Moved")], "d:/cases/Ret1/a.html", "E:/Moved/Ret1/a.html"],
    ["components are compared whole", [r("D:\\Case", "E:\\x")], "D:\\Cases\\x", null],
    ["longer prefix wins, listed second", [r("D:\\Cases", "E:\\A"), r("D:\\Cases\\Ret1", "E:\\B")], "D:\\Cases\\Ret1\\x.zip", "E:/B/x.zip"],
    ["longer prefix wins, listed first", [r("D:\\Cases\\Ret1", "E:\\B"), r("D:\\Cases", "E:\\A")], "D:\\Cases\\Ret1\\x.zip", "E:/B/x.zip"],
    ["equal length: first listed", [r("D:\\Cases", "E:\\A"), r("d:/CASES", "E:\\B")], "D:\\Cases\\x", "E:/A/x"],
    ["only A-Z fold", [r("D:\\Ärger", "E:\\x")], "D:\\ärger\\y", null],
    ["empty from", [r("", "E:\\x")], "D:\\y", null],
    ["separators only", [r("\\//", "E:\\x")], "D:\\y", null],
    ["bare drive gets its root", [r("D:\\Cases", "E:")], "D:\\Cases", "E:/"],
    ["network path", [r("\\\\srv\\share\\old", "\\\\srv2\\new")], "//SRV/share/old/x.zip", "//srv2/new/x.zip"],
    ["member mark is not a separator", [r("D:\\Cases", "E:\\Moved")], "D:\\Cases\\Ret.zip!inner\\file.html", "E:/Moved/Ret.zip!inner/file.html"],
    ["Linux folder moved", [r("/home/alice/Cases", "/mnt/evidence")], "/home/alice/Cases/Ret1/a.html", "/mnt/evidence/Ret1/a.html"],
    ["Windows case opened on Linux", [r("D:\\Cases", "/mnt/cases")], "D:\\Cases\\Ret1\\a.html", "/mnt/cases/Ret1/a.html"],
    ["a root is part of the path", [r("home/alice", "/x")], "/home/alice/a", null],
    ["a rooted from needs a rooted path", [r("/home/alice", "/x")], "home/alice/a", null],
    ["to the root itself", [r("/old", "/")], "/old/x", "/x"],
    ["white space around the texts", [r(" /a ", " /c ")], "  /a/b ", "/c/b"],
  ])("%s", (_what, list, path, mapped) => {
    expect(relocateSourcePath(path, list)).toBe(mapped);
  });
});

describe("finding a moved folder", () => {
  it("guesses the chosen folder as the missing one, then as each of its parents", () => {
    expect(locationGuesses("/cases/2024/Ret1", "/mnt/new/")).toEqual(["/mnt/new", "/mnt/new/Ret1", "/mnt/new/2024/Ret1", "/mnt/new/cases/2024/Ret1"]);
    expect(locationGuesses("D:\\Ret1", "/")).toEqual(["/", "/Ret1"]);
  });

  it("asks for the case's files below the missing folder, numbered names first, each once, at most 40", () => {
    const files = [
      "/other/x_123456.html",
      "\\cases\\Ret1\\index.html",
      "/cases/Ret1/records/user_1234567_data.html",
      "/CASES/ret1/index.html",
      "/cases/Ret1x/2222222.html",
      ...Array.from({ length: 50 }, (_, i) => `/cases/Ret1/m/${i}.jpg`),
    ];
    const asked = filesBelowMissing("/cases/Ret1", files);
    expect(asked.slice(0, 2)).toEqual(["records/user_1234567_data.html", "index.html"]);
    expect(asked).toHaveLength(40);
    expect(filesBelowMissing("/cases/Ret1", ["/cases/Ret1"])).toEqual([]);
  });

  it("a new relocation of a folder replaces the older one", () => {
    expect(withRelocations([r("/a", "/b"), r("/c", "/d")], [r("/A/", "/e")])).toEqual([r("/c", "/d"), r("/A/", "/e")]);
  });
});
