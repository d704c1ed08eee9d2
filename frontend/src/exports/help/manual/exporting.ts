// The manual's section "Exporting Evidence".
import { p, h, steps, list, caution, table, topic, section } from "./blocks";

export const EXPORTING = section(
  "exporting",
  "Exporting Evidence",
  "Exhibits, profile reports, IP spreadsheets and hash values.",
  [p("Every export starts in the **Export** window. Files are written only where you choose, and a failure says what went wrong without leaving a partial file behind.")],
  topic(
    "export-overview",
    "The Export window",
    "Choosing what to export.",
    ["export", "window", "destinations", "exhibit", "report"],
    ["export-bookmarked", "export-profiles", "export-ips", "export-media-hashes"],
    p("Press **Export** on the Dashboard (or in the top bar of another view). The window lists its destinations:"),
    table(
      ["Destination", "Writes"],
      ["**Export Selected**", "An exhibit of the items selected on screen (listed only while something is selected)."],
      ["**Export Bookmarked Evidence**", "Exhibits of the messages, media and e-mail you bookmarked."],
      ["**Export Profiles**", "Account evidence without message content or media: HTML, PDF or Word."],
      ["**Export IPs**", "Every logged address with its network operator, as a spreadsheet."],
      ["**Media Hash Values**", "MD5, SHA-1 and SHA-256 of every image and video."],
    ),
    p("Opened from a profile's page, the window ticks that profile only. **Back** returns to the list; **Cancel** or Escape closes the window."),
    p(
      "While an export runs a card shows its progress; long back-end exports can be cancelled there. The card ends with **Export Complete** and the path, or **Export Failed** and the reason.",
    ),
  ),
  topic(
    "export-bookmarked",
    "Exporting bookmarked evidence",
    "Exhibits of what you bookmarked, in one file or one per category.",
    ["bookmarked", "exhibit", "categories", "batch", "html", "pdf"],
    ["export-formats", "bm-apply"],
    steps(
      "Press **Export › Export Bookmarked Evidence**. Only categories you actually used are listed.",
      "Tick categories per profile and section. Opened on a profile's page, that profile's bookmarks are ticked already.",
      "Choose **One export** (everything together) or **One export per category, for each account**, and whether to **Split by type**. The line beside the buttons says how many files will be written, or what is still to be ticked.",
      "Choose the format, theme and header, then press the export button and choose where to save (a folder for several files). The format and theme are kept for the next export.",
    ),
    p(
      "A name saved without the format's extension gets it (exhibit becomes exhibit.pdf). Files of a batch whose names would clash get -2, -3 and so on. Items the stores no longer hold are left out, and the completion notice counts originals that were unavailable.",
    ),
  ),
  topic(
    "export-selected",
    "Exporting selected messages",
    "An exhibit of exactly what is selected.",
    ["selected", "selection", "exhibit", "messages"],
    ["export-bookmarked", "export-formats"],
    p(
      "**Export Selected** appears while items are selected on a screen, and writes an exhibit of exactly those items. A selection is not saved with the case: close the screen and it is gone.",
    ),
    p('**Hide "To" on each message** leaves out the recipients under every message, useful for large group chats.'),
  ),
  topic(
    "export-profiles",
    "Exporting profiles",
    "A report of account evidence, without message content or media.",
    ["profiles", "report", "html", "pdf", "word", "account evidence"],
    ["export-formats", "gs-case-details", "profile-time"],
    steps(
      "Press **Export › Export Profiles**.",
      "Tick the profiles to report.",
      "Choose **HTML — interactive**, **PDF** or **Word**, and for HTML the theme.",
      "Press **Export N Profiles** and choose where to save.",
    ),
    p("One profile is saved as **name (id).html** (or .pdf, .docx). Several are one HTML file named after the case, or a ZIP of one PDF or Word report per profile."),
    h("The HTML report"),
    list(
      "A sidebar with the case card and a navigator of every profile, grouped by provider, with an index of each profile's sections.",
      "One card per profile with its chips (devices, IP activity and so on) and its sections.",
      "**Dark** / **Light**, **Time Display** (**Normalized** in a chosen zone, or **Raw Source**), sorting, **More** / **Less** and CSV downloads, all working from the file with no network.",
      "Addresses from the return become links only when they are web addresses, and following one asks first. Anything else (for example a script address) is shown as text.",
    ),
    p("PDF and Word reports are written by the back end and are always light, with times in the case zone."),
    caution("The report leaves message content and media out on purpose. Use exhibits for them."),
  ),
  topic(
    "export-ips",
    "Exporting IP addresses",
    "Every logged address of the chosen profiles in one spreadsheet.",
    ["ip", "export", "csv", "spreadsheet", "operator", "isp"],
    ["ip-activity", "ip-attribution"],
    steps("Press **Export › Export IPs**.", "Tick the profiles.", "Press **Export IPs** and choose where to save **zarvodesk-ip-export.csv**."),
    p(
      "Each row is one distinct sighting: the time in the case zone and in UTC, the address with its port, its network operator, the return, the record detail and the profile. E-mail header addresses and a WhatsApp last IP are included.",
    ),
  ),
  topic(
    "export-formats",
    "Export formats and what they contain",
    "HTML, PDF, Word, Excel and CSV side by side.",
    ["formats", "html", "pdf", "word", "excel", "csv", "theme"],
    ["export-profiles", "export-bookmarked"],
    table(
      ["Format", "Best for", "Notes"],
      [
        "HTML",
        "Review on any computer",
        "One self-contained file: styles, scripts and media inside. Switches theme and time zone after export, and prints light; asks before following a web link.",
      ],
      [
        "PDF",
        "Court and printing",
        "Fixed pages written by the back end, always light. Each item says where it was read: its file in the return, the archive it is a member of, its section and page.",
      ],
      ["Word", "Editing into a report", "Written by the back end, laid out like the PDF."],
      [
        "Excel",
        "Sorting and counting exhibits",
        "One row per message. Times are date cells, in the case zone and in UTC (one column when the case zone is UTC), so they sort and filter as times.",
      ],
      ["CSV", "Other tools", "Every cell quoted; values written as they are, never altered."],
    ),
    caution(
      "Spreadsheet programs may treat a cell that starts with = as a formula. Zarvo writes values exactly as the evidence holds them; open CSV files from unknown sources with care.",
    ),
  ),
  topic(
    "export-other",
    "Other exports",
    "Pictures, workbooks and reports made from other screens.",
    ["other", "picture", "png", "workbook", "peer review", "csv"],
    ["export-formats", "cell-export"],
    p("Some screens export on their own, outside the Export window, and each says where it saved:"),
    list(
      "**Screenshot** in a map window saves the map as a PNG picture.",
      "**Export CSV** under a record table, and in Smart Analysis, writes the rows it lists to a CSV file; the location tables' **Export** and a ride's **Export GPS** do the same.",
      "**Copy ▾** in the network diagram copies it as a picture or a written summary.",
    ),
  ),
);
