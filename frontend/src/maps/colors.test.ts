import { hexToHsv, hsvToHex, needsOutline, parseHex, readBoxColors, readRecentColors, rememberColor, withRecent, writeBoxColor } from "./colors";
import { mapKeys } from "./mapSettings";

beforeEach(() => localStorage.clear());

describe("hex entry", () => {
  it.each([
    ["abc", "#aabbcc"],
    ["#ABC", "#aabbcc"],
    ["  #1A2b3C ", "#1a2b3c"],
    ["1a2b3c", "#1a2b3c"],
    ["#ab", null],
    ["#abcd", null],
    ["#ggg", null],
    ["red", null],
    ["", null],
  ])("%j reads as %j", (text, colour) => {
    expect(parseHex(text)).toBe(colour);
  });
});

describe("recent colours", () => {
  it.each([
    ["a colour goes first", ["#111111"], "#222222", ["#222222", "#111111"]],
    ["a repeat moves to the front", ["#111111", "#222222"], "#222222", ["#222222", "#111111"]],
    ["a fifth drops the oldest", ["#444444", "#333333", "#222222", "#111111"], "#555555", ["#555555", "#444444", "#333333", "#222222"]],
    ["Black is never kept", ["#111111"], "#000000", ["#111111"]],
    ["a named swatch in any case is never kept", [], "#DC2626", []],
    ["three digits are kept in six", [], "abc", ["#aabbcc"]],
  ])("%s", (_, list, colour, expected) => {
    expect(withRecent(list, colour)).toEqual(expected);
  });

  it("are kept on this computer and an unreadable list reads as empty", () => {
    localStorage.setItem(mapKeys.recentColors, "{broken");
    expect(readRecentColors()).toEqual([]);
    rememberColor("#123456");
    rememberColor("#7c3aed");
    expect(readRecentColors()).toEqual(["#123456"]);
    localStorage.setItem(mapKeys.recentColors, JSON.stringify(["#123456", 5, "#123456", "zz", "#abcdef"]));
    expect(readRecentColors()).toEqual(["#123456", "#abcdef"]);
  });
});

describe("spectrum", () => {
  it.each([
    [0, 1, 1, "#ff0000"],
    [120, 1, 1, "#00ff00"],
    [240, 1, 0.5, "#000080"],
    [360, 1, 1, "#ff0000"], // the hue stops at 359.9, short of red again
    [0, 0, 1, "#ffffff"],
  ])("hue %d, saturation %d, value %d is %s", (h, s, v, hex) => {
    expect(hsvToHex(h, s, v)).toBe(hex);
  });
  it("reads a colour back to the same spectrum point", () => {
    const { hue, saturation, value } = hexToHsv("#3a7bd5");
    expect(hsvToHex(hue, saturation, value)).toBe("#3a7bd5");
  });
});

describe("box colours", () => {
  it("keeps a fill and a text per box and removes a box with neither", () => {
    writeBoxColor("accounts", "fill", "ABC");
    writeBoxColor("accounts", "text", "#0f172a");
    writeBoxColor("header", "fill", "#ffffff");
    expect(readBoxColors("accounts")).toEqual({ fill: "#aabbcc", text: "#0f172a" });
    writeBoxColor("accounts", "fill", null);
    writeBoxColor("accounts", "text", null);
    expect(readBoxColors("accounts")).toEqual({});
    expect(JSON.parse(localStorage.getItem(mapKeys.boxColors)!)).toEqual({ header: { fill: "#ffffff" } });
  });

  it.each([
    ["#000000", true],
    ["#092f81", true],
    ["#dc2626", false],
    ["#ffffff", false],
  ])("a %s chip gets an outline: %s", (colour, outlined) => {
    expect(needsOutline(colour)).toBe(outlined);
  });
});
