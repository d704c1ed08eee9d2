// @vitest-environment node
import { describe, expect, it } from "vitest";
import { phoneLocation, phoneRun } from "./phoneLocation";

describe("phoneLocation", () => {
  it.each([
    ["+44 20 7946 0000", undefined, "United Kingdom"],
    ["(416) 555-0100", "+1", "Canada / Ontario"],
    ["+1 (902) 555-0100", undefined, "Canada / Nova Scotia and Prince Edward Island"],
    ["212-555-0100", "+1", "United States / New York"],
    ["1 202 555 0100", undefined, "United States / District of Columbia"],
    // 800 is no region's: the country the library gives, else the plan's name.
    ["(800) 555-0100", "+1", "United States"],
    ["+1 999 555 0100", undefined, "United States / Canada / NANP"],
    ["+33 1 23 45 67 89", undefined, "France"],
    // No calling code begins with 0.
    ["Mobile 07700 900123 (verified on 2020-01-02)", undefined, undefined],
    ["no number", undefined, undefined],
  ])("%s", (text, prefix, location) => {
    expect(phoneLocation(text)).toEqual(location === undefined ? {} : { prefix, location });
  });

  it("reads only the first line and the first phone-shaped run", () => {
    expect(phoneRun("call +1 (416) 555-0100 or 12")).toBe("+1 (416) 555-0100");
    expect(phoneLocation("(416) 555-0100\n+44 20 7946 0000").location).toBe("Canada / Ontario");
  });
});
