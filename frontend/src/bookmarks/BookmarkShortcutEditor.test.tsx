import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { ConfirmHost } from "../ui/dialogs/ConfirmHost";
import { caseStore } from "../storage/caseStore";
import { installMockShell, type MockShell } from "../shell/mock";
import { flush } from "../test/flush";
import { BookmarkShortcutEditorHost, editBookmarkShortcut } from "./BookmarkShortcutEditor";
import { IMPORTANT, writeCaseCategories, writeSavedCategories } from "./categories";
import { pointerOver } from "./pointerTarget";
import { readShortcuts, saveShortcuts } from "./shortcuts";

let shell: MockShell;
const suspect = { id: "suspect", label: "Suspect", color: "#dc2626" };
const ctrlShift1 = { vk: 49, ctrl: true, alt: false, shift: true };

beforeEach(() => {
  localStorage.clear();
  caseStore.clear();
  shell = installMockShell();
  shell.handle("set_bookmark_shortcuts", () => null);
  shell.handle("capture_bookmark_shortcut", () => null);
});

async function host() {
  const view = render(
    <>
      <BookmarkShortcutEditorHost />
      <ConfirmHost />
    </>,
  );
  await act(flush);
  return view;
}

async function openFor(category: typeof suspect) {
  act(() => editBookmarkShortcut({ category, categories: [IMPORTANT, suspect] }));
  await act(flush);
}

const sent = () => shell.callsOf("set_bookmark_shortcuts").map((a) => a.shortcuts);
const capture = () => shell.callsOf("capture_bookmark_shortcut").map((a) => a.active);
const combination = () => screen.getByRole("status", { name: "Key combination" }).textContent;
const press = (keys: object) => act(() => shell.emit("bookmark-shortcut-captured", keys));

test("the program gets the list at start and after each change, without repeats, and a failure changes nothing", async () => {
  saveShortcuts([
    { categoryId: "important", ...ctrlShift1 },
    { categoryId: "suspect", ...ctrlShift1, vk: 50 },
  ]);
  shell.handle("set_bookmark_shortcuts", () => {
    throw "unavailable";
  });
  await host();
  expect(sent()).toEqual([[{ categoryId: "important", ...ctrlShift1 }]]);
  act(() => writeSavedCategories([suspect]));
  act(() => writeSavedCategories([suspect]));
  await act(flush);
  expect(sent()).toEqual([
    [{ categoryId: "important", ...ctrlShift1 }],
    [
      { categoryId: "important", ...ctrlShift1 },
      { categoryId: "suspect", ...ctrlShift1, vk: 50 },
    ],
  ]);
});

test("the editor captures while open, shows the combination pressed, saves it and stops capturing", async () => {
  const view = await host();
  await openFor(IMPORTANT);
  expect(capture().at(-1)).toBe(true);
  expect(combination()).toBe("No shortcut");
  press({ ...ctrlShift1, key: "1" });
  expect(combination()).toBe("Ctrl+Shift+1");
  press({ vk: "x" });
  expect(combination()).toBe("Ctrl+Shift+1");

  const changed = vi.fn();
  window.addEventListener("zarvo:bookmark-shortcuts-changed", changed);
  fireEvent.click(screen.getByRole("button", { name: "Save" }));
  await act(flush);
  expect(localStorage.getItem("zarvodesk.bookmark-shortcuts.v1")).toBe('[{"categoryId":"important","vk":49,"ctrl":true,"alt":false,"shift":true}]');
  expect(changed).toHaveBeenCalled();
  expect(sent().at(-1)).toEqual([{ categoryId: "important", ...ctrlShift1 }]);
  expect(screen.queryByRole("dialog", { name: "Bookmark Shortcut" })).toBeNull();
  expect(capture().at(-1)).toBe(false);

  // Opening again shows what is kept; going away with the page stops capture too.
  await openFor(IMPORTANT);
  expect(combination()).toBe("Ctrl+Shift+1");
  view.unmount();
  expect(capture().at(-1)).toBe(false);
});

test("Clear and Save remove the shortcut; Cancel keeps it", async () => {
  saveShortcuts([{ categoryId: "important", ...ctrlShift1 }]);
  await host();
  await openFor(IMPORTANT);
  press({ vk: 65, ctrl: true, alt: false, shift: false, key: "A" });
  fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
  expect(readShortcuts()).toEqual([{ categoryId: "important", ...ctrlShift1 }]);
  await openFor(IMPORTANT);
  fireEvent.click(screen.getByRole("button", { name: "Clear" }));
  expect(combination()).toBe("No shortcut");
  fireEvent.click(screen.getByRole("button", { name: "Save" }));
  await act(flush);
  expect(readShortcuts()).toEqual([]);
});

test("a combination another category holds is named, and moved only when confirmed", async () => {
  writeCaseCategories([suspect]);
  saveShortcuts([{ categoryId: "important", ...ctrlShift1 }]);
  await host();
  await openFor(suspect);
  press({ ...ctrlShift1, key: "1" });
  screen.getByText('Ctrl+Shift+1 is the shortcut of "Important". Saving moves it here.');

  fireEvent.click(screen.getByRole("button", { name: "Save" }));
  await act(flush);
  const question = screen.getByRole("alertdialog", { name: "Move Shortcut?" });
  within(question).getByText('Ctrl+Shift+1 is the shortcut of "Important". Move it to "Suspect"?');
  fireEvent.click(within(question).getByRole("button", { name: "Cancel" }));
  await act(flush);
  expect(readShortcuts()).toEqual([{ categoryId: "important", ...ctrlShift1 }]);
  screen.getByRole("dialog", { name: "Bookmark Shortcut" });

  fireEvent.click(screen.getByRole("button", { name: "Save" }));
  await act(flush);
  fireEvent.click(screen.getByRole("button", { name: "Move" }));
  await act(flush);
  expect(readShortcuts()).toEqual([{ categoryId: "suspect", ...ctrlShift1 }]);
});

test("a shortcut files the item under the pointer; with none, or for a category no list has, nothing happens", async () => {
  writeSavedCategories([suspect]);
  await host();
  const action = vi.fn();
  act(() => shell.emit("bookmark-shortcut", "important"));
  const leave = pointerOver(action);
  act(() => shell.emit("bookmark-shortcut", "gone"));
  act(() => shell.emit("bookmark-shortcut", "suspect"));
  leave();
  act(() => shell.emit("bookmark-shortcut", "important"));
  expect(action.mock.calls).toEqual([["suspect"]]);
});
