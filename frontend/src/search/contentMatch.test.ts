// @vitest-environment node
import { findFieldMatch, searchable } from "./contentMatch";
import { timeInZone } from "./hitText";

const E = "\u2026";

describe("finding a text in a field", () => {
  // [text, query, whole word, expected [before, matched, after] or null]
  const cases: Array<[string, string, string, boolean, [string, string, string] | null]> = [
    ["whole word skips a match inside a word and takes the next", "concat cat", "cat", true, ["concat ", "cat", ""]],
    ["without whole word the first occurrence counts", "concat cat", "cat", false, ["con", "cat", " cat"]],
    ["an underscore is a word character", "_cat", "cat", true, null],
    ["an apostrophe ends a word", "cat's", "cat", true, ["", "cat", "'s"]],
    ["brackets end a word", "(cat)", "cat", true, ["(", "cat", ")"]],
    ["a digit is a word character", "7cat", "cat", true, null],
    ["the sharp s lowers to itself", "straße", "STRASSE", false, null],
    ["accented capitals lower one by one", "un été chaud", "ÉTÉ", false, ["un ", "été", " chaud"]],
    ["a capital sigma lowers alone, not as a final sigma", "ΟΔΟΣ", "οδοσ", false, ["", "ΟΔΟΣ", ""]],
    ["a character lowering past the needle's end fails", "İstanbul", "i", false, null],
    ["a character lowering to two matches both", "İstanbul", "i\u0307s", false, ["", "İs", "tanbul"]],
    ["the text's own case is kept in the match", "Big CAT here", "cat", false, ["Big ", "CAT", " here"]],
    ["runs of white space before and after collapse to one space", "a\n\t\t cat \r\n b", "cat", false, ["a ", "cat", " b"]],
    ["white space alone around the match leaves nothing", " \t cat \n", "cat", false, ["", "cat", ""]],
    ["a letter outside the basic plane is a word character", "𝐀cat", "cat", true, null],
    ["an emoji is not", "😀cat😀", "cat", true, ["😀", "cat", "😀"]],
    ["a dotted capital I elsewhere in the text does not shift the match", "İ cat", "CAT", false, ["İ ", "cat", ""]],
    ["no match", "dog", "cat", false, null],
  ];
  test.each(cases)("%s", (_name, text, query, wholeWord, expected) => {
    const found = findFieldMatch("body", text, query, wholeWord);
    expect(found && [found.before, found.matched, found.after]).toEqual(expected);
    if (found) expect(found.field).toBe("body");
  });

  test("windows hold 90 characters on each side, counted in characters, with an ellipsis when more are cut", () => {
    const many = "😀".repeat(95);
    const found = findFieldMatch("body", `${many}cat${"x".repeat(91)}`, "cat", false)!;
    expect(found.before).toBe(E + "😀".repeat(90));
    expect(found.after).toBe("x".repeat(90) + E);
    const exact = findFieldMatch("body", `${"y".repeat(90)}cat${"z".repeat(90)}`, "cat", false)!;
    expect([exact.before, exact.after]).toEqual(["y".repeat(90), "z".repeat(90)]);
  });

  test("a text of two characters once trimmed is searched, one is not", () => {
    expect([searchable("  a "), searchable(" ab "), searchable("\u2003ab\u0085"), searchable("😀😀")]).toEqual([false, true, true, true]);
  });
});

describe("a hit's time", () => {
  test("is shown in the case zone; an e-mail store's zoneless date is UTC; a text that is no time stays as it is", () => {
    expect(timeInZone("2024-03-01T09:00:00", "America/New_York", true)).toBe("March 1, 2024, 4:00:00 AM EST");
    expect(timeInZone("2024-03-01T09:00:00Z", "UTC")).toBe("March 1, 2024, 9:00:00 AM UTC");
    expect(timeInZone("sometime in spring", "UTC")).toBe("sometime in spring");
  });
});
