// The manual's section "Cellular Analysis".
import { p, h, steps, list, tip, caution, topic, section } from "./blocks";

export const CELLULAR = section(
  "cellular",
  "Cellular Analysis",
  "Carrier call records, cell sites and tower dumps.",
  [
    p(
      "Carrier returns (AT&T, T-Mobile, Verizon, Boost Mobile, Digicel and Flow) open as profiles under the sidebar's **Cellular Records** card. **Start Mapping** there, **Open** on the dashboard's **Cellular Analysis** tool, or **Open Cellular Map** in a number's Cellular Records section opens the cellular map.",
    ),
    caution("Cellular analysis is in development. Review the carrier's raw records and confirm any result before relying on it."),
  ],
  topic(
    "cell-overview",
    "Cellular analysis at a glance",
    "What cellular analysis does with carrier records.",
    ["cellular", "carrier", "cdr", "towers", "overview"],
    ["cell-returns", "cell-map"],
    p(
      "Cellular analysis places each call, message and data record of a carrier return on the cell site that handled it and draws the sector the phone was probably in, with the distance band where the carrier gave a timing advance.",
    ),
    p(
      "Each number is its own profile. Its **Cellular Records** section says what the return holds: the carrier's panel (matter, production date, the period requested and how the return wrote its times), the subscriber, the records by kind, the cells used and the carrier's own cell list, and the return's notes.",
    ),
    p(
      "When two numbers of the case used the same SIM (the same IMSI at one carrier) or the same phone (the same IMEI, at any carrier), their sections say so with **⚠ This number shares a SIM or phone with another number in the case**. The numbers stay separate profiles.",
    ),
    caution("A sector is where the serving antenna points, not where the phone was. Phones connect to towers kilometres away when the network is busy or the terrain says so."),
  ),
  topic(
    "cell-returns",
    "Loading carrier returns",
    "Which carrier records Zarvo reads.",
    ["carrier", "returns", "call detail records", "timing advance", "load"],
    ["cell-overview", "cell-tower-lists"],
    p(
      "Open a carrier's return folder or archive like any other return. Its call detail records and data sessions come with the cell ids that served them, and sometimes timing-advance distances; the cells are placed from the cell site database's lists when a database folder is set, dated as close as possible to each record, and otherwise from the locations the return itself gives.",
    ),
    p("When a database folder is set, opening the cellular map adds the cells a return delivers to the database as lists of their own months, so later cases can place them too."),
  ),
  topic(
    "cell-map",
    "The cellular map",
    "Records, sectors and distance bands on a map.",
    ["cellular map", "sectors", "bands", "sites", "map", "saved maps", "names", "heat"],
    ["cell-callouts", "cell-time-slider"],
    p(
      "The cellular map lists every record of the case's numbers under the map. Tick records, or use **Map All in Table**, to draw them: each tower gets a numbered badge, each cell a sector in the number's colour, and each timing-advance record a band at its distance. Mapping more than 3,000 records at once asks first.",
    ),
    list(
      "Two numbers on one sector are stepped: the first number's shading is the outer ring, the next one's a step in toward the tower.",
      "A timing advance of 0 is drawn red and dashed: it may mean the phone was at the tower, or that nothing was measured.",
      "Click a band to list every band under the pointer, the top one first.",
      "Right-click a sector for **Modify Sector…**: your own azimuth, beamwidth, length and inset for its cells, kept with the case. **Reset Sector** goes back to the carrier's values.",
      "**Show cell sites** in the side column, or **Show Cell Sites** in the map's right-click menu, draws every cell site of a carrier in view from the database's list dated nearest the mapped records; **Auto** follows the carriers on the map, **Off** puts the dots away.",
      "Tower numbers that would lie on one another are moved apart, each out along its sectors' direction.",
      "The heat map control draws the records' towers, their timing-advance bands, the precision locations or another source's points as heat, from every record, from the table's rows or from a period of your own.",
    ),
    p(
      "Right-click a record in the table to name its numbers, or to put it in **Not Mapped**: it stays ticked and its tower keeps its number, but nothing is drawn for it there until **Map on Its Tower**. A record without a cell that carries the carrier's estimate of the phone's position draws that estimate when you click its row: a dot in a dashed circle of its radius, with a callout of its position.",
    ),
    p(
      "**Other Location Sources** under **Sources** lists the case's other located records (a Google account, photos, plate readers…). Click one to bring its points into the table; ticked, each is a dot in the source's colour with a shaded circle of its radius. Right-click a point to remove or restore that shading. **Locations** lists the case's places in folders: click a place to leave it off this map, right-click it to edit it, drag it into a folder, and right-click the column for **Add Folder** and each folder's menu.",
    ),
    steps(
      "**Save Map** names the map and keeps its records and view with the case; it is listed under **Views** and in the sidebar's Saved Maps. A name that differs only in capitals replaces that map.",
      "**Save Perspective** keeps only the view. **Hold View** stops the map moving to newly mapped records.",
      "**Manage Names** gives numbers names and colours. A name is always shown with its number, never in place of it.",
    ),
    p(
      "**Cell Site Lists** under **Other** in the side column (with the number of lists the database holds) opens the cell site database window with the carriers of the map. Lists dropped there go into the database, and the map places its records again from the changed database.",
    ),
  ),
  topic(
    "cell-table",
    "The cellular records table",
    "Every record with its time, parties and cell.",
    ["records table", "calls", "filter", "tick", "cellular"],
    ["cell-export", "cell-map"],
    p(
      "The records table under the cellular map lists every record of the numbers shown, one row each: the person, date and time, type, direction, the other party, duration, the tower numbers on the map, the cells, carrier, technology, timing advance or distance, the carrier's precision estimate, the tower list that placed the cell, and notes. Columns such as IMSI, Seizure, IP, Charging ID, Status and the point columns show only when some record has them.",
    ),
    list(
      "Tick a record to draw it on the map; the header tick maps every record that can be mapped, or takes them all off. Click a row to map the record and go to it.",
      "**Map All in Table** draws every record the table lists that can be mapped, and **Clear Map** takes them all off again. A record that cannot be drawn says why when you hover over it.",
      "The buttons **Voice**, **Data**, **SMS**, **MMS** and **Timing Advance** choose the kinds listed; **Show IMS**, **Mappable only** and **Hide TA 0** narrow the list, and the Start and End fields limit it to a period in the chosen **Time zone**.",
      "Click a column's title to sort by it, again to sort the other way. Blank values always sort last.",
      "The funnel beside **Other Party**, **Charging ID** and **Precision** opens a filter: search, tick the values to keep and press **OK**. A filter shows as a chip such as **Other Party: 2 of 9 ✕**; click the chip to clear it. Picking every value removes the filter.",
      "The ▸ button in **Cells** opens a record that used several cells: each handover gets its own row and time, with a tick to map that cell or leave it off. Under **Handovers: Start Tower** in the side column only the first cell is ticked.",
      "Drag the table's top edge to make it taller or shorter; the height is kept on this computer. Drag a column's edge to widen it, and double-click the edge to fit it again.",
    ),
  ),
  topic(
    "cell-callouts",
    "Towers, sectors and callouts",
    "Labels that explain what each site on the map is.",
    ["callouts", "towers", "sectors", "labels", "azimuth"],
    ["cell-map", "cell-saved-maps"],
    p(
      "Click a tower's number on the cellular map to open its callout: a box tied to the tower listing every mapped record that used it, one line per record under its date, in the number's colour. Its title bar names the tower's cells (**CID**), warns **⚠ No azimuth** when a cell site list gives a cell no direction, and shows the tower's number. Click the number again, or the callout's ×, to close it; **Auto Arrange** in the map's menu spreads open callouts so that they do not overlap.",
    ),
    list(
      "A line reads like **8:20:00 AM CST, Outgoing Voice, (555) 010-9876, 25:00, 120°, 0.42 mi.**: the direction and type read as one part, and the parts are separated by commas or semicolons as you choose.",
      "With the **Handover** column shown, a call handed from tower 3 to tower 5 reads **H1 → T5** on tower 3's callout and **H1 ← T3** on tower 5's, so one record can be followed between callouts.",
      "An other party marked * was taken from another carrier's toll records; the footnote under the callout says whose.",
      "The three dots under a callout switch its view: each event, the calls and texts with the signaling summed up per azimuth with its range, or a summary of what happened there from when to when.",
      "Texts and Wi-Fi calls have no cell site. Tick one in the table and it is listed in the **Not Mapped** callout at the map's upper left; closing that callout unticks them.",
    ),
    p("Right-click a callout for its menu:"),
    list(
      "**Copy Rows** copies the callout's records as lines of text under each target's number, to paste into a document (coloured like the records export when colour coding is on).",
      "**Modify Callouts** chooses the columns of every line and their order (drag them, or Alt+Up and Alt+Down; the last column cannot be left out), the separator, names beside numbers, the site name, the duration style, the tower number size and the text size of this callout or all of them. The columns are kept on this computer for every case; **Reset Columns to Default** goes back to Time, Direction, Type, Other Party, Duration, Azimuth, Distance.",
      "**Lines Side by Side** flows a long callout into up to six columns, so all of it fits on the map and in a picture.",
      "**Hide Cellular Connectors** and **Hide Toll Record Note** put the connector lines and the toll asterisks away.",
    ),
    p(
      "**Callout Explanation…** makes a 16:9 slide of the callout for a jury: one line (the one with most to say, or the one you pick under **Line explained**) highlighted, with up to five lines of its date above it, every part of it bracketed and explained in a box below, and notes beside the callout on its cells, date and tower number. **Copy Picture** puts it on the clipboard; **Save Picture** saves it as a PNG named after the tower, such as Callout Explanation - Tower 3.png.",
    ),
  ),
  topic(
    "cell-names-analytics",
    "Names, contacts and towers",
    "Who was contacted most, and which towers were used most.",
    ["analytics", "contacts", "frequency", "towers", "names", "summary", "communication", "diagram"],
    ["cell-table"],
    p(
      "The **Analytics** section of the map's column counts the returns loaded, whether their records are mapped or not; other location sources never count. Names you give numbers in Manage Names are shown throughout.",
    ),
    p(
      "**Contact Frequency** lists every number each target was in contact with by calls, SMS and MMS, most contacted first: calls in and out, talk time, texts in and out, and the first and last contact. Choose one **Target** or all, search the **Associate** by any part of a number or a name, and narrow it to a period with **From** and **To** (**All Dates** clears them). A target's own number is never counted as a contact, and IMS sessions are left out.",
    ),
    list(
      "Tick rows to export or draw only those; without ticks every row shown is used.",
      "**Export CSV** and **Export Excel** save the table as Contact Frequency, with the target's number in the file name when one target is chosen.",
      "**Create Graphic** draws the first ten rows (or the ten most in contact of those ticked): each target on the left, its associates on the right, an arrow to the right for what the target sent and one to the left for what came back. Save it as a 16:9 or 4:3 picture.",
    ),
    p(
      "**Communication Summary** draws what passed between the parties you tick: the targets, and the numbers in contact with them (with how many contacts each had). Each box is a party; each arrow, in the sender's colour, says how many calls (with their talk time), attempts, SMS and MMS went that way. The same lines are written under the picture.",
    ),
    list(
      "When both parties' returns are loaded, one call appears in both. Records of the same call from the two returns, two minutes apart at most, are counted once, keeping the longer duration; the summary says how many were found in two returns.",
      "A call marked * includes an incoming T-Mobile call that ended abnormally with no duration: it may or may not have connected. An attempt is a call with a duration of 0:00.",
      "With records mapped, the summary opens over the period they span; **Summarize Mapped** beside the records table opens it for the mapped targets' numbers. Every call and message in that period counts, mapped or not.",
      "Drag a box or a label to move it; **Reset Layout** puts them back, and so does changing the picture shape. **Copy Diagram** puts the picture on the clipboard and **Save Picture** saves it as Communication Summary 16x9.png or 4x3.png.",
    ),
    p(
      "**Tower Frequency** (Analytics, in the column) lists the towers the loaded records used, most used first, for one target or all in a period you choose; a record counts once at each tower it was on, every tower it was handed over to or only the one it began on as the map's **Handovers** say. **Export CSV** and **Export Excel** save the list; **Show on Map** ranks that target's sectors under **Top Towers on Map**, and **Show as Heat Map** turns the heat map to **Tower Frequency's towers**. Top Towers counts one azimuth on one tower, or on towers within 50 m, as one sector; each ticked row is drawn in its rank's colour (red the most used) with a **#N** badge that opens its summary, **Top 3**, **Top 5**, **Top 10** and **None** tick that many, and **3D** raises the ticked ones on a tilted map, as tall as they are used.",
    ),
  ),
  topic(
    "cell-time-slider",
    "The Time Slider",
    "Playing records back over time on the map.",
    ["time slider", "playback", "animation", "time", "sequence"],
    ["cell-map", "google-geofence"],
    p(
      "**Time Slider**, beside Save Map at the top of the cellular map, plays the table's records onto the map in time order, or lets you drag through them. Each record comes on at its start, stays while it lasts, and fades out over the time you choose after it ends. While the slider is open the map shows only what the slider puts on it, not the records you ticked; **Close** shows the ticked records again, and the slider starts where you left it when you open it again.",
    ),
    steps(
      "Press **Play** to run the records on; press it again to pause. At the end, **Play** starts again from the first record.",
      "**◀◀** goes back to the record before and **▶▶** on to the next one; dragging the slider moves through the time a second at a time. Each of these stops playing.",
      "The bar shows the time it has reached and how many records are on the map, such as 3 of 120 on the map; it reads **No records to play** when the table shows none that map.",
    ),
    h("Options"),
    list(
      "The records of each kind the table shows, with their count: Voice, Timing Advance, Precision Location, Messages, Data, and each other source brought onto the map. Messages and Data are off until you tick them. **Only ticked** plays only the records ticked in the table.",
      "**Follow records** moves the map to each record as it comes on when it lies near the edge or out of view; **Keep map still** leaves the map where you put it.",
      "**Speed** says how much of the records' time one second of playback is, from 1 sec = 1 sec to 1 sec = 1 day.",
      "**Fade** says how long a record stays after it ends, such as Records stay 30 min (30 sec of playback): from Records go when they end to Records stay on the map. A fading record grows fainter; towers, sectors and bands are as strong as their strongest record on the map.",
      "**Skip quiet stretches** goes straight to the next record when nothing is on the map and it is more than two seconds of playback away.",
      "**Open callouts** opens each tower's, point's and precision location's callout while its records are on the map.",
    ),
    tip(
      "The dates of what is mapped, in the header or its box, are those of the records on the map at the moment. A screenshot keeps the time the slider shows and leaves out its buttons, slider, count and options.",
    ),
  ),
  topic(
    "cell-saved-maps",
    "Saved maps, screenshots and peer review",
    "Keeping a map as it is, and a report another analyst can check.",
    ["saved maps", "screenshots", "peer review", "report"],
    ["map-screenshots", "cell-callouts", "cell-tower-lists", "cell-site-database"],
    p(
      "**Save Map**, beside **Screenshot**, names the map and keeps it with the case: what is mapped, the estimates ticked, the records put in Not Mapped, the open callouts and where they were moved, the kinds and period shown, whether every tower or only the start tower was drawn, the cells picked of a record, and the map's centre and zoom. A name already used (in any capitals) replaces that map. Saved maps are listed under **Views** and in the sidebar's **Saved Maps**; opening one brings all of that back and holds the view.",
    ),
    p("**Screenshot** saves the map as a PNG picture, with the callouts, the dates box and the keys but without the side column, the table and the map's buttons."),
    h("Prep for Peer Review"),
    p(
      "**Prep for Peer Review**, under **Other** in the side column, makes one web page from the saved maps that another examiner can check against the raw data. Tick the maps that go in it (**Tick All**, **Untick All**; the choice is kept with the case), then **Prepare Review of N Maps** and choose where to save **Peer Review <date>.html**.",
    ),
    steps(
      "Zarvo first asks the cell site database to find, for every cell the maps' records were drawn on from a list, the file and row of that list the cell's place was read from. A big list can take a minute or so; **Stop** ends the preparation and writes nothing.",
      "The page then lists every record of the chosen maps: its time in the case's time zone with UTC beneath, its kind and direction, the other party, its detail, the cells it was drawn on with the list that placed each one and the file and row of that list, and its source: the carrier's file with the Item (AT&T) or row (T-Mobile, Boost Mobile) to find it in the return.",
      "A switch at the top reads the page **by map** (each map's records, with the other maps that hold the same record under **Also in**) or **by target / source** (each number's records once, with the maps each is in).",
      "At the end: how records of different carriers were combined (an other party taken from another carrier's toll record), the places and cell sites used, the carriers' files the records came from, and each cell site list with its files and their SHA-256.",
    ),
    p("Printed, the page uses letter pages and starts each map on a new page; the reading switch is left out and only the chosen reading is printed."),
    tip(
      "Without a cell site database folder, or when the database cannot read a list's files, the page is still written and says, for each list, why the files its cells came from are not known. A list added without row counts is not searched again.",
    ),
  ),
  topic(
    "cell-export",
    "Exporting the records table",
    "The records table as a workbook or as text to paste.",
    ["export", "workbook", "xlsx", "csv", "records"],
    ["cell-table", "export-formats"],
    p(
      "**Export…** on the records table opens **Export Records**. The workbook has one sheet, **Records**, with a bold header row that stays in view as you scroll, and is saved as **Cellular Records <date>.xlsx**.",
    ),
    list(
      "**Export All Table Results** writes every record the table lists now, with its filters and in its order.",
      "**Select Rows for Export** puts a tick in front of each row: tick the ones you want, then **Export N Rows**, or **Copy Rows** to copy them as lines of text. **Tick All Shown** and **Untick All** help; **Cancel** leaves the selection.",
      "**Copy All Rows** copies every record as lines of text under each target's number, ready to paste into a document.",
      "**Color code records** gives each party's number and name the colour set in Manage Names, as the text colour (**Font**) or as the cell's colour (**Cell Fill**, with black or white text so it reads).",
      "**Configure…** chooses the columns and their order: tick or untick them, move them with ▲ ▼, by dragging, or with Alt+Up and Alt+Down. **Reset Columns to Default** brings back the usual set. The last column cannot be unticked. The choice is kept on this computer.",
    ),
    p(
      "Times are written in the table's time zone, with a second column in UTC by default. Numbers such as latitude, longitude and duration in seconds are written as numbers, so the spreadsheet can sort and sum them.",
    ),
  ),
  topic(
    "cell-tower-lists",
    "Which cell site list places a record",
    "How a record finds its cell site.",
    ["cell site list", "placement", "database", "carrier list", "cell site review", "warnings", "month"],
    ["cell-site-database", "cell-returns"],
    p(
      "When a database folder is set, each cell of a record is placed from the carrier's cell site list of the record's own month. When no list of that month holds the cell, a list from up to three months before is used, then one from up to two months after, then the locations the return itself gives when it was produced within 60 days of the record. Failing all of those, the list nearest in time places it, marked (far). A cell no list holds is placed from the return, and without a database folder every cell is.",
    ),
    p(
      "The records table's **Tower List** column names the list that placed each record, with (after) when that list is dated after the record. A record whose cells nothing places is not drawn on the map; mapping it says why.",
    ),
    h("Cell Site Review"),
    list(
      "**⚠ Warnings (N)** at the top of the map's side column counts the months whose records were placed from another month's list, or whose cells no list holds. Press it to open **Cell Site Review** at the first number with warnings; **Cell Site Review** under **Other** opens it too.",
      "The **Months** table gives each month of a number's records, the lists that placed it and what to check. A month without a list of its own says so, with **Import a List…** to add one in the cell site database window.",
      "Below it are the cells placed as you chose, the cells in no list near their records, the cells placed from another month's list and the cells in no list. Choose a list for a cell under **Placed from**, or **Automatic** to leave it to the rule; **Set All N Chosen Cells Back to Automatic** clears every choice of the case.",
      "**Use Records for All** places the cells that no list near their records holds from the return's own locations instead of the nearest list; **Use the Nearest Lists Again** undoes it.",
      "**Acknowledge: Don't Show Again for These Records** puts a number's warnings away until records are added to it.",
    ),
    p(
      "Mapping records placed from another month's list says so once per list and month, with **Review**. When lists added to the database change where records are placed, the side column says how many records each list now places and whether they moved; **Dismiss** puts the notice away.",
    ),
  ),
  topic(
    "cell-site-database",
    "The cell site database",
    "Zarvo's own store of cell sites.",
    ["cell site database", "sites", "import", "lists", "archive", "export", "zarvocells", "compact"],
    ["cell-tower-lists"],
    p(
      "The cell site database gathers carriers' cell site lists into one store in a folder you choose, so that records are placed from the list of their own month, or the nearest one.",
    ),
    steps(
      "Choose the database folder in **Settings**, **Storage**, under **Cell Site Database**. Zarvo proposes a folder when none is chosen, and warns when the folder is synced to the cloud.",
      "Open the database from its card on the Dashboard, or from Settings. It lists each list it holds: carrier, date, name, rows, cells, the rows it could not read, technologies, files and when it was added.",
      "Drop a carrier's list on the window or on the Dashboard, or use **Import a Cell Site List**. Zarvo looks at the list first and fills in the carrier and the date it finds; check them and press **Add**.",
      "To take a list out, press **Remove** beside it. The list's files on disk are not touched.",
    ),
    p("A list whose own dates differ from the date it was added under is flagged with the date it gives. A list already in the database is not added again."),
    caution("A file whose name holds “_processed” is a return's records, not a cell site list: drop it as a return instead."),
    h("Adding a whole archive"),
    p(
      "If you keep the carriers' lists in an archive folder, with a folder for each carrier (for instance **ATT** or **T-Mobile**) and in it a dated folder for each list (for instance **2026.03**), Zarvo can add them all in one run.",
    ),
    steps(
      "Press **Add from an Archive…**, choose the archive folder (it is kept in Settings, under **Cell site list archive**) and tick the carriers to take.",
      "Zarvo lists each dated folder it found: carrier, date, name, the files it takes, their size, and how many files it passed over (point at the number to see which and why: a copy, a market cut, notes). Lists the database holds already read **In database**.",
      "Tick the lists to add and press **Add**. Each list gets a row with what came of it as it is done. You can close the dialog: a notice in the corner counts the lists and brings the dialog back, with the results at the end. **Cancel** stops after the list being added.",
    ),
    h("Moving lists to another computer"),
    steps(
      "Tick the lists in the **Export** column and press **Export Lists…**. Zarvo writes them, with their cells, to one “.zarvocells” file and says how many lists and cells it holds and its size.",
      "On the other computer, press **Import Database** and choose the file. Zarvo shows each list in it: **Held** when this database has it already, the list it holds for the same date, or **New**. Tick the lists to bring in and press **Import**.",
    ),
    caution("A file that was damaged or cut short while it was copied is refused as a whole: nothing of it is added. Copy it again and import it again."),
    h("Compacting the database"),
    p(
      "Lists added and removed over time leave the database file larger than it needs to be. **Compact Database…** writes it again into a smaller file and checks it against the original before putting it in place; lists cannot be added or removed meanwhile. The original is kept beside it as “cell-sites.before-compact.sqlite” until you press **Delete Old Copy**, so the drive needs room for both.",
    ),
    p("When Zarvo was closed during a compaction, or one ended while the window was closed, the window says how the last one ended until you dismiss it."),
  ),
  topic(
    "cell-tower-dump",
    "Tower Dump & Area Search",
    "Every device seen on chosen towers at a chosen time.",
    ["tower dump", "area search", "devices", "imei", "common"],
    ["cell-overview"],
    p(
      "A tower dump lists every device a set of towers served in a time window. Area search finds the devices that appear in several dumps, which is how a device present at several scenes stands out.",
    ),
    p(
      "Open the window from a tower-dump card in the sidebar or the dashboard's **Tower Dump** tool. **Add Files…** reads more dumps and the carriers' location reports into it; tick files and **Remove Chosen**, or **Remove All**, to take their records out again.",
    ),
    list(
      "**Locations** are the places searched. Each site the dumps place their cells at is one, searching the dumps of that site over their own time span; **Add Place** adds your own, and a right-click on the map adds one there (or, after **Choose on Map**, moves that one). Each has a radius, a window from and to in the case's time zone (both ends count, to the second), and the files it searches.",
      "Cells that neither the dump nor the cell site database places are listed: records on them cannot be judged by where their sector faces.",
      "**Search** lists the devices seen at the chosen number of locations (two unless you change it), with each location's figures and how many devices were seen at how many places. **Facing only** counts a dump's record only where its cell's sector faces the place; the ways and each carrier's estimate precisions can be switched off; a number of three digits or more keeps the devices it names, on either side of a call.",
      "At most 5,000 devices are listed; when more matched, the window says so. Typed digits filter the list.",
      "**Records** shows a device's records at the locations, **All Records** every record it has; **Export…** writes them into a folder in the carrier's own layout, and **Save to Cellular Analysis** makes it a **TD / AS RESULTS** profile to review on the cellular map.",
    ),
  ),
);
