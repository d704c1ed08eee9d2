// The manual's section "IP Addresses and Locations".
import { ASN_DATABASE_FILE } from "../../../util/dataFiles";
import { p, h, steps, list, caution, topic, section } from "./blocks";

export const IP_LOCATIONS = section(
  "ip-locations",
  "IP Addresses and Locations",
  "Where an account connected from, and where its records place it.",
  [p("IP addresses and locations are leads that point at networks and places. Each topic says what the record can and cannot tell.")],
  topic(
    "ip-activity",
    "IP activity",
    "The addresses an account was logged at.",
    ["ip", "address", "logins", "port", "ipv6", "activity"],
    ["ip-attribution", "export-ips"],
    p(
      "IP activity lists every address the provider logged for the account, with its time, port, route, status and the record it came from. Addresses are shown in one normal form (IPv6 compressed, IPv4 with its port after a colon), so the same address is counted once however the return wrote it.",
    ),
    p(
      "In a profile report the **IP Activity** section has **Export IPs**, which downloads that profile's rows as **{anchor}-ip-activity.csv**, and the report's **Export All IPs** downloads every profile's rows as **all-profiles-ip-activity.csv**. When no profile has IP rows it downloads nothing.",
    ),
    caution("An address names a network connection, not a person or a house: carrier networks put many customers behind one address, and addresses change hands."),
  ),
  topic(
    "ip-attribution",
    "Network operators and IP Smart Analysis",
    "Which network each address belongs to.",
    ["isp", "operator", "asn", "attribution", "carrier", "smart analysis"],
    ["ip-activity", "export-ips"],
    p(
      "Zarvo looks addresses up in an ASN database on this computer, and in a list of carrier address ranges, to name the network operator of each. Nothing is sent over the internet for this.",
    ),
    p(
      `The ASN database is not shipped with this version. Without it the IP export is still written, its operator column empty on every row, and its message says so; IP Smart Analysis names no operators. To add one, put a MaxMind DB file of networks with their AS numbers and organisations at **${ASN_DATABASE_FILE}** beside the program and start Zarvo again.`,
    ),
    caution("An operator name says whose network the address was on, which is where a legal request for the subscriber goes; it does not say who used it."),
  ),
  topic(
    "locations",
    "Locations and maps",
    "Location records of a profile, and showing them on a map.",
    ["locations", "map", "latitude", "longitude", "radius", "rating"],
    ["locations-across-profiles", "map-access", "media-map"],
    p(
      "Location records carry a time, a position and, where the provider gave one, a radius of uncertainty and a source (GPS, Wi-Fi, cell). Zarvo rates each record from what the provider said about its accuracy and explains the rating.",
    ),
    p(
      "A profile's **Locations** section lists its records in a table with tick boxes. **Map Selected** maps the ticked rows, **Map All** every row the filters leave, and the map button of a row that one record; **Export** writes the rows to a CSV file. Pictures whose files carry a position are listed and mapped among them.",
    ),
    p("The map window shows the records as points, clusters them when they crowd, and draws the radius of a chosen record. Its settings are kept with the profile's maps."),
    caution("A radius is the provider's estimate. The device could have been anywhere inside it, and occasionally outside."),
  ),
  topic(
    "locations-across-profiles",
    "Locations across profiles",
    "Finding places and times where several accounts were together.",
    ["co-location", "across profiles", "together", "meet", "overlap"],
    ["locations", "dash-connections"],
    p(
      "When two or more profiles of the case have mapped points, the case sidebar shows **Locations across profiles**. It lists every point of every profile in one table, narrowed by account, text, date and the column filters, and maps them together in each account's colour (**Map Selected**, **Map All**; **Export** writes the rows to a CSV file).",
    ),
    p(
      "Switch on **Co-located** to keep only the points that have a point of another account close by: **Within** sets how many minutes apart and **and** how far apart they may be, and **Must contain** names the accounts every result must include.",
    ),
  ),
  topic(
    "google-geofence",
    "Google geofence returns",
    "Reviewing the devices a geofence warrant return lists.",
    ["geofence", "google", "warrant", "devices", "area", "step", "candidate", "ruled out", "time slider"],
    ["locations", "cell-time-slider"],
    p(
      "A geofence return lists anonymised devices seen inside an area (the fence) during time windows, in steps that narrow down: step 1 the devices with their fixes inside the fence, step 2 context fixes of chosen devices around it, step 3 the Google accounts of chosen devices. Google gives every device a new Reverse Location Obfuscated ID in every production, so one phone seen in two windows shows as two devices.",
    ),
    p(
      "A geofence profile's page shows the **GOOGLE GEOFENCE** section: what the production holds, the **WINDOWS** with their requests and legal process, and the **DEVICES** with their fixes, first and last times inside, context fixes, step 3 accounts (named by the case's Google profile when that return is in the case too) and your marks and notes. **Export CSV** writes the devices listed, with their whole IDs.",
    ),
    h("The review map"),
    p(
      "**Review on Map**, or a device's ID in the table, opens the **Geofence Review**: the fence in red and every fix in its device's colour, solid inside the fence and faint outside. The column on the left filters the fixes by **Windows**, **Precision** (GPS, Wi-Fi, Cell, Manual, Not given, with their counts), **Radius under** and **Records** (step 1, step 2); the source and radius choices are kept on this computer.",
    ),
    list(
      "Click a fix, or a device in the **Devices** list, to review that device alone: it shows its path, and **Accuracy circles (one device)** draws each fix's radius.",
      'The device panel gives the whole ID to copy, its windows and accounts, and its passage: the fix **Before** it came in, **First in**, **Last in** and the fix **After** it left. A device whose shown fixes all lie outside says "No fix shown is inside the fence."',
      "**☆ Candidate** and **Ruled Out** mark the device, and **Note** keeps a note; both are saved with the case at once. Pressing the same mark again takes it away. **‹ Prev** and **Next ›** walk through the devices listed; the list's choice shows only candidates, only those not yet marked, or only those ruled out.",
      "The table under the map lists the fixes shown; a row moves the map to its fix.",
    ),
    p(
      "**Time Slider** plays the fixes shown onto the map in time order, or lets you drag through them; the map follows the newest fix when it leaves the middle of the view, unless **Keep map still** is chosen in its options.",
    ),
    caution(
      "Google's display radius is its own estimate of how far off a fix may be, and a fix with no radius given is put away while a radius limit is set. A device inside the fence is a lead to follow up, not an identification.",
    ),
  ),
  topic(
    "map-places",
    "Adding a place to a map",
    "Marking an address or a point of interest on a map.",
    ["place", "address", "marker", "search", "geocode", "pin"],
    ["map-access", "locations"],
    p(
      "On the case map, press **Add a Place…**, or right-click the map and choose **Add a place** there. Find the place by **Street address** (press **Find**) or by **Lat / Long**, then name it, label it, choose its placemarker's shape and colour, and press **Add Place**.",
    ),
    p(
      "Finding an address sends it to the geocoding service, and only when map access is allowed. Right-click a place for **Edit Place…**, **Drag to New Location** or **Remove Place**.",
    ),
  ),
  topic(
    "map-access",
    "Map Access",
    "Allowing maps to load their imagery from the internet.",
    ["map access", "tiles", "internet", "imagery", "satellite", "allow"],
    ["settings-links", "locations"],
    steps("Open **Settings › Online Access**.", "Switch **Map Access** to **Allowed**. Zarvo asks first, and says what will be contacted."),
    p(
      "With map access blocked, maps draw their points and shapes on a plain background and fetch nothing. Allowed, they load street and satellite imagery from the map services and the services learn which areas are being viewed.",
    ),
    caution("Map services see the areas you look at. Keep map access blocked where that could reveal an investigation."),
  ),
  topic(
    "map-screenshots",
    "Map screenshots",
    "Saving what a map shows as a picture.",
    ["screenshot", "picture", "png", "map", "save image"],
    ["cell-saved-maps", "map-places"],
    p(
      "**Screenshot** in a map window takes a picture of exactly what the map shows, callouts and legends included, and saves it as a PNG file where you choose. Zarvo says when it is saved, and how many map tiles had not loaded yet and show blank.",
    ),
  ),
  topic(
    "vehicle-data",
    "Vehicle and trip data",
    "Lyft trips, OnStar records and vehicle system extractions.",
    ["vehicle", "lyft", "trips", "onstar", "berla", "gps"],
    ["locations", "export-profiles"],
    p(
      "Ride-share returns give trips with their request, start and end times, pickup and drop-off, status and request IP, and GPS logs. Vehicle system extractions give the vehicle, its connected devices, call logs, contacts, events and track points.",
    ),
    p(
      "On the profile page, **Map Trip** on a Lyft ride opens its trip map: the requested trip beside the actual one, and the GPS route. OnStar trips are mapped one by one with **Map Trip**, or together, each in its own colour, with **Map Selected Trips** and **Map All Trips**. **Export GPS** writes a ride's GPS points to a CSV file.",
    ),
    p("Under a trip map, **Play** plays the route back at the speed you choose; the timeline moves to any point of it."),
    p("A profile report shows Lyft trips in **Lyft Activity** with **Sort Trips** and **Export Trips**, and plate reads in **Flock Data** with **Export Reads**."),
  ),
);
