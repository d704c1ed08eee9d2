// The manual's section "Searching the Case".
import { p, steps, topic, section } from "./blocks";

export const SEARCHING = section(
  "searching",
  "Searching the Case",
  "Finding profiles and content across every return of the case.",
  undefined,
  topic(
    "search-profiles",
    "Finding profiles",
    "Looking a profile up by name, identifier, e-mail or phone number.",
    ["find", "profile", "search", "identifier", "name", "email", "phone"],
    ["profile-open", "dash-connections"],
    p(
      "Type into **Search** at the top of the case sidebar: the list narrows as you type to the profiles the text matches. The search looks through every profile's names, usernames, identifiers, e-mail addresses and phone numbers, and matches parts of words, so a fragment of an address is enough. A ten-digit phone number matches whatever punctuation it was written with.",
    ),
    p("Profiles whose messages hold the text are listed too, once the message search has caught up. **X** clears the search."),
  ),
  topic(
    "search-content",
    "Searching all content",
    "One search across the messages, e-mails and IP logs of the case.",
    ["content search", "case-wide", "messages", "emails", "ip logs", "search all"],
    ["search-review", "comms-search"],
    p("The content search runs through every message, e-mail and IP-log store of the case and lists each hit with the text around it and the profile it belongs to."),
    steps(
      "Type a word or number of at least two characters into the sidebar's **Search** and press Enter, or press **Search all content for “…”** under it.",
      "The results open in the work area and fill in as the stores are read; a **Content search** card in the sidebar brings them back later. **Whole word** matches whole words only.",
      "**Open** beside a hit shows the record, or the messages around it; **Open in profile** opens it on its profile.",
    ),
    p("A store that could not be read is named, and its records were not searched. Right-click the sidebar card for **Delete Search Results**."),
  ),
  topic(
    "search-review",
    "Marking results for review",
    "Keeping track of which search hits were looked at.",
    ["review", "mark", "results", "reviewed", "hits"],
    ["search-content", "bm-apply"],
    p(
      "Each result of a content search can be marked as reviewed, so that a long list can be worked through over several sittings. The marks belong to the case and are saved with it.",
    ),
    p(
      "Press **Mark for review** on a hit; it then reads **Marked for review**, and pressing it again takes the mark away. The sidebar's **Marked for review** card counts the items and profiles marked and opens the list of them; **Back to Results** returns to the search. Right-click the card for **Delete Review List**.",
    ),
  ),
);
