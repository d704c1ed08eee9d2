import { render, screen } from "@testing-library/react";
import UntimedFilesNote from "./UntimedFilesNote";
import type { DescribedFile } from "./towerDumpSearch";

const file = (id: number, name: string, records: number, untimed?: number): DescribedFile => ({ id, name, carrier: "att", kind: "tower", format: "csv", records, untimed });

test("each file whose times cannot be placed is named with how many of its records no search finds", () => {
  render(
    <UntimedFilesNote files={[file(1, "site-a.csv", 1200, 1200), file(2, "placed.csv", 40, 0), file(3, "site-b.csv", 5, 1), file(4, "one.csv", 1, 1), file(5, "older.csv", 9)]} />,
  );
  const lines = [...screen.getByRole("note", { name: "Records without a time" }).querySelectorAll("p")].map((p) => p.textContent);
  expect(lines).toEqual([
    "site-a.csv: all 1,200 of its records give a time in no time zone the reader knows, so no search finds them.",
    "site-b.csv: 1 of its 5 records gives a time in no time zone the reader knows, so no search finds it.",
    "one.csv: its record gives a time in no time zone the reader knows, so no search finds it.",
  ]);
});

test("nothing is said when every file's times are placed", () => {
  const { container } = render(<UntimedFilesNote files={[file(1, "placed.csv", 40, 0), file(2, "older.csv", 9)]} />);
  expect(container.innerHTML).toBe("");
});
