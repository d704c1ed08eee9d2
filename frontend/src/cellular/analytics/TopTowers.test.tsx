import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { TopTowersPanel } from "./TopTowers";
import { rankTowers, type TowerUse } from "./towerUse";

const use = (i: number): TowerUse => ({
  key: `at:41.${String(i).padStart(5, "0")},-87.63000|az:90`,
  latitude: 41 + i / 1000,
  longitude: -87.63,
  carrier: "att",
  name: `Mast ${i}`,
  address: "",
  cells: [String(25600 + i)],
  cellPlaces: { [String(25600 + i)]: { cell: String(25600 + i) } },
  cellCounts: { [String(25600 + i)]: 40 - i },
  total: 40 - i,
  kinds: { voice: 40 - i },
  targets: ["p"],
  first: "",
  last: "",
  azimuth: 90,
});
const rows = rankTowers(Array.from({ length: 20 }, (_, i) => use(i + 1)));

function panel(ticked: ReadonlySet<string> = new Set()) {
  const onTicked = vi.fn();
  render(<TopTowersPanel label="All records of the numbers shown" rows={rows} ticked={ticked} onTicked={onTicked} summary={() => []} threeD={false} onThreeD={() => {}} />);
  const last = () => [...(onTicked.mock.calls.at(-1)![0] as ReadonlySet<string>)];
  return { onTicked, last };
}

describe("the Top Towers panel", () => {
  test("lists 15 rows at a time, each ranked in its colour with its name, direction and total", () => {
    panel();
    expect(screen.getAllByRole("checkbox")).toHaveLength(15);
    expect(screen.getByText("#1").getAttribute("style")).toContain("background: rgb(220, 38, 38)");
    expect(screen.getByText("Mast 1 · 90°")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Show More (5 more)" }));
    expect(screen.getAllByRole("checkbox")).toHaveLength(20);
    expect(screen.queryByRole("button", { name: /Show More/ })).toBeNull();
  });

  test.each([
    ["Top 3", 3],
    ["Top 5", 5],
    ["Top 10", 10],
    ["None", 0],
  ])("%s ticks the first %i", (button, count) => {
    const { last } = panel(new Set([rows[19].use.key]));
    fireEvent.click(screen.getByRole("button", { name: button }));
    expect(last()).toEqual(rows.slice(0, count).map((r) => r.use.key));
  });

  test("a row's tick adds it to the ticked and takes it away again", () => {
    const { last } = panel(new Set([rows[0].use.key]));
    fireEvent.click(screen.getAllByRole("checkbox")[1]);
    expect(last()).toEqual([rows[0].use.key, rows[1].use.key]);
    fireEvent.click(screen.getAllByRole("checkbox")[0]);
    expect(last()).toEqual([]);
  });
});
