// The manual's section "Settings and Maintenance".
import { p, steps, list, caution, table, topic, section } from "./blocks";

export const SETTINGS = section(
  "settings",
  "Settings and Maintenance",
  "Settings, online access, disk space and support logs.",
  undefined,
  topic(
    "settings-options",
    "Settings",
    "The pages of the Settings window.",
    ["settings", "text size", "date order", "display", "storage", "bookmarks"],
    ["settings-links", "settings-disk", "bm-categories"],
    p("Press **Settings** at the foot of the dock. The window has five pages:"),
    table(
      ["Page", "What it holds"],
      ["**Bookmarks**", "The case's and the saved bookmark categories, with their colours and shortcuts."],
      ["**Display**", "**Text Size** and **Date Order** (the order dated tables and views open in)."],
      ["**Online Access**", "What Zarvo may load from the internet."],
      ["**Storage**", "Disk space, the saved-cases location and **Message Media Only**."],
      ["**Troubleshooting**", "The support log."],
    ),
    p("Settings are kept on this computer and apply to every case."),
  ),
  topic(
    "settings-links",
    "Links to websites",
    "What Zarvo may fetch, and what it asks before opening a link.",
    ["links", "online", "remote content", "internet", "urls", "privacy"],
    ["map-access", "email-reader", "tool-instagram"],
    p("Zarvo fetches nothing from the internet unless you allow it. Under **Settings › Online Access**:"),
    list("**Media / Remote Content Access**: linked media and e-mail pictures.", "**Map Access**: map imagery.", "**Instagram Lookup**: public account lookups."),
    p(
      "Before a link from evidence opens, Zarvo shows the whole address and asks; exported HTML files ask the same question. Only web addresses (http and https) are ever offered as links.",
    ),
  ),
  topic(
    "settings-disk",
    "Reclaiming disk space",
    "Clearing previews, caches and working files.",
    ["disk", "space", "reclaim", "cache", "previews", "working files"],
    ["settings-options"],
    p(
      "**Settings › Storage › Disk Space** shows how much Zarvo's working files use. **Reclaim** lists them in three groups with their sizes, and frees the ones you tick, asking first:",
    ),
    table(
      ["Group", "What it holds"],
      ["**Parsed records**", "The databases a parse builds until a case is saved. Saving moves them into the case, so a saved case leaves nothing here."],
      ["**Temporary files**", "The extracted media cache, interrupted parse checkpoints and scratch files. Zarvo makes them again when it needs them."],
      ["**Zarvo updates**", "Installation files left behind by updates."],
    ),
    caution("Freeing **Parsed records** while a case that is not saved uses them loses its records. Saved cases are never affected."),
    p("Where measuring is not available in this version, the page says so and frees nothing."),
  ),
  topic(
    "settings-support-log",
    "Sending a support log",
    "Gathering Zarvo's logs to report a problem.",
    ["support log", "logs", "problem", "bug", "troubleshooting"],
    ["settings-options", "projects-recovery"],
    p(
      "A support log is a ZIP of Zarvo's recent logs, its version and a check of the open case, with names and paths hidden if you choose. It never holds the evidence itself, and Zarvo sends nothing: you send the file yourself.",
    ),
    steps(
      "Open **Settings › Troubleshooting** and press **Save Log**.",
      "Say under **What happened?** what you were doing and what went wrong.",
      "Tick **Hide file and folder names** to replace folder, file, case and account names with placeholders (support may then not be able to tell which file a problem is in).",
      "Press **Save...** and choose where the ZIP goes. **Open Folder** shows it.",
    ),
    caution("Without hidden names the file can contain case, account and file names. Send it only by a route your agency allows for case material."),
    p("Zarvo's logs are kept in the **logs** folder of its data folder."),
  ),
);
