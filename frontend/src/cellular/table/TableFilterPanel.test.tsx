import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { FilterPanel } from "./TableFilterPanel";

const choices = [
  { key: "13125550111", label: "(312) 555-0111 (Bob)", count: 4 },
  { key: "13125550122", label: "(312) 555-0122", count: 2 },
  { key: "alice@example.com", label: "alice@example.com", count: 1 },
  { key: "", label: "(Blanks)", count: 3 },
];

const open = (picked?: ReadonlySet<string>) => {
  const onPick = vi.fn();
  const onClose = vi.fn();
  render(<FilterPanel kind="other" choices={choices} picked={picked} at={{ left: 0, top: 0, bottom: 10 }} onPick={onPick} onClose={onClose} />);
  return { onPick, onClose, search: screen.getByRole("searchbox", { name: "Search names and numbers" }) };
};
const picks = (fn: ReturnType<typeof vi.fn>) => {
  const value = fn.mock.calls.at(-1)![0] as ReadonlySet<string> | null;
  return value === null ? null : [...value].sort();
};

describe("a column filter's panel", () => {
  test("a search begun with every choice ticked keeps only its results; a phone-like query matches digits", () => {
    const { onPick, search } = open();
    fireEvent.change(search, { target: { value: "555 0122" } });
    expect(screen.getByText("(Select All Search Results)")).toBeTruthy();
    expect(screen.getAllByRole("checkbox")).toHaveLength(2);
    fireEvent.keyDown(search, { key: "Enter" });
    expect(picks(onPick)).toEqual(["13125550122"]);
  });

  test("a search begun with some ticked keeps the ticked ones; nothing ticked disables OK", () => {
    const { onPick, search } = open(new Set(["alice@example.com"]));
    fireEvent.change(search, { target: { value: "bob" } });
    fireEvent.click(screen.getByRole("button", { name: "OK" }));
    expect(picks(onPick)).toEqual(["alice@example.com"]);

    fireEvent.change(search, { target: { value: "" } });
    fireEvent.click(screen.getByLabelText(/^alice@example\.com/));
    const ok = screen.getByRole("button", { name: "OK" });
    expect(ok).toHaveProperty("disabled", true);
    expect(ok.getAttribute("title")).toBe("Check at least one");
    expect(screen.getByText("0 of 4 picked")).toBeTruthy();
  });

  test("ticking every choice again removes the filter; Escape closes; an empty search says so", () => {
    const { onPick, onClose, search } = open(new Set(["13125550111"]));
    fireEvent.click(screen.getByLabelText("(Select All)"));
    fireEvent.click(screen.getByRole("button", { name: "OK" }));
    expect(picks(onPick)).toBeNull();
    fireEvent.change(search, { target: { value: "zzz" } });
    expect(screen.getByText("No other party has that.")).toBeTruthy();
    fireEvent.keyDown(search, { key: "Escape" });
    expect(onClose).toHaveBeenCalled();
  });
});
