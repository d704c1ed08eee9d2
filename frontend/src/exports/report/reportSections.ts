// The sections of a profile's card in the report, each from the profile's
// export form, in the order the program's own profile pages show them.
import { type ExportSection, type ProfileExportForm } from "../../model/exportForm";
import type { Profile } from "../../model/types";
import { asRecord, asRecords, isRecord } from "../../model/values";
import { escapeHtml } from "../exhibit/exhibitRenderer";
import { leadCategories, topDomains } from "./emailLeads";
import {
  type Cell,
  type Section,
  markup,
  profileAnchor,
  text,
  pick,
  count,
  textCell,
  epochOf,
  cellMarkup,
  linkCell,
  tableMarkup,
  fieldList,
  button,
  sortButton,
  csvButton,
  subheading,
  stat,
  usable,
  usableText,
  usableList,
  looksLikeEmail,
  withStatus,
} from "./reportMarkup";

function snapchatContact(profile: ProfileExportForm, source: Profile): Section | undefined {
  const account = asRecord(source.raw.snapchat_account);
  const history = asRecords(source.raw.snapchat_username_history).filter((entry) => usable(entry.username));
  const created = usable(account.created) ? markup(textCell(account.created) + (usable(account.created_ip) ? `<br>IP: ${escapeHtml(text(account.created_ip))}` : "")) : "";
  const fields: [string, Cell][] = [
    ["User ID", pick(account, "user_id") || profile.id],
    ["Name", usableText(account.display_name) || (usableList([profile.contact.name, ...profile.contact.names])[0] ?? "")],
    ["Username", usableText(account.username) || (usableList(profile.contact.usernames)[0] ?? "")],
    ["DOB", usableText(account.dob)],
    ["Created", created],
    ["Emails", withStatus(account.emails)],
    ["Phones", withStatus(account.phones)],
    ["2FA Status", usableText(account.two_factor_status)],
    ["Ghost Mode", usableText(account.ghost_mode)],
    ["Ghost Mode Expiration", usableText(account.ghost_mode_expiration)],
    ["Last Active", usableText(account.last_active)],
    ["Home", usableText(account.home)],
    ["Work", usableText(account.work)],
    [
      "Username History",
      markup(history.map((entry) => `${escapeHtml(text(entry.username))}${text(entry.updated_at) ? ` ${textCell(entry.updated_at)}` : ""}`).join("<br>") || "-"),
    ],
  ];
  const shown = fields.filter(([, value]) => cellMarkup(value) !== "-" && cellMarkup(value) !== "");
  if (shown.length === 0) return undefined;
  return { key: "contact", title: "Contact", body: () => fieldList(shown) };
}

function contactSection(profile: ProfileExportForm, source: Profile): Section | undefined {
  if (profile.provider === "snapchat") return snapchatContact(profile, source);
  const c = profile.contact;
  const info = c.whatsappConnectionInfo;
  const connection = info
    ? [
        ["Service start: ", info.serviceStart],
        ["Device Type: ", info.deviceType],
        ["Device OS Build Number: ", info.deviceOsBuildNumber],
        ["Connection State: ", info.connectionState],
        ["Last seen: ", info.lastSeen],
        ["Last IP: ", info.lastIp],
      ].filter(([, value]) => usable(value))
    : [];
  const names = usableList([c.name, ...c.names]).filter((name, at, list) => list.findIndex((other) => other.toLowerCase() === name.toLowerCase()) === at);
  const emails = usableList(c.emails).filter(looksLikeEmail);
  const fields: [string, Cell][] = [
    ["Names", names],
    ["Usernames", usableList(c.usernames)],
    ["GameCenter Name", usableList(c.gameCenterNames)],
    ["Emails", emails],
    ["Phones", usableList(c.phoneNumbers)],
    ["Addresses", usableList(c.addresses)],
    ["DOB", usable(c.dateOfBirth) ? c.dateOfBirth : ""],
    ["Country", usable(c.country) ? c.country : ""],
    ["Created", usable(c.created) ? c.created : ""],
    ["Threads Registered", usable(c.threadsRegistered) ? c.threadsRegistered : ""],
    ["Status", usable(c.status) ? c.status : ""],
    ["Logical ID", usable(c.whatsappLogicalId) ? c.whatsappLogicalId : ""],
    ["Service Start Date", usable(c.whatsappServiceStartDate) ? c.whatsappServiceStartDate : ""],
    ["Connection Info", connection.length ? markup(connection.map(([label, value]) => `${escapeHtml(label)}${textCell(value)}`).join("<br>")) : ""],
  ];
  const shown = fields.filter(([, value]) => (Array.isArray(value) ? value.length > 0 : value !== ""));
  if (shown.length === 0) return undefined;
  return { key: "contact", title: "Contact", body: () => fieldList(shown) };
}

function supplementalSections(profile: ProfileExportForm): Section[] {
  return reportSupplementalTables(profile).map((table, i) => ({
    key: `supplemental-${i}`,
    title: table.title,
    count: table.rows.length,
    body: (tableId) =>
      (table.note ? `<p class="section-note">${escapeHtml(table.note)}</p>` : "") +
      tableMarkup(
        { headers: table.headers, rows: table.rows.map((cells) => ({ cells: cells as Cell[] })), limit: 10, plainText: table.plainText, timeColumns: table.timeColumns },
        tableId(0),
      ),
  }));
}

/** The export form's titled tables that have no section of their own in the report. */
export function reportSupplementalTables(profile: ProfileExportForm): ExportSection[] {
  const own = new Set(["x_following", "x_likes", "x_tweets", "snapchat_push_tokens"]);
  return profile.exportSections.filter((section) => !own.has(section.key));
}

function publicProfileSection(profile: ProfileExportForm, source: Profile): Section | undefined {
  const pub = asRecord(source.raw.snapchat_public_profile ?? asRecord(profile.raw.snapchat_user_profile).public_profile);
  if (profile.provider !== "snapchat" || Object.keys(pub).length === 0) return undefined;
  return {
    key: "public-profile",
    title: "Public Profile",
    body: () =>
      fieldList([
        ["Created", pick(pub, "created", "creation_time", "created_at")],
        ["Display Name", pick(pub, "display_name", "name")],
        ["Public Email", pick(pub, "public_email", "email")],
        ["Frozen", pick(pub, "frozen", "is_frozen")],
        ["Designation", pick(pub, "designation")],
        ["Location", pick(pub, "location")],
      ]),
  };
}

function googleVoiceSection(profile: ProfileExportForm): Section | undefined {
  if (profile.googleVoice.length === 0) return undefined;
  const headers = [
    "Voice Number",
    "Email",
    "Name",
    "Google Account ID",
    "Signup IP",
    "Start Time",
    "Status",
    "Type",
    "Time Zone",
    "Last Outbound Call",
    "Last Outbound SMS",
    "Country",
    "Forwarding Numbers",
    "SIP Addresses",
  ];
  const rows = profile.googleVoice.map((line) => ({
    cells: [
      line.voiceNumber,
      line.email,
      line.name,
      line.googleAccountId,
      line.signupIp,
      line.startTime,
      line.subscriberStatus,
      line.subscriberType,
      line.timezone,
      line.lastOutboundCallTime,
      line.lastOutboundSmsTime,
      line.country,
      line.forwardingNumbers,
      line.sipAddresses,
    ],
  }));
  return { key: "google-voice", title: "Google Voice", count: rows.length, body: (id) => tableMarkup({ headers, rows, limit: 10 }, id(0)) };
}

function activitySection(profile: ProfileExportForm): Section | undefined {
  const groups = profile.activityAggregates.filter((group) => group.rows.length > 0);
  if (groups.length === 0 || profile.provider === "x") return undefined;
  return {
    key: "activity-aggregates",
    title: "Activity",
    count: groups.reduce((sum, group) => sum + group.rows.length, 0),
    body: (id) =>
      groups
        .map(
          (group, n) =>
            subheading(group.title) +
            tableMarkup(
              { headers: ["Value", "Dates"], rows: group.rows.map((row) => ({ cells: [row.value, row.dates], title: row.types.join(", ") || undefined })), limit: 12 },
              id(n),
            ),
        )
        .join(""),
  };
}

/** The service's page of a numeric account id. */
const X_USER_PAGE = "https://x.com/i/user/";

function xActivitySection(profile: ProfileExportForm): Section | undefined {
  const following = asRecords(profile.raw.x_following);
  const likes = asRecords(profile.raw.x_likes);
  const tweets = asRecords(profile.raw.x_tweets);
  if (following.length + likes.length + tweets.length === 0) return undefined;
  const mention = (item: Record<string, unknown>) => `@${pick(item, "screen_name", "name")} (${pick(item, "id")})`;
  const replies = (tweet: Record<string, unknown>) => {
    const parts: string[] = [];
    const to = pick(tweet, "in_reply_to_screen_name");
    if (to || pick(tweet, "in_reply_to_user_id")) parts.push(`Reply to @${to} (${pick(tweet, "in_reply_to_user_id")})`);
    const mentions = asRecords(tweet.mentions);
    if (mentions.length) parts.push(`Mentions: ${mentions.map(mention).join("; ")}`);
    return parts.length ? parts.join(" ") : "-";
  };
  const counts = (tweet: Record<string, unknown>) =>
    [
      `Favorites: ${pick(tweet, "favorite_count") || 0}`,
      `Retweets: ${pick(tweet, "retweet_count") || 0}`,
      pick(tweet, "language") ? `Lang: ${pick(tweet, "language")}` : "",
      pick(tweet, "editable_until") ? `Editable until: ${pick(tweet, "editable_until")}` : "",
    ]
      .filter(Boolean)
      .join("; ");
  return {
    key: "x-activity",
    title: "X Activity",
    count: following.length + likes.length + tweets.length,
    body: (id) => {
      const parts: string[] = [];
      if (following.length) {
        const rows = following.map((row) => {
          const account = pick(row, "account_id");
          return { cells: [/^\d+$/.test(account) ? linkCell(X_USER_PAGE + account, account) : account, linkCell(pick(row, "user_link"))] };
        });
        parts.push(subheading(`Following (${count(following.length)})`) + tableMarkup({ headers: ["Account ID", "Profile URL"], rows, limit: 25 }, id(0)));
      }
      if (likes.length) {
        const rows = likes.map((row) => ({ cells: [pick(row, "tweet_id"), pick(row, "full_text", "text"), linkCell(pick(row, "expanded_url", "url"), "Open tweet")] }));
        parts.push(subheading(`Likes (${count(likes.length)})`) + tableMarkup({ headers: ["Tweet ID", "Text", "URL"], rows, limit: 25 }, id(1)));
      }
      if (tweets.length) {
        const rows = tweets.map((row) => ({
          cells: [pick(row, "tweet_id"), pick(row, "created_at"), pick(row, "source"), replies(row), counts(row)],
          sortTime: epochOf(row.created_at),
        }));
        parts.push(
          subheading(`Tweet Sources (${count(tweets.length)})`) + tableMarkup({ headers: ["Tweet ID", "Created", "Source", "Reply / Mentions", "Counts"], rows, limit: 25 }, id(2)),
        );
      }
      return parts.join("");
    },
  };
}

function billingSection(profile: ProfileExportForm): Section | undefined {
  if (profile.provider === "snapchat") return undefined;
  const rows = profile.billingProfiles
    .map((billing) => {
      const cells: Cell[] = [
        billing.billingName || billing.accountHolderName,
        billing.issuingBank,
        billing.phoneNumbers,
        billing.cardType,
        billing.last4,
        billing.expiration,
        billing.dateAdded,
        billing.status,
      ];
      return { cells, source: billing.source };
    })
    .filter((row) => row.cells.some((cell) => cellMarkup(cell) !== "-"));
  if (rows.length === 0) return undefined;
  const citation = (source: Profile["source"]) => (source ? [source.fileName, source.worksheet, source.rowNumber ? `row ${source.rowNumber}` : ""].filter(Boolean).join(", ") : "");
  return {
    key: "billing",
    title: "Billing",
    count: rows.length,
    body: (id) =>
      tableMarkup(
        {
          headers: ["Name", "Issuing Bank", "Phones", "Card", "Last4", "Expiration", "Date Added", "Status"],
          rows: rows.map((row) => {
            const cite = citation(row.source);
            return { cells: row.cells.map((cell, at) => (at < 3 && cite ? markup(`<span title="${escapeHtml(cite)}">${cellMarkup(cell)}</span>`) : cell)) };
          }),
          limit: 10,
        },
        id(0),
      ),
  };
}

const deviceLastSeen = (device: ProfileExportForm["devices"][number]) => epochOf(device.lastConnected || device.lastSync || device.familyDeviceLastSeen);
const deviceActivity = (device: ProfileExportForm["devices"][number]) =>
  [
    device.firstRegistered ? `First seen: ${device.firstRegistered}` : "",
    device.lastConnected || device.lastSync ? `Last seen: ${device.lastConnected || device.lastSync}` : "",
  ].filter(Boolean);

function devicesSection(profile: ProfileExportForm): Section | undefined {
  const devices = profile.devices;
  if (profile.provider === "snapchat") return snapchatDevicesSection(profile);
  if (devices.length === 0) return undefined;
  const sortAction = (target: string) => (devices.length > 1 ? button("Sort by Last Seen &darr;", `data-sort-last-seen="${target}"`) : "");
  if (profile.provider === "meta" && devices.some((d) => d.make || d.uuid || d.deviceId || d.androidId || d.advertisingId || d.active)) {
    return {
      key: "devices",
      title: "Devices",
      count: devices.length,
      actions: (id) => sortAction(id(0)),
      body: (id) =>
        `<div class="device-cards" id="${id(0)}">` +
        devices
          .map((d) => {
            const seen = deviceLastSeen(d);
            const heading = d.model || d.deviceName || d.kind || "Device";
            const line = [d.make, d.modelIdentifier, [d.osType, d.osVersion].filter(Boolean).join(" ")].filter(Boolean).join(" / ");
            return (
              `<article class="device-card"${seen !== undefined ? ` data-last-seen-ts="${seen}"` : ' data-last-seen-ts=""'}><h4>${escapeHtml(heading)}</h4>` +
              (line ? `<p>${escapeHtml(line)}</p>` : "") +
              fieldList([
                ["UUID", d.uuid],
                ["Device ID", d.deviceId],
                ["Android ID", d.androidId],
                ["Advertiser ID", d.advertisingId],
                ["First seen:", d.firstRegistered],
                ["Last seen:", d.lastConnected || d.lastSync],
              ]) +
              "</article>"
            );
          })
          .join("") +
        "</div>",
    };
  }
  const [headers, cells] =
    profile.provider === "textnow"
      ? [
          ["OS", "Device ID", "Push Token", "Device Activity"],
          (d: (typeof devices)[number]) => [[d.osType, d.osVersion].filter(Boolean).join(" "), d.deviceId || d.id, d.pushTokens, deviceActivity(d)],
        ]
      : profile.provider === "apple"
        ? [
            ["Device", "Serial Number", "IMEI", "IMEI 2", "Phone", "Device Activity"],
            (d: (typeof devices)[number]) => [
              d.model || d.deviceName || d.kind,
              d.serialNumber,
              d.imei,
              d.imei2,
              d.phoneNumbers?.length ? d.phoneNumbers : d.phoneNumber,
              deviceActivity(d),
            ],
          ]
        : [
            ["Device", "Android ID", "IMEI", "SIM Network", "Cell Network", "Device Activity"],
            (d: (typeof devices)[number]) => [d.model || d.deviceName || d.kind || d.id, d.androidId, d.imei, d.simNetwork, d.cellNetwork, deviceActivity(d)],
          ];
  return {
    key: "devices",
    title: "Devices",
    count: devices.length,
    actions: (id) => sortAction(id(0)),
    body: (id) => tableMarkup({ headers, rows: devices.map((d) => ({ cells: cells(d) as Cell[], lastSeen: deviceLastSeen(d) ?? Number.NaN })), limit: 10 }, id(0)),
  };
}

const ACTIVE_HOURS = 720;

function snapchatDevicesSection(profile: ProfileExportForm): Section | undefined {
  const devices = asRecords(profile.raw.snapchat_user_device).length
    ? asRecords(profile.raw.snapchat_user_device)
    : profile.devices.map((d) => ({ ...d }) as Record<string, unknown>);
  const tokens = asRecords(profile.raw.snapchat_push_tokens);
  if (devices.length + tokens.length === 0) return undefined;
  const anchor = profileAnchor(profile);
  const now = Date.now();
  return {
    key: "devices",
    title: "Devices",
    count: devices.length,
    actions: (id) =>
      (devices.length > 1 ? sortButton("Sort by Date", id(0)) : "") +
      csvButton("Export Devices", id(0), `${anchor}-snapchat-devices.csv`) +
      csvButton("Export Push Tokens", id(1), `${anchor}-snapchat-push-tokens.csv`),
    body: (id) => {
      const deviceRows = devices.map((d) => {
        const date = pick(d, "date", "last_seen", "lastConnected", "timestamp", "first_seen");
        const seen = epochOf(pick(d, "last_seen", "lastConnected", "date", "timestamp"));
        return {
          cells: [
            date,
            [pick(d, "source", "sourceDetail"), pick(d, "type", "kind", "model")].filter(Boolean).join(" / "),
            pick(d, "identifier", "device_id", "deviceId", "id"),
            seen !== undefined && now - seen <= ACTIVE_HOURS * 3_600_000 ? "Active in last 30 days" : "-",
          ],
          sortTime: epochOf(date),
        };
      });
      const tokenRows = tokens.map((t) => ({
        cells: [
          pick(t, "login", "login_time", "created"),
          [pick(t, "deletion", "deletion_time", "deleted"), pick(t, "deletion_reason", "reason") ? `(${pick(t, "deletion_reason", "reason")})` : ""].filter(Boolean).join(" "),
          pick(t, "device_type", "type") ? `${pick(t, "device_type", "type")} (v.${pick(t, "os_version", "version")})` : "",
          pick(t, "device_token", "token"),
        ],
      }));
      return (
        subheading(`Devices (${count(deviceRows.length)})`) +
        tableMarkup({ headers: ["Date", "Source / Type", "Identifier", "Activity"], rows: deviceRows, limit: 25 }, id(0)) +
        subheading(`Push Tokens (${count(tokenRows.length)})`) +
        tableMarkup({ headers: ["Login", "Deletion", "Device Type", "Device Token"], rows: tokenRows, limit: 25 }, id(1))
      );
    },
  };
}

function machinesSection(profile: ProfileExportForm): Section | undefined {
  if (profile.metaMachines.length === 0) return undefined;
  return {
    key: "machines",
    title: "Machine Cookies",
    count: profile.metaMachines.length,
    body: (id) =>
      '<div class="machine-list"><div class="machine-head"><span>Cookie ID</span><span>Date Range</span><span>Seen Count</span></div>' +
      profile.metaMachines
        .map((cookie, n) => {
          const dates = cookie.seen.length ? cookie.seen : cookie.firstSeen ? [cookie.firstSeen] : [];
          const first = dates[0];
          const last = dates[dates.length - 1];
          const range = first && last && first !== last ? `${textCell(first)} – ${textCell(last)}` : textCell(first);
          const rows = dates.map((date) => ({ cells: [date] }));
          return (
            `<div class="machine-row"><span>${escapeHtml(cookie.cookie)}</span><span>${range}</span><span>${escapeHtml(text(cookie.seenCount) || String(dates.length))}</span></div>` +
            (rows.length ? `<details class="machine-dates"><summary>Expand dates</summary>${tableMarkup({ headers: ["Date"], rows, limit: 10 }, id(n))}</details>` : "")
          );
        })
        .join("") +
      "</div>",
  };
}

function locationsSection(profile: ProfileExportForm): Section | undefined {
  const records = profile.locationRecords;
  if (records.length === 0) return undefined;
  const anchor = profileAnchor(profile);
  return {
    key: "locations",
    title: "Locations",
    count: records.length,
    actions: (id) => (records.length >= 2 ? sortButton("Sort by Date", id(0)) : "") + csvButton("Export Locations", id(0), `${anchor}-locations.csv`),
    body: (id) =>
      tableMarkup(
        {
          headers: ["Date/Time", "Page Name", "Source", "Rating", "Rating Explanation", "Latitude", "Longitude", "Radius"],
          rows: records.map((r) => ({
            cells: [r.dateTime, r.pageName || r.label, r.sourceLabel || r.sourceType, r.rating, r.ratingExplanation, r.latitude, r.longitude, r.radiusMeters],
            sortTime: epochOf(r.dateTime),
          })),
          limit: 10,
        },
        id(0),
      ),
  };
}

function lyftSection(profile: ProfileExportForm): Section | undefined {
  const trips = asRecords(profile.raw.lyft_rides);
  const logs = asRecords(profile.raw.lyft_gps_logs);
  if (trips.length + logs.length === 0) return undefined;
  const anchor = profileAnchor(profile);
  return {
    key: "lyft-activity",
    title: "Lyft Activity",
    count: trips.length,
    actions: (id) => sortButton("Sort Trips", id(0)) + csvButton("Export Trips", id(0), `${anchor}-lyft-trips.csv`),
    body: (id) =>
      `<div class="summary-chips">${stat("Trips", trips.length)}${stat("GPS logs", logs.length)}</div>` +
      subheading("Trips") +
      tableMarkup(
        {
          headers: ["Requested", "Ride Start", "Ride End", "Rider", "Requested Pickup", "Drop-off", "Status", "Request IP", "Transaction ID"],
          rows: trips.map((t) => ({
            cells: [
              pick(t, "ride_requested", "requested_at"),
              pick(t, "ride_start"),
              pick(t, "ride_end"),
              pick(t, "rider", "rider_name", "passenger"),
              pick(t, "requested_pickup", "pickup_address", "origin"),
              pick(t, "dropoff", "dropoff_address", "destination"),
              pick(t, "status", "ride_status"),
              pick(t, "request_ip", "ip"),
              pick(t, "transaction_id", "ride_id"),
            ],
            sortTime: epochOf(pick(t, "ride_requested", "ride_start")),
          })),
          limit: 25,
        },
        id(0),
      ),
  };
}

function flockSection(profile: ProfileExportForm): Section | undefined {
  const reads = asRecords(profile.raw.flock_reads);
  if (reads.length === 0) return undefined;
  const anchor = profileAnchor(profile);
  const leonardo = reads.some((read) => /leonardo/i.test(pick(read, "source", "network", "provider")));
  return {
    key: "flock-data",
    title: leonardo ? "Leonardo Data" : "Flock Data",
    count: reads.length,
    actions: (id) => sortButton("Sort Reads", id(0)) + csvButton("Export Reads", id(0), `${anchor}-flock-reads.csv`),
    body: (id) =>
      `<div class="summary-chips">${stat("Reads", reads.length)}</div>` +
      tableMarkup(
        {
          headers: ["Date/Time", "Plate", "State", "Vehicle", "Color", "Camera", "Network", "Latitude", "Longitude", "Image", "Source"],
          rows: reads.map((r) => ({
            cells: [
              pick(r, "capture_datetime_utc", "capture_datetime_raw", "date_time"),
              pick(r, "plate", "license_plate"),
              pick(r, "state", "plate_state"),
              [pick(r, "make", "vehicle_make"), pick(r, "model", "vehicle_model"), pick(r, "vehicle_type", "type")].filter(Boolean).join(" "),
              pick(r, "color", "vehicle_color"),
              pick(r, "camera", "camera_name"),
              pick(r, "network", "network_name"),
              pick(r, "latitude", "lat"),
              pick(r, "longitude", "lon", "lng"),
              linkCell(pick(r, "image_url", "image_link", "url"), "Open image"),
              pick(r, "source", "source_file"),
            ],
            sortTime: epochOf(pick(r, "capture_datetime_utc", "capture_datetime_raw")),
          })),
          limit: 50,
        },
        id(0),
      ),
  };
}

function communicationsSection(profile: ProfileExportForm): Section | undefined {
  const calls = asRecords(profile.raw.textnow_calls);
  const textnowMessages = profile.provider === "textnow" ? messageTotal(profile) : 0;
  if (calls.length > 0 || textnowMessages > 0) {
    const anchor = profileAnchor(profile);
    return {
      key: "communications",
      title: "Communications",
      count: calls.length + textnowMessages,
      actions: (id) => (calls.length ? sortButton("Sort Calls", id(0)) + csvButton("Export Calls", id(0), `${anchor}-textnow-calls.csv`) : ""),
      body: (id) =>
        `<div class="summary-chips">${stat("Messages", textnowMessages)}${stat("Calls", calls.length)}</div>` +
        (calls.length
          ? subheading(`Calls (${count(calls.length)})`) +
            tableMarkup(
              {
                headers: ["Started", "Direction", "From", "To", "Duration", "Type", "Status"],
                rows: calls.map((c) => {
                  const started = pick(c, "started_at", "start_time", "date", "timestamp");
                  return {
                    cells: [started, pick(c, "direction"), pick(c, "from"), pick(c, "to"), pick(c, "duration"), pick(c, "type", "call_type"), pick(c, "status")],
                    sortTime: epochOf(started),
                  };
                }),
                limit: 25,
              },
              id(0),
            )
          : "") +
        (textnowMessages ? '<p class="section-note">Message contents are available in the Zarvo communications workspace and dedicated message export.</p>' : ""),
    };
  }
  const messages = messageTotal(profile);
  const media = Array.isArray(profile.raw.meta_media_index) || mediaIndexCount(profile) > 0;
  if (messages === 0 && !media) return undefined;
  return {
    key: "communications",
    title: "Communications",
    count: messages,
    body: () => `<div class="summary-chips">${stat("Messages", messages)}</div><p class="section-note">Message content and media are excluded from this profile export.</p>`,
  };
}

export function messageTotal(profile: ProfileExportForm): number {
  const n = asRecord(profile.raw.record_counts).messages;
  return typeof n === "number" && Number.isFinite(n) ? n : 0;
}

export function mediaIndexCount(profile: ProfileExportForm): number {
  const n = asRecord(profile.raw.record_counts).media_index;
  return typeof n === "number" && Number.isFinite(n) ? n : 0;
}

function snapchatRawSection(profile: ProfileExportForm): Section | undefined {
  const parts: [string, unknown][] = [
    ["Public Profile", profile.raw.snapchat_user_profile],
    ["User Device", profile.raw.snapchat_user_device],
    ["Push Tokens", profile.raw.snapchat_push_tokens],
  ];
  const shown = parts.filter(
    ([, value]) => value !== undefined && value !== null && !(Array.isArray(value) && value.length === 0) && !(isRecord(value) && Object.keys(value).length === 0),
  );
  if (profile.provider !== "snapchat" || (profile.raw.snapchat_user_profile === undefined && profile.raw.snapchat_user_device === undefined)) return undefined;
  return {
    key: "snapchat-raw",
    title: "Snapchat Details",
    body: () => shown.map(([title, value]) => subheading(title) + `<pre class="report-json">${escapeHtml(JSON.stringify(value, null, 2))}</pre>`).join(""),
  };
}

const IPV4 = /^(?:25[0-5]|2[0-4]\d|1?\d?\d)(?:\.(?:25[0-5]|2[0-4]\d|1?\d?\d)){3}$/;

function emailsSection(profile: ProfileExportForm): Section | undefined {
  const records = profile.emailEvidence.filter(
    (r) => r.allEmails.length > 0 || r.domains.length > 0 || r.allIps.some((ip) => IPV4.test(ip.trim())) || r.publicIps.some((ip) => IPV4.test(ip.trim())),
  );
  if (records.length === 0) return undefined;
  const anchor = profileAnchor(profile);
  const senders = new Set(records.map((r) => text(r.from).toLowerCase()).filter(Boolean));
  const recipients = new Set(
    records
      .flatMap((r) =>
        text(r.to)
          .toLowerCase()
          .split(/[,;]\s*/),
      )
      .filter(Boolean),
  );
  const publicIps = new Set(records.flatMap((r) => r.publicIps));
  const categories = leadCategories(records);
  const domains = topDomains(records, 10);
  const newest = [...records].sort((a, b) => (epochOf(b.dateUtc || b.dateRaw) ?? -Infinity) - (epochOf(a.dateUtc || a.dateRaw) ?? -Infinity));
  return {
    key: "emails",
    title: "Emails",
    count: records.length,
    actions: (id) => sortButton("Sort by Date", id(1)) + csvButton("Export Emails", id(1), `${anchor}-email-evidence.csv`),
    body: (id) =>
      subheading("Email Smart Analysis") +
      fieldList([
        ["Records analyzed", count(records.length)],
        ["Unique senders", count(senders.size)],
        ["Unique recipients", count(recipients.size)],
        ["Unique public IPs", count(publicIps.size)],
        ["Lead categories", categories.length ? categories.join(" | ") : "No lead-category domains detected"],
      ]) +
      tableMarkup({ headers: ["Domain", "Count"], rows: domains.map(([domain, n]) => ({ cells: [domain, count(n)] })), limit: 10 }, id(0)) +
      tableMarkup(
        {
          headers: ["Date/Time", "From", "To", "Subject", "Public IPs", "Source"],
          rows: newest.map((r) => ({
            cells: [r.dateUtc || r.dateRaw, r.from, r.to, r.subject || "(No Subject Header)", r.publicIps.length ? r.publicIps : r.allIps, r.sourceName || r.sourceFile],
            sortTime: epochOf(r.dateUtc || r.dateRaw),
          })),
          limit: 12,
        },
        id(1),
      ),
  };
}

function ipActivitySection(profile: ProfileExportForm): Section | undefined {
  const rows = profile.ipAddresses;
  if (rows.length === 0) return undefined;
  const anchor = profileAnchor(profile);
  return {
    key: "ip-activity",
    title: "IP Activity",
    count: rows.length,
    actions: (id) => (rows.length >= 2 ? sortButton("Sort by Date", id(0)) : "") + csvButton("Export IPs", id(0), `${anchor}-ip-activity.csv`),
    body: (id) =>
      tableMarkup(
        {
          headers: ["Time", "IP:Port", "Route", "Status", "Source"],
          rows: rows.map((row) => {
            const time = row.dateTime || row.firstSeen || row.lastSeen;
            return { cells: [time, row.ip, row.route, row.status, row.sourceDetail || row.type || text(row.source)], sortTime: epochOf(time) };
          }),
          limit: 10,
          className: "ip-activity-table",
        },
        id(0),
      ),
  };
}

const CARD_ORDER = [
  "contact",
  "supplemental",
  "public-profile",
  "google-voice",
  "activity-aggregates",
  "x-activity",
  "billing",
  "devices",
  "machines",
  "locations",
  "lyft-activity",
  "flock-data",
  "communications",
  "snapchat-raw",
  "emails",
  "ip-activity",
];
const INDEX_ORDER = [
  "contact",
  "public-profile",
  "google-voice",
  "activity-aggregates",
  "x-activity",
  "billing",
  "devices",
  "machines",
  "emails",
  "locations",
  "lyft-activity",
  "flock-data",
  "communications",
  "snapchat-raw",
  "ip-activity",
];

/** The sections of a profile in card order; the supplemental tables follow Contact. */
export function profileSections(profile: ProfileExportForm, source: Profile): Section[] {
  const builders: Record<string, (p: ProfileExportForm, source: Profile) => Section | Section[] | undefined> = {
    contact: contactSection,
    supplemental: supplementalSections,
    "public-profile": publicProfileSection,
    "google-voice": googleVoiceSection,
    "activity-aggregates": activitySection,
    "x-activity": xActivitySection,
    billing: billingSection,
    devices: devicesSection,
    machines: machinesSection,
    locations: locationsSection,
    "lyft-activity": lyftSection,
    "flock-data": flockSection,
    communications: communicationsSection,
    "snapchat-raw": snapchatRawSection,
    emails: emailsSection,
    "ip-activity": ipActivitySection,
  };
  return CARD_ORDER.flatMap((key) => {
    const built = builders[key]?.(profile, source);
    return built === undefined ? [] : Array.isArray(built) ? built : [built];
  });
}

export const indexRank = (key: string) => (key.startsWith("supplemental-") ? INDEX_ORDER.length + Number(key.slice(13)) : INDEX_ORDER.indexOf(key));

// ---- the document ---------------------------------------------------------
