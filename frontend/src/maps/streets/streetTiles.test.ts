import { describe, expect, it } from "vitest";
import { houseNumberAttribution } from "./streetTiles";

describe("the house-number credit", () => {
  const sources = [
    { credit: "Fairfax County", licence: "Public domain" },
    { credit: "City of Alexandria", licence: "CC BY 4.0" },
  ];
  it("names each source on screen once, in the order first seen, and nothing for none", () => {
    const cases: Array<[unknown[], string]> = [
      [[1, 0, 1, "1"], "House numbers: City of Alexandria (CC BY 4.0); Fairfax County (Public domain)"],
      [[0], "House numbers: Fairfax County (Public domain)"],
      // Numbers from no known source, and none at all.
      [[7, -1, "x", null], ""],
      [[], ""],
    ];
    for (const [shown, text] of cases) expect(houseNumberAttribution(sources, shown), JSON.stringify(shown)).toBe(text);
  });
});
