import { describe, expect, test } from "vitest";
import { deleteFolderText, newFolderName, numberSwatch } from "./SideSections";

describe("location folders", () => {
  test.each([
    [[], "New Folder"],
    [["Home", "new folder"], "New Folder 2"],
    [["New Folder", "New Folder 2", "New Folder 4"], "New Folder 3"],
  ])("with %j a new folder is %s", (taken, name) => expect(newFolderName(taken)).toBe(name));

  test.each([
    [0, "Stops is deleted."],
    [1, "Stops is deleted, and the 1 location in it is deleted from the case: off every map."],
    [3, "Stops is deleted, and the 3 locations in it are deleted from the case: off every map."],
  ])("deleting a folder of %i asks %s", (count, text) => expect(deleteFolderText("Stops", count)).toBe(text));
});

describe("a number's swatch", () => {
  test.each([
    ["#2563eb", undefined, "#2563eb"],
    ["#2563eb", "#2563EB", "#2563eb"],
    ["#2563eb", "#dc2626", "linear-gradient(135deg, #2563eb 50%, #dc2626 50%)"],
  ])("records %s, precision locations %s: %s", (records, precision, background) => expect(numberSwatch(records, precision)).toBe(background));
});
