import { caseStore } from "../storage/caseStore";
import { writeCaseCategories } from "./categories";
import { combinationText, keyName, readShortcuts, saveShortcuts, SHORTCUTS_CHANGED, shortcutsForCase } from "./shortcuts";

const KEY = "zarvodesk.bookmark-shortcuts.v1";
const important = { categoryId: "important", vk: 49, ctrl: true, alt: false, shift: true };

beforeEach(() => {
  localStorage.clear();
  caseStore.clear();
});

test("the stored list keeps only whole shortcuts, one per category, in the form the program reads", () => {
  localStorage.setItem(
    KEY,
    JSON.stringify([
      important,
      { ...important, vk: 50 },
      { categoryId: "a", vk: -1, ctrl: false, alt: false, shift: false },
      { categoryId: "b", vk: 65, ctrl: "yes", alt: false, shift: false },
      { categoryId: "c", vk: 65, ctrl: false, alt: false },
      { categoryId: "d", vk: 1.5, ctrl: false, alt: false, shift: false },
      null,
    ]),
  );
  expect(readShortcuts()).toEqual([important]);
  localStorage.setItem(KEY, "{");
  expect(readShortcuts()).toEqual([]);

  const changed = vi.fn();
  window.addEventListener(SHORTCUTS_CHANGED, changed);
  saveShortcuts([{ ...important, key: "1" } as typeof important]);
  expect(localStorage.getItem(KEY)).toBe('[{"categoryId":"important","vk":49,"ctrl":true,"alt":false,"shift":true}]');
  expect(changed).toHaveBeenCalledTimes(1);
  caseStore.clear();
  expect(readShortcuts()).toEqual([important]);
});

test("the program gets no shortcut of a category the open case lacks", () => {
  const suspect = { categoryId: "suspect", vk: 50, ctrl: true, alt: false, shift: false };
  saveShortcuts([important, suspect]);
  expect(shortcutsForCase()).toEqual([important]);
  writeCaseCategories([{ id: "suspect", label: "Suspect", color: "#dc2626" }]);
  expect(shortcutsForCase()).toEqual([important, suspect]);
});

test.each<[number, string]>([
  [49, "1"],
  [0x4b, "K"],
  [0x61, "Num 1"],
  [0x7b, "F12"],
  [0x1b, "Esc"],
  [0x21, "Page Up"],
  [0xbc, ","],
  [0xdc, "\\"],
  [0xff, "Key 255"],
])("key %i is named %j", (vk, name) => {
  expect(keyName(vk)).toBe(name);
});

test("a combination shows its modifiers first", () => {
  expect(combinationText({ vk: 49, ctrl: true, alt: true, shift: true })).toBe("Ctrl+Alt+Shift+1");
  expect(combinationText({ vk: 0x70, ctrl: false, alt: false, shift: false })).toBe("F1");
  expect(combinationText({ vk: 0x21, ctrl: false, alt: false, shift: true }, "Num 9")).toBe("Shift+Num 9");
});
