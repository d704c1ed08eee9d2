import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { DataSetToggles, useHiddenDataSets } from "./DataSetToggles";

function List({ name, counts }: { name: string; counts: Record<string, number> }) {
  const { hidden, setHidden } = useHiddenDataSets();
  return (
    <section aria-label={name}>
      <DataSetToggles counts={new Map(Object.entries(counts))} hidden={hidden} setHidden={setHidden} />
    </section>
  );
}

const button = (list: string, name: RegExp) => within(screen.getByRole("region", { name: list })).getByRole("button", { name });
const pressed = (list: string, name: RegExp) => button(list, name).getAttribute("aria-pressed");

beforeEach(() => localStorage.clear());

describe("DataSetToggles", () => {
  it.each([
    ["one set", { records: 3 }, null],
    ["two sets", { records: 3, photos: 1 }, ["Location records (3)", "Photos & videos (1)"]],
    // Saved places are left out until listed: the button stays so they can be.
    ["one set that is left out", { "saved-places": 2 }, ["Saved places (2)"]],
  ])("shows the buttons for %s", (_, counts, labels) => {
    render(<List name="A" counts={counts} />);
    const group = screen.queryByRole("group", { name: "Data sets" });
    if (labels === null) expect(group).toBeNull();
    else
      expect(
        within(group!)
          .getAllByRole("button")
          .map((b) => b.textContent),
      ).toEqual(labels);
  });

  it("leaves a set out in every open list and on the next start, but the records only in their own list", () => {
    const counts = { records: 3, photos: 1 };
    const first = render(
      <>
        <List name="A" counts={counts} />
        <List name="B" counts={counts} />
      </>,
    );
    fireEvent.click(button("A", /^Photos/));
    expect([pressed("A", /^Photos/), pressed("B", /^Photos/)]).toEqual(["false", "false"]);
    fireEvent.click(button("A", /^Location records/));
    expect([pressed("A", /^Location records/), pressed("B", /^Location records/)]).toEqual(["false", "true"]);
    first.unmount();

    render(<List name="C" counts={counts} />);
    expect([pressed("C", /^Photos/), pressed("C", /^Location records/)]).toEqual(["false", "true"]);
    fireEvent.click(button("C", /^Photos/));
    expect(pressed("C", /^Photos/)).toBe("true");
  });
});
