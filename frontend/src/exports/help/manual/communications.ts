// The manual's section "Messages and Communications".
import { p, steps, caution, table, topic, section } from "./blocks";

export const COMMUNICATIONS = section(
  "communications",
  "Messages and Communications",
  "Messages, calls and e-mails, and how they are filtered, searched and read.",
  [p("Messages are kept in the case's message stores and read page by page. Their content never appears in a profile report: message evidence leaves Zarvo as an exhibit.")],
  topic(
    "comms-open",
    "Opening communications",
    "Where a profile's messages are read.",
    ["messages", "conversations", "threads", "open", "communications"],
    ["comms-filter", "export-selected"],
    p(
      "A profile that holds messages has a **Communications** section (**Messages** when it holds nothing else) giving the number of messages. Choose it in the profile's list of sections in the case sidebar, or one of the apps listed under it, and the communications reader takes the place of the profile page.",
    ),
    p(
      "The reader lists the messages page by page, each with its author, time, app and thread, its text, shared posts, links and attachments. **Newest first** turns the order round; **Go to Message** and **Go to Time** jump to a message id or a time.",
    ),
  ),
  topic(
    "comms-filter",
    "Filtering messages",
    "Narrowing messages to a thread, a person, a date range or a kind.",
    ["filter", "thread", "author", "date range", "kind", "direction"],
    ["comms-search", "comms-open"],
    p(
      "**Show Filters** in the reader opens the filters: **App**, **Thread**, **Author**, **From** and **To** dates, **Direction** (incoming or outgoing), the return's **Categories**, and **Hide content missing**. Counts beside each value say how many messages it holds, so a filter that would empty the list can be seen before it is chosen.",
    ),
    p("The filters in use are listed above the messages; **Clear Filters** takes them all away."),
  ),
  topic(
    "comms-search",
    "Searching message text",
    "Finding messages that contain words or numbers.",
    ["search", "text", "words", "find", "phone number", "keyword"],
    ["search-content", "comms-context"],
    p(
      "Type into **Search messages** in the reader and press **Search**. The search finds the messages that contain the text as typed, ignoring letter case. An asterisk (*) stands for any run of characters and a question mark (?) for one character.",
    ),
    p("Under **Search in** (among the filters) choose what is searched: **Messages**, **Shared posts**, **Likes** and **Activity**. Zarvo remembers the choice."),
  ),
  topic(
    "comms-context",
    "Seeing a message in its conversation",
    "Jumping from a found message to the messages around it.",
    ["context", "conversation", "around", "jump", "thread"],
    ["comms-search", "search-content"],
    p(
      "**Context** on a message in the reader opens **Message context**: the messages just before and after it in its thread, in the conversation's order, with the message itself marked. **Show in List** closes the window and brings the message into view in the reader.",
    ),
    p("A content search hit and a media item's **Open in thread** open the reader at the message in the same way."),
  ),
  topic(
    "comms-calls-media",
    "Calls and attachments",
    "Call records and the media sent with messages.",
    ["calls", "attachments", "media", "voice", "duration"],
    ["media-viewer", "media-links"],
    p("Calls, likes, reactions and other entries that are not what people wrote appear among the messages as entries of their own, with their author and time."),
    p(
      "A message's attachments are listed under it by name. An attachment whose file the return holds (or links to) can be clicked to open it with this computer's viewer or player; the rest are named only. Pictures and videos are shown in the profile's media gallery.",
    ),
  ),
  topic(
    "comms-phone-extraction",
    "Messages from a phone extraction",
    "Messages read from a mobile device extraction report.",
    ["phone extraction", "report", "xml", "chats", "sms", "device"],
    ["profile-phone-records"],
    p(
      "A phone extraction report's chats and text messages are read into the case's message store like a provider's, with the application each came from. Deleted messages the extraction recovered are marked as deleted.",
    ),
    caution("The extraction tool decided what it could recover. A conversation that looks complete may still lack messages the tool could not read."),
  ),
  topic(
    "comms-emails",
    "Emails and Email Smart Analysis",
    "The e-mail evidence of a profile and what the analysis draws from it.",
    ["email", "smart analysis", "domains", "senders", "lead categories", "ip"],
    ["email-reader", "export-profiles", "ip-attribution"],
    p(
      "E-mail evidence (the messages and header records of a return) is kept in the case's e-mail store. The **Emails** section lists each record's date, sender, recipients, subject, public IP addresses and source.",
    ),
    p(
      "**Email Smart Analysis** counts the records, the unique senders, recipients and public IP addresses, lists the ten most frequent domains, and names the **lead categories** whose well-known senders occur:",
    ),
    table(
      ["Lead category", "Examples of senders"],
      ["Ride Share", "uber.com, lyft.com"],
      ["Food Delivery / Grocery", "doordash.com, instacart.com"],
      ["Travel / Airlines", "delta.com, expedia.com"],
      ["Lodging / Short-Term Rentals", "airbnb.com, marriott.com"],
      ["Vehicle Rentals", "hertz.com, turo.com"],
      ["Finance / Payments", "paypal.com, venmo.com, chase.com"],
      ["Possible Finance", "affirm.com, chime.com"],
      ["Social / Messaging Alerts", "facebookmail.com, discord.com"],
      ["Appointments / Scheduling", "calendly.com, opentable.com"],
    ),
    p(
      "A category applies when a record's domain is one of its senders or a subdomain of one. The profile report carries the analysis; the section's Word report of it is written by the back end.",
    ),
    caution("A lead category says mail from such a sender is present, not that the account holder used the service: newsletters and spam match as well."),
  ),
  topic(
    "email-reader",
    "Reading emails one at a time",
    "Opening a stored e-mail safely.",
    ["email", "reader", "html", "remote content", "images", "safe"],
    ["comms-emails", "settings-links"],
    p(
      "An e-mail is shown in a sealed frame: its scripts, forms and automatic redirects are removed, and nothing in it can run. Remote pictures and styles are blocked unless **Media / Remote Content Access** is allowed under **Settings › Online Access**; a blocked picture shows as **Remote image**.",
    ),
    p("A link in an e-mail shows its real address when you point at it."),
    caution("Allowing remote content lets the sender's servers see that the e-mail was opened, and from which network."),
  ),
  topic(
    "contact-finds",
    "Finding addresses and phone numbers",
    "Extracting phone numbers and postal addresses from message and e-mail text.",
    ["contacts", "extract", "phone numbers", "addresses", "postal", "find"],
    ["comms-search", "search-content"],
    p(
      "Contact extraction reads the texts of messages and e-mails and lists the phone numbers and US postal addresses written in them, each with how often and where it occurs. It runs on the back end with progress and can be cancelled.",
    ),
    steps(
      "Press **Smart Analysis** in the communications reader or the e-mail reader, then **Run Smart Analysis**. **Cancel** stops it.",
      "Switch between **Phone Numbers** and **Addresses**. Each value shows its first and last dates, its senders and examples that open where they were written.",
      "Search the values, choose the **Sort**, and mark each value as reviewed; the marks are kept with the case. **Export CSV** writes the list shown; **Run Again** reads the texts afresh.",
    ),
  ),
);
