// The manual's section "Dashboard".
import { p, caution, table, topic, section } from "./blocks";

export const DASHBOARD = section(
  "dashboard",
  "Dashboard",
  "The case overview that opens first.",
  undefined,
  topic(
    "dash-panels",
    "Dashboard panels",
    "The actions, the import area, the tools and the panels of the Dashboard.",
    ["dashboard", "panels", "overview", "counts", "export", "import"],
    ["gs-workspace", "export-overview"],
    p("The top of the Dashboard holds the case's actions:"),
    table(
      ["Button", "What it does"],
      ["**Light** / **Dark**", "Switches the appearance of the whole program."],
      ["**Save Case**", "Saves the case; it reads **Progress Saved** while nothing has changed since the last save."],
      ["**Export**", "Opens the Export window. It is enabled once the case holds profiles."],
      ["**Clear Files**", "Closes the case and empties the workspace, asking first when there is unsaved work."],
      ["**Edit Case Details**", "Opens the case details."],
    ),
    p(
      "Below them are the **Cases** panel of saved cases, the **Import** area for returns, and the **Tools** cards (the map, cellular analysis, tower dumps, the cell site database, the IMEI checker and the provider tools). Once the case holds profiles, panels follow:",
    ),
    table(
      ["Panel", "What it shows"],
      ["**Parse Job Summary**", "Total profiles, messages, file size and processing time, and the profiles by provider."],
      ["**Evidence Summary**", "How many names, devices, IP addresses, billing profiles, phone numbers, push tokens, e-mail addresses, messages and calls the case holds."],
      ["**Parser Warnings**", "What the parsers could not read; **Clear Warnings** empties the list."],
      ["**Shared Evidence Connections**", "The identifiers two or more profiles share."],
    ),
  ),
  topic(
    "dash-connections",
    "Shared evidence connections",
    "Identifiers that two or more profiles of the case have in common.",
    ["connections", "shared", "identifiers", "email", "phone", "device", "link"],
    ["dash-network", "search-profiles"],
    p(
      "When two profiles of a case carry the same identifier (an e-mail address, a phone number, a device id, an IP address used by both), Zarvo lists the identifier as a connection between them. Identifiers are compared in a normalised form: case and spacing of e-mail addresses, and the punctuation of phone numbers, do not matter.",
    ),
    caution("A shared identifier is a lead, not proof that one person holds both accounts: family members share devices and networks, and providers recycle phone numbers."),
    p(
      "The Dashboard's **Shared Evidence Connections** panel lists each shared identifier with what it matched on and the accounts that hold it. Search the identifiers or profiles, or filter by what was matched on and by account; the panel says how many of the connections it shows.",
    ),
  ),
  topic(
    "dash-network",
    "The network diagram",
    "Profiles and their shared identifiers drawn as a network.",
    ["network", "diagram", "graph", "connections", "picture", "copy"],
    ["dash-connections"],
    p(
      "The network diagram draws each profile as a node and each shared identifier as a line between the profiles that hold it. In the **Shared Evidence Connections** panel, **Visualize** beside a row draws that identifier, and **Visualize Network** draws every connection listed (up to 75: filter the list when it holds more).",
    ),
    p(
      "Drag to move the drawing, scroll to zoom, and click a node for its details; right-click for **Reset view**. **Copy ▾** copies the diagram as a picture or a written summary for a report, and **Fullscreen** enlarges the window.",
    ),
  ),
);
