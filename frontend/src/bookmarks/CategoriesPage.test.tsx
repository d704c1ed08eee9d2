import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { ConfirmHost } from "../ui/dialogs/ConfirmHost";
import { caseStore } from "../storage/caseStore";
import { flush } from "../test/flush";
import { EDIT_BOOKMARK_SHORTCUT } from "./BookmarkShortcutEditor";
import { bookmarksUsing, caseCategories, IMPORTANT, savedCategories, writeCaseCategories } from "./categories";
import { CategoriesPage } from "./CategoriesPage";
import { saveShortcuts } from "./shortcuts";

const MESSAGES_KEY = "zarvodesk.communication-bookmarks.v1:meta:100";
const suspect = { id: "suspect", label: "Suspect", color: "#dc2626" };

beforeEach(() => {
  localStorage.clear();
  caseStore.clear();
});

function page() {
  render(
    <>
      <CategoriesPage />
      <ConfirmHost />
    </>,
  );
}

const list = (name: string) => screen.getByRole("region", { name });
const savedList = () => list("Saved Categories");
const caseList = () => list("This Case's Categories");

function add(region: HTMLElement, label: string, color: string) {
  fireEvent.change(within(region).getAllByRole("textbox", { name: "Category name" }).at(-1)!, { target: { value: label } });
  fireEvent.input(within(region).getAllByLabelText("Category color").at(-1)!, { target: { value: color } });
  fireEvent.click(within(region).getByRole("button", { name: "Add Category" }));
}

test("a saved category is kept machine-wide and offered by a case without its own list, also after the case closes", () => {
  page();
  add(savedList(), "Suspect", "#dc2626");
  expect(savedCategories()).toEqual([IMPORTANT, suspect]);
  within(caseList()).getByRole("listitem", { name: "Suspect" });
  act(() => caseStore.clear());
  expect(JSON.parse(localStorage.getItem("zarvodesk.communication-bookmark-categories.v1")!).categories).toEqual([IMPORTANT, suspect]);
  within(caseList()).getByRole("listitem", { name: "Suspect" });
});

test("a name another category has, or none, is refused and nothing is added", () => {
  page();
  add(savedList(), "important", "#dc2626");
  within(savedList()).getByText("Another category already has that name.");
  add(savedList(), " ", "#dc2626");
  within(savedList()).getByText("Give the category a name.");
  expect(savedCategories()).toEqual([IMPORTANT]);
});

test("a case's category is renamed, recoloured and kept for future cases; important cannot be deleted", () => {
  act(() => writeCaseCategories([suspect]));
  page();
  const row = () => within(caseList()).getByRole("listitem", { name: /Suspect|Prime/ });
  expect(within(within(caseList()).getByRole("listitem", { name: "Important" })).queryByRole("button", { name: "Delete" })).toBeNull();
  fireEvent.click(within(row()).getByRole("button", { name: "Edit" }));
  fireEvent.change(within(row()).getByRole("textbox", { name: "Category name" }), { target: { value: "Prime" } });
  fireEvent.input(within(row()).getByLabelText("Category color"), { target: { value: "#7c3aed" } });
  fireEvent.click(within(row()).getByRole("button", { name: "Save" }));
  const renamed = { id: "suspect", label: "Prime", color: "#7c3aed" };
  expect(caseCategories()).toEqual([IMPORTANT, renamed]);
  expect(savedCategories()).toEqual([IMPORTANT]);

  fireEvent.click(within(row()).getByRole("button", { name: "Keep for Future Cases" }));
  expect(savedCategories()).toEqual([IMPORTANT, renamed]);
  expect(within(row()).getByRole("button", { name: "Kept for Future Cases" })).toHaveProperty("disabled", true);
});

test("a row's shortcut button names the combination and opens the editor for it", () => {
  saveShortcuts([{ categoryId: "important", vk: 49, ctrl: true, alt: false, shift: true }]);
  page();
  const asked = vi.fn();
  window.addEventListener(EDIT_BOOKMARK_SHORTCUT, (e) => asked((e as CustomEvent).detail));
  fireEvent.click(within(caseList()).getByRole("button", { name: "Shortcut: Ctrl+Shift+1" }));
  expect(asked).toHaveBeenCalledWith({ category: IMPORTANT, categories: [IMPORTANT] });
});

test("deleting a category two bookmarks use asks first with their number; Cancel keeps everything", async () => {
  act(() => {
    writeCaseCategories([suspect]);
    caseStore.set(MESSAGES_KEY, JSON.stringify({ bookmarks: { m1: ["suspect"], m2: ["suspect", "important"] } }));
  });
  page();
  const row = () => within(caseList()).getByRole("listitem", { name: "Suspect" });
  fireEvent.click(within(row()).getByRole("button", { name: "Delete" }));
  await act(flush);
  const question = screen.getByRole("alertdialog", { name: 'Delete "Suspect"?' });
  within(question).getByText('2 bookmarks use "Suspect" and will lose it.');
  expect(within(question).getByRole("button", { name: "Delete" }).className).toBe("danger");
  fireEvent.click(within(question).getByRole("button", { name: "Cancel" }));
  await act(flush);
  expect(bookmarksUsing("suspect")).toBe(2);

  fireEvent.click(within(row()).getByRole("button", { name: "Delete" }));
  await act(flush);
  fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Delete" }));
  await act(flush);
  expect(caseCategories()).toEqual([IMPORTANT]);
  expect(JSON.parse(caseStore.get(MESSAGES_KEY)!).bookmarks).toEqual({ m2: ["important"] });
});

test("deleting a saved category the case holds in its own list takes it from no bookmark, so nothing is asked", async () => {
  act(() => {
    writeCaseCategories([suspect]);
    caseStore.set(MESSAGES_KEY, JSON.stringify({ bookmarks: { m1: ["suspect"] } }));
  });
  page();
  fireEvent.click(within(caseList()).getByRole("button", { name: "Keep for Future Cases" }));
  fireEvent.click(within(within(savedList()).getByRole("listitem", { name: "Suspect" })).getByRole("button", { name: "Delete" }));
  await act(flush);
  expect(screen.queryByRole("alertdialog")).toBeNull();
  expect(savedCategories()).toEqual([IMPORTANT]);
  expect(bookmarksUsing("suspect")).toBe(1);
});
