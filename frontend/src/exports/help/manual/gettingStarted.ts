// The manual's section "Getting Started".
import { p, steps, tip, topic, section } from "./blocks";

export const GETTING_STARTED = section(
  "getting-started",
  "Getting Started",
  "What you see when Zarvo opens, and the case details every export carries.",
  [
    p(
      "Zarvo keeps one case open at a time. Everything it reads from a return stays on this computer: the parsed records live in the case's own stores in Zarvo's data folder, and nothing is sent anywhere unless you allow it under **Settings › Online Access**.",
    ),
  ],
  topic(
    "gs-workspace",
    "The workspace at a glance",
    "The dock on the left, the work area on the right, and the dialogs that open over them.",
    ["workspace", "dock", "dashboard", "theme", "layout", "sidebar"],
    ["gs-case-details", "settings-options", "dash-panels"],
    p(
      "The window has two parts. The **dock** on the left holds the program's name and, at its foot, **Settings**, **Help** and **About**. The **work area** on the right shows the current view, which is the **Dashboard** when a case opens.",
    ),
    steps(
      "Press the handle between the dock and the work area to fold the dock away; press it again to bring it back. Zarvo remembers the choice.",
      "Use the **Light** / **Dark** switch on the Dashboard to change the appearance. Views other than the Dashboard show a top bar with the same switch and an **Export** button.",
      "Open **Settings** for text size, online access and storage; open **Help** for this manual and **About** for the version.",
    ),
    p("Only one copy of Zarvo runs at a time. Starting it again while it is open leaves the open window as it is and says so."),
    p(
      "The dock also lists the case: its profiles by provider, the **Tower Dump & Area Search** cards of the tower dumps read into it, and the saved maps. A tower-dump card gives the carriers, the first and last time the dump covers in the case's time zone, and how many files, records and locations it holds; click it to open the **Tower Dump & Area Search** window, or right-click it to delete the tower dump from the case.",
    ),
  ),
  topic(
    "gs-load-return",
    "Loading a return",
    "How returns reach a case, and what this version can and cannot open.",
    ["return", "import", "open", "drag", "drop", "folder", "zip", "parse"],
    ["projects-add-remove", "gs-workspace", "profile-reparse"],
    p(
      "A return is what a provider delivers in answer to legal process: a ZIP, a folder of files, a workbook or a PDF. Zarvo's back end reads each return into per-case record stores (messages, e-mails, media, IP logs and other records) and the front end builds the case's providers and profiles from them.",
    ),
    p(
      "The Dashboard's **Import** area is where returns are dropped or chosen with **Open Folder** and **Open File**. Files and folders dropped anywhere on the window are parsed the same way, and each result joins the open case.",
    ),
    p("One parse runs at a time; a strip shows how far it has come. A return with protected files asks for its password in the window."),
  ),
  topic(
    "gs-case-details",
    "Case details",
    "The case number, name, agency and investigator that headers and reports show.",
    ["case number", "case name", "agency", "investigator", "title", "notes", "details"],
    ["export-profiles", "gs-workspace"],
    steps(
      "On the Dashboard, press **Edit Case Details**.",
      "Fill in **Case Number**, **Case Name**, **Agency**, **Your Title** and the investigator's name, and any **Notes**.",
      "Press **Save**. A case name that cannot be used as a saved case's name is refused with the reason, and nothing else changes.",
    ),
    p("**Your Title** offers Case Agent, Investigator and Analyst, or a title you type. The title you choose is also kept on this computer and offered for the next case."),
    p("Profile reports show these details on their case card, and report file names use the case number (else the case name)."),
    tip("Fill the case details in before exporting: a report written without them shows a dash in each empty row of its case card."),
  ),
);
