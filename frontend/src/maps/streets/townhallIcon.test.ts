// @vitest-environment node
import { describe, expect, it } from "vitest";
import { TOWNHALL_SIZE, townhallIcon } from "./townhallIcon";

describe("the town hall icon", () => {
  const icon = townhallIcon();
  const pixel = (x: number, y: number) => {
    const at = (y * TOWNHALL_SIZE + x) * 4;
    return "#" + [0, 1, 2].map((i) => icon.data[at + i].toString(16).padStart(2, "0")).join("") + `/${icon.data[at + 3]}`;
  };

  it("draws the square, outline, roof, columns and base where they belong", () => {
    expect([icon.width, icon.height, icon.data.length]).toEqual([38, 38, 38 * 38 * 4]);
    const cases: Array<[string, number, number, string]> = [
      ["the rounded corner left clear", 0, 0, "#000000/0"],
      ["the outline on the left side", 0, 19, "#8780ab/255"],
      ["the pale inside", 5, 19, "#dcebfa/255"],
      ["the roof under its top", 19, 11, "#8780ab/255"],
      ["beside the roof", 9, 10, "#dcebfa/255"],
      ["a column", 11, 20, "#8780ab/255"],
      ["between two columns", 14, 20, "#dcebfa/255"],
      ["the base", 19, 27, "#8780ab/255"],
    ];
    for (const [what, x, y, colour] of cases) expect(pixel(x, y), what).toBe(colour);
  });
});
