import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { FilesNotReadDialog, type ChosenFolder } from "./ParseOutcome";
import type { UnreadGroup } from "./parseOutcome";

const group = (name: string, looksLike: string | null, count = 3): UnreadGroup => ({
  target: `/c/${name}`,
  name,
  count,
  files: [`/c/${name}/a.csv`, `/c/${name}/b.txt`, `/c/${name}/c.dat`],
  looksLike,
});

test("each folder starts at its guess; the button says what happens; the choice is handed on with the folders left", () => {
  const decided: [ChosenFolder[], UnreadGroup[]][] = [];
  const groups = [group("takeout", "google"), group("notes", null, 5)];
  render(
    <FilesNotReadDialog
      unread={{
        groups,
        providers: [
          { id: "google", label: "GOOGLE" },
          { id: "meta", label: "META" },
        ],
        copies: [{ path: "/c/Results - Encrypted/m.zip.gpg", reason: "an encrypted copy of Results - Decrypted/m.zip, which is read instead" }],
      }}
      onClose={() => {}}
      onDecide={(chosen, left) => decided.push([chosen, left])}
      findCellSiteLists={async () => []}
    />,
  );
  expect(screen.getByRole("dialog").textContent).toContain("8 files were left over from this parse: no parser in it read them.");
  const copies = screen.getByRole("region", { name: "Read through their copies" });
  expect(copies.textContent).toBe(
    "Read Through Their Copies1 file was not read itself: a copy of it was read in its place.m.zip.gpg: an encrypted copy of Results - Decrypted/m.zip, which is read instead",
  );
  const takeout = screen.getByLabelText("Parse takeout as") as HTMLSelectElement;
  expect(takeout.value).toBe("google");
  expect([...takeout.options].map((o) => o.textContent)).toEqual(["Leave unread", "GOOGLE (looks like this)", "META"]);
  expect(screen.getAllByRole("row")[2].textContent).toBe("notes5 a.csv, b.txt, ...Leave unreadGOOGLEMETA");
  expect(screen.getAllByRole("row")[2].getAttribute("title")).toBe("/c/notes\n/c/notes/a.csv\n/c/notes/b.txt\n/c/notes/c.dat\nand 2 more");

  fireEvent.change(screen.getByLabelText("Parse notes as"), { target: { value: "meta" } });
  fireEvent.click(screen.getByRole("button", { name: "Parse 2 Folders" }));
  fireEvent.change(takeout, { target: { value: "" } });
  fireEvent.change(screen.getByLabelText("Parse notes as"), { target: { value: "" } });
  fireEvent.click(screen.getByRole("button", { name: "Leave Unread" }));
  expect(decided.map(([chosen, left]) => [chosen.map((c) => `${c.group.name}:${c.provider}`), left.map((g) => g.name)])).toEqual([
    [["takeout:google", "notes:meta"], []],
    [[], ["takeout", "notes"]],
  ]);
});

test("a cell-site list starts at the cell site database, not at a carrier it looks like, and is handed there apart from the folders parsed", async () => {
  const decided: [string[], string[], string[]][] = [];
  const groups = [group("att-return", "att"), group("towers", "att", 1), group("notes", null)];
  render(
    <FilesNotReadDialog
      unread={{ groups, providers: [{ id: "att", label: "AT&T" }] }}
      onClose={() => {}}
      onDecide={(chosen, left, lists) => decided.push([chosen.map((c) => `${c.group.name}:${c.provider}`), left.map((g) => g.name), lists.map((g) => g.name)])}
      findCellSiteLists={async (targets) => targets.filter((t) => t.endsWith("/towers"))}
    />,
  );
  const towers = screen.getByLabelText("Parse towers as") as HTMLSelectElement;
  await waitFor(() => expect(towers.value).toBe("cell-site-database"));
  expect([...towers.options].map((o) => o.textContent)).toEqual(["Leave unread", "Cell Site Database", "AT&T"]);
  const other = screen.getByLabelText("Parse att-return as") as HTMLSelectElement;
  expect([...other.options].map((o) => o.textContent)).toEqual(["Leave unread", "AT&T (looks like this)"]);
  fireEvent.click(screen.getByRole("button", { name: "Parse 1 Folder, Add 1 List" }));
  fireEvent.change(other, { target: { value: "" } });
  fireEvent.click(screen.getByRole("button", { name: "Add 1 List to the Cell Site Database" }));
  fireEvent.change(towers, { target: { value: "att" } });
  fireEvent.click(screen.getByRole("button", { name: "Parse 1 Folder" }));
  expect(decided).toEqual([
    [["att-return:att"], ["notes"], ["towers"]],
    [[], ["att-return", "notes"], ["towers"]],
    [["towers:att"], ["att-return", "notes"], []],
  ]);
});
