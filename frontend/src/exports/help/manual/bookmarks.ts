// The manual's section "Bookmarks".
import { p, steps, list, tip, topic, section } from "./blocks";

export const BOOKMARKS = section(
  "bookmarks",
  "Bookmarks",
  "Marking evidence into categories, and exporting what you marked.",
  undefined,
  topic(
    "bm-apply",
    "Bookmarking evidence",
    "Marking a message, e-mail or picture into a category.",
    ["bookmark", "mark", "tag", "category", "evidence"],
    ["bm-categories", "bm-shortcuts", "export-bookmarked"],
    p(
      "A bookmark puts one item (a message, an e-mail or a picture) into a category of the case. An item can be filed in several categories; each shows on the item with its colour.",
    ),
    list(
      "In the communications reader, press **Bookmark** on a message and choose the category. **Remove Bookmark** takes it out again.",
      "In the e-mail reader and beside a picture chosen in the media gallery, choose the category under **Bookmark category** and press **Bookmark**. Click a category shown on the item to take it out of that one.",
    ),
    p("The quickest way for messages is a shortcut key: point at the message and press the category's key combination."),
  ),
  topic(
    "bm-categories",
    "Bookmark categories",
    "Creating, renaming, colouring and removing categories.",
    ["categories", "colors", "rename", "delete", "important", "saved"],
    ["bm-apply", "bm-shortcuts", "settings-options"],
    steps(
      "Open **Settings › Bookmarks**.",
      "Type a name under **New category**, choose a colour and press **Add Category**.",
      "Press **Edit** beside a category to rename it or change its colour (then **Save**), or **Delete** to remove it. Deleting asks first.",
    ),
    p(
      "The page has two lists. The categories of the open case are what bookmarks of this case file into. The saved categories are kept on this computer: every new case offers them, and closing a case never removes them.",
    ),
    tip("Every case starts with **Important**, which can be renamed and recoloured but not deleted."),
  ),
  topic(
    "bm-bookmarked-only",
    "Reviewing only bookmarked evidence",
    "Showing only what was bookmarked, across sections.",
    ["bookmarked only", "filter", "review", "marked"],
    ["bm-apply", "export-bookmarked"],
    p(
      "**Bookmarked Artifacts** in the case sidebar, with the number of bookmarked items beside it, narrows the communications and e-mail readers to the items you bookmarked, and the sidebar to the profiles that hold them, so that a review picks up where it stopped. It is off while nothing is bookmarked.",
    ),
    p("While it is on, the top bar says so; click it there or in the sidebar to show everything again."),
  ),
  topic(
    "bm-shortcuts",
    "Bookmark keyboard shortcuts",
    "Giving a category a key combination.",
    ["shortcut", "keyboard", "keys", "combination", "hotkey"],
    ["bm-categories", "bm-apply"],
    steps(
      "Open **Settings › Bookmarks** and press the shortcut button beside a category (it reads **No shortcut** until one is set).",
      "Press the key combination to use, for example Ctrl+1. The window shows it as you press it.",
      "Press **Save**. **Clear** takes the shortcut away; **Cancel** leaves it as it was.",
    ),
    p("A combination can belong to only one category. If the one you press is taken, the window names the category that holds it, and saving moves it here."),
    p("Shortcuts work only while Zarvo's window is the active one; they never reach other programs."),
  ),
);
