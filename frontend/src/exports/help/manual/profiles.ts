// The manual's section "Profiles".
import { p, steps, list, tip, caution, table, topic, section } from "./blocks";

export const PROFILES = section(
  "profiles",
  "Profiles",
  "The accounts a return describes, and how their records are shown.",
  [
    p(
      "A profile is one account of one provider: a Google account, a Meta account, a Snapchat user. Its page shows the account's identity, contact facts, devices, IP activity and the provider's other records, each in a section of its own.",
    ),
  ],
  topic(
    "profile-open",
    "Opening and navigating a profile",
    "Getting from the case to one account's page.",
    ["profile", "open", "page", "navigate", "account"],
    ["profile-sections", "search-profiles"],
    p(
      "Profiles are opened from the case sidebar, where they are listed by provider: click one to open its page. A profile's page has its name, its identifier and its **First Seen** and **Last Seen** times at the top (where one is a link, click it to see what it was derived from), a time zone bar, and its sections below. Where Zarvo has a guide to the provider's data, **Data Guide** opens it.",
    ),
    p("The sidebar's date range narrows the sections to the records of those dates."),
    tip("Profile evidence can also be reviewed outside Zarvo: **Export › Export Profiles** writes a report that looks like the profile pages."),
  ),
  topic(
    "profile-reparse",
    "Parsing a profile again",
    "Reading a return again, for example after Zarvo learned a new format.",
    ["reparse", "parse again", "refresh", "update"],
    ["gs-load-return"],
    p("Parsing a return again replaces the records it gave with what the current version reads from it, and keeps your bookmarks and review marks with their profile."),
    steps(
      "Right-click the profile in the case sidebar and choose **Reparse…**.",
      "The window lists the returns the profile came from, and the other profiles rebuilt with it when a return holds several. A return that is no longer where the case has it is marked **Not found**: locate it to go on.",
      "Press **Reparse** (or **Reparse All**).",
    ),
    p("Each return is parsed from the beginning. Nothing in the case changes until every return has been parsed; when one fails, the case is left as it was."),
  ),
  topic(
    "profile-sections",
    "What the profile sections show",
    "The sections a profile can have, and where their records come from.",
    ["sections", "contact", "devices", "billing", "activity", "ip", "locations"],
    ["profile-tables", "export-profiles"],
    p("Each section appears only when the return holds records for it. The most common ones:"),
    table(
      ["Section", "What it shows"],
      [
        "**Contact**",
        'Names, usernames, e-mail addresses, phone numbers, addresses, birth and creation dates the provider gave. Values that only say nothing was found ("No responsive records", "N/A") are left out.',
      ],
      ["**Devices**", "Phones and computers with their identifiers (IMEI, serial number, Android ID, advertiser ID) and when they were seen."],
      ["**Billing**", "Payment cards and billing profiles, with the file and row they came from."],
      ["**Activity**", "Values the provider aggregated (searches, sign-ins, services used) with the dates of each."],
      ["**IP Activity**", "Every address the account was logged at, with its time, port, route and status."],
      ["**Locations**", "Location records with their rating and radius."],
    ),
    p("Provider-specific sections (Google Voice, X Activity, Lyft Activity, Flock Data, TextNow communications, Snapchat details, Emails) follow the same pattern."),
  ),
  topic(
    "profile-phone-records",
    "The Phone Records section",
    "Records from a phone extraction: calls, contacts, accounts and more.",
    ["phone records", "extraction", "call log", "contacts", "device"],
    ["comms-phone-extraction", "profile-tables"],
    p(
      "A phone extraction report yields many record tables (call logs, contacts, installed applications, accounts, web history). They are kept in the case's record stores and read page by page, so even a very large extraction opens quickly.",
    ),
    p(
      "On the profile page the **Phone Records** section lists what the extraction holds and shows each record group as a table of its own, counted in the date range, with its filters and **Export CSV**.",
    ),
    p("In a profile report each of these tables shows its newest 2,000 rows, with a note giving how many the full set holds."),
  ),
  topic(
    "profile-apple",
    "What Zarvo reads from an Apple return",
    "The parts of an Apple production that become records.",
    ["apple", "icloud", "account", "devices", "signons", "ams"],
    ["profile-sections", "tool-apple-download"],
    p(
      "From an Apple production Zarvo reads the account and its contact facts, the devices with their serial numbers and IMEIs, iCloud logs and sign-on activity, App Store download and update activity, billing and transactions, and the metadata of Notes, Drive, Photos and backups.",
    ),
    p(
      "Messages stored in iCloud are read into the case's message store. Media listed in the return is only as complete as the production: items the return only links to are marked as such.",
    ),
  ),
  topic(
    "profile-google",
    "What Zarvo reads from a Google return",
    "The parts of a Google production that become records.",
    ["google", "gmail", "mbox", "location history", "subscriber", "voice"],
    ["comms-emails", "locations", "profile-sections"],
    p(
      "From a Google production Zarvo reads the subscriber information (names, e-mail addresses, phone numbers, creation date), the change and IP logs, devices, Google Voice lines, activity aggregates, e-mails from mailbox files, and location history records.",
    ),
    p("E-mail is kept in the case's e-mail store; its addresses, domains and public IP addresses feed the **Email Smart Analysis**."),
  ),
  topic(
    "profile-time",
    "Dates and time zones",
    "How Zarvo reads providers' times and shows them in a zone you choose.",
    ["time", "zone", "utc", "eastern", "daylight", "timestamp", "raw"],
    ["profile-tables", "export-formats"],
    p(
      "Providers write times in many forms and zones. Zarvo reads each into an instant and shows it in the zone you choose, with that zone's short name for the date in question (EST or EDT), so tables that cross a daylight saving change stay right.",
    ),
    list(
      "A time that names its zone or offset is read exactly.",
      "Some providers write Pacific times without saying so; Zarvo applies Pacific time with the daylight saving of that date.",
      "A time written without any zone is shown with a note that the return did not state it, rather than guessed silently.",
    ),
    p(
      "In an HTML profile report, **Time Display** switches between **Normalized** (the zone chosen in the report) and **Raw Source** (exactly what the return wrote). A time the report read without a zone is treated as UTC, and the raw text is always one hover away.",
    ),
    caution("A bare date (no clock time) names a calendar day, not an instant. The report does not move it into another zone."),
  ),
  topic(
    "profile-tables",
    "Working with record tables",
    "Sorting, paging, filtering and exporting the rows of a section.",
    ["table", "sort", "filter", "page", "more", "csv", "columns"],
    ["profile-time", "export-formats"],
    p(
      "Record tables show their rows a page at a time, ten unless you choose more under **Rows**, so a large table opens as quickly as a small one. Their headers sort, their search box and filters narrow the rows to words, a date range or a value, and **Export CSV** writes the rows the filters leave to a CSV file.",
    ),
    p(
      "In an HTML profile report each table shows its first rows (ten for most tables) and a **More (N)** button; **Less** folds it again. **Sort by Date** flips between oldest first (**^**) and newest first (**v**); rows without a time count as the earliest.",
    ),
  ),
);
