// The manual's section "Cases and Saving".
import { p, steps, list, topic, section } from "./blocks";

export const PROJECTS = section(
  "projects",
  "Cases and Saving",
  "Saving, opening, merging and recovering cases.",
  [
    p(
      "A saved case is a folder of its own under the saved-cases location: the case file, the case's settings, and copies of its record stores. The Dashboard's **Cases** panel lists the saved cases.",
    ),
  ],
  topic(
    "projects-save",
    "Saving a case",
    "What a saved case holds, and where it goes.",
    ["save", "save case", "project", "location", "folder"],
    ["projects-open", "settings-options"],
    p(
      "A saved case holds the case model, every setting that belongs to the case (bookmarks, review marks, map drawings) and its own copies of the record stores, so the saved folder is complete without the original returns.",
    ),
    steps(
      "Press **Save Case** on the Dashboard. The first time, Zarvo asks for the case's name; press **Save**.",
      "From then on what you do is saved into the case as you work. The button reads **Progress Saved** while nothing has changed since the last save, and **Save Case** again once something has.",
    ),
    p(
      "Until it is named, parsed work is kept as the **Unsaved Workspace**, and Zarvo offers once to save it as a case. A save that fails says why, and the case stays open as it was.",
    ),
    p("The folder saved cases go to is shown under **Settings › Storage**, where **Update** picks another one."),
  ),
  topic(
    "projects-open",
    "Opening, renaming and removing cases",
    "Working with the list of saved cases.",
    ["open", "rename", "delete", "remove", "saved cases", "list"],
    ["projects-save", "projects-merge"],
    p(
      "The Dashboard's **Cases** panel lists the saved cases from the saved-cases location, with the case number, when each was saved, its profiles, providers and size; the open one is marked **Open**. **Sort by** orders the list.",
    ),
    list(
      "**Open** brings a saved case back into the workspace as it was left. When the open work has unsaved changes, Zarvo asks first whether to save it.",
      "**Rename** gives the case another name; **Show in Folder** shows its folder in the file manager.",
      "**Remove** asks first, names the case, and uses a button named after the action.",
    ),
  ),
  topic(
    "projects-merge",
    "Merging cases",
    "Combining two saved cases into one.",
    ["merge", "combine", "join", "cases", "duplicates"],
    ["projects-open", "dash-connections"],
    p(
      "Merging joins the providers and profiles of two or more cases into a new case. Profiles that are the same account (the same provider and identity) become one, and their record stores are merged on disk so that no record is counted twice.",
    ),
    steps("In the Dashboard's **Cases** panel, tick two or more cases.", "Press **Merge N Cases**, name the new case and press **Merge**."),
    p("The cases merged from stay as they were. The merged case's **Merge Details** list the cases it was made from."),
  ),
  topic(
    "projects-add-remove",
    "Adding and removing returns",
    "Growing a case with more returns, or taking one out.",
    ["add", "remove", "returns", "files", "clear files"],
    ["gs-load-return", "projects-moved"],
    p(
      "A case can hold several returns from several providers. Adding one (drop it on the window, or use **Open Folder** or **Open File**) parses it and joins its profiles to the case.",
    ),
    p(
      "To take a profile out, right-click it in the case sidebar and choose **Remove Profile**. Zarvo asks first; the returns only that profile came from leave the case with it, and the source files are never touched.",
    ),
    p("The Dashboard's **Clear Files** button closes the case and empties the workspace. When the work has unsaved changes, Zarvo asks first whether to save it."),
  ),
  topic(
    "projects-recovery",
    "Autosave and recovering work",
    "What happens to work when Zarvo closes or stops unexpectedly.",
    ["autosave", "recover", "crash", "close", "unsaved", "checkpoint"],
    ["projects-save", "settings-support-log"],
    p(
      "While a case with profiles is open, closing the window asks first, so that work is not lost by accident. A parse cut short (the program closed, or the computer stopped) leaves its finished returns behind: parsing the same, unchanged source again resumes from them instead of starting over.",
    ),
    p(
      "When Zarvo starts again, it brings back the workspace as it was left, the **Unsaved Workspace** included. A parse that was cut short is offered with **Resume the Interrupted Parse?**: **Resume** goes on from the work already done, **Not Now** puts it off, and **Discard** drops it.",
    ),
    p("If the screen itself fails to draw, Zarvo shows what went wrong and writes it to the error log rather than leaving an empty window."),
  ),
  topic(
    "projects-moved",
    "When evidence has moved",
    "What Zarvo does when a return's files are no longer where they were.",
    ["moved", "missing", "relocate", "drive", "path", "source"],
    ["projects-add-remove", "media-links"],
    p(
      "A case remembers where each return came from. When the files have moved (another drive letter, a copied evidence folder), Zarvo records where they went so that media and source files can still be opened from the new place.",
    ),
    p(
      "When a case opens, or a screen cannot read one of its files, Zarvo checks where each return should be. Missing ones are listed under **Some Returns Have Moved**: press **Locate…** and choose the folder they are in now, or a folder above it, and Zarvo finds them there, even under a folder renamed since the parse. **Go On Without Them** leaves them missing.",
    ),
    p("Record stores that a saved case copied travel with the case, so a moved return never costs the parsed records themselves."),
  ),
);
