// The HTML profile report: one self-contained, interactive file that looks
// like the program's own profile pages. Every text from a return is escaped;
// only web addresses become links, and those ask before they are followed.
import appStyle from "../../ui/styles.css?inline";
import { caseIpTable, profileExportForm, type ExportSection, type ProfileExportForm } from "../../model/exportForm";
import { readReturnTimestamp, hasClockTime, lenientMillis } from "../../model/returnTime";
import { formatCalendarDate, formatInstantInZone, FULL_ZONE_LIST, zoneChoice } from "../../model/zones";
import { wallTimeInZone, type WallTime } from "../../model/dateText";
import type { CaseDetails, CaseFile, Profile } from "../../model/types";
import { asRecord, asRecords, isRecord } from "../../model/values";
import { escapeHtml, isWebAddress } from "../exhibit/exhibitRenderer";
import { LINK_GUARD_SCRIPT } from "../exhibit/exhibitScripts";
import { leadCategories, topDomains } from "./emailLeads";
import { REPORT_SCRIPT } from "./reportScript";
import { REPORT_STYLE } from "./reportStyle";

export type ReportTheme = "light" | "dark";

/** Markup this file built itself; it passes into a cell unchanged. */
interface Markup {
  html: string;
}
type Cell = Markup | string | number | boolean | null | undefined | readonly unknown[] | Record<string, unknown>;

interface Row {
  cells: Cell[];
  sortTime?: number;
  lastSeen?: number;
  title?: string;
}

interface Table {
  headers: string[];
  rows: Row[];
  limit: number;
  className?: string;
  /** Cells are plain texts: records as JSON, times by the plain-table rule. */
  plainText?: boolean;
  timeColumns?: readonly number[];
}

interface Section {
  key: string;
  title: string;
  count?: number;
  className?: string;
  /** The body's markup; table ids are given by `tableId`. */
  body: (tableId: (n: number) => string) => string;
  actions?: (tableId: (n: number) => string) => string;
}

const markup = (html: string): Markup => ({ html });
const isMarkup = (cell: unknown): cell is Markup =>
  isRecord(cell) && typeof cell.html === "string" && Object.keys(cell).length === 1;

export const PROVIDER_ORDER = ["apple", "google", "geofence", "meta", "whatsapp", "textnow", "pinger", "tiktok", "snapchat", "discord", "x", "kick", "unknown"];

export const profileAnchor = (profile: Pick<Profile, "provider" | "id">) => `${profile.provider}-${profile.id}`;
export const sectionAnchor = (anchor: string, key: string) => `${anchor}--section-${key}`;

const text = (value: unknown): string =>
  value === undefined || value === null ? "" : typeof value === "string" ? value.trim() : typeof value === "number" || typeof value === "boolean" ? String(value) : "";

/** The first field of a record that holds a text. */
function pick(record: unknown, ...names: string[]): string {
  const row = asRecord(record);
  for (const name of names) {
    const value = text(row[name]);
    if (value) return value;
  }
  return "";
}

const count = (n: number) => n.toLocaleString("en-US");

// ---- time values ----------------------------------------------------------

const MONTH_WORDS = "january|february|march|april|may|june|july|august|september|october|november|december|jan|feb|mar|apr|jun|jul|aug|sep|sept|oct|nov|dec";
const DAY_WORDS = "monday|tuesday|wednesday|thursday|friday|saturday|sunday|mon|tue|tues|wed|thu|thur|thurs|fri|sat|sun";
const ZONE_WORDS = "utc|gmt|z|t|am|pm|at|est|edt|cst|cdt|mst|mdt|pst|pdt|akst|akdt|hst|hdt|ast|adt|bst|cet|cest|eet|eest|wet|west|ist|jst|aest|aedt";
const HAS_DATE = new RegExp(`\\d{4}-\\d{2}-\\d{2}|\\b(?:${MONTH_WORDS})\\b|\\b\\d{1,2}/\\d{1,2}/\\d{2}(?:\\d{2})?\\b`, "i");
const DATE_WORD = new RegExp(`^(?:${MONTH_WORDS}|${DAY_WORDS}|${ZONE_WORDS})$`, "i");

export interface TimeValue {
  epoch: number;
  normalized: string;
  dateOnly: boolean;
}

/** A cell text read as a time, when it is one and holds nothing else. */
export function timeValue(raw: string): TimeValue | undefined {
  const value = raw.trim();
  if (!value || !HAS_DATE.test(value)) return undefined;
  // Digits (with an ISO "T" or "Z" glued to them) and punctuation aside, every word is a date or time word.
  const words = value.replace(/\d+(?:[.,]\d+)?[TZ]?/gi, " ").split(/[\s,./:+()-]+/).filter(Boolean);
  if (!words.every((word) => DATE_WORD.test(word))) return undefined;
  const epoch = readReturnTimestamp(value, true) ?? lenientMillis(value);
  if (!Number.isFinite(epoch)) return undefined;
  const dateOnly = !hasClockTime(value);
  const normalized = dateOnly
    ? `${formatCalendarDate(wallTimeInZone(epoch, "UTC") as WallTime)} UTC`
    : formatInstantInZone(epoch, "UTC");
  return { epoch, normalized, dateOnly };
}

function timeMarkup(raw: string, time: TimeValue): string {
  return (
    `<span class="time-value-export" data-time-value="${escapeHtml(time.normalized)}" data-time-epoch="${time.epoch}"` +
    ` data-time-raw="${escapeHtml(raw)}" data-time-normalized="${escapeHtml(time.normalized)}"` +
    `${time.dateOnly ? ' data-time-date-only="true"' : ""}>${escapeHtml(time.normalized)}</span>`
  );
}

/** A text as a cell shows it: a time as a switchable time element, anything else escaped; "-" when empty. */
export function textCell(value: unknown): string {
  const raw = text(value);
  if (!raw) return "-";
  const time = timeValue(raw);
  return time ? timeMarkup(raw, time) : escapeHtml(raw);
}

const epochOf = (value: unknown): number | undefined => {
  const raw = text(value);
  if (!raw) return undefined;
  const ms = readReturnTimestamp(raw, true) ?? lenientMillis(raw);
  return Number.isFinite(ms) ? ms : undefined;
};

function cellMarkup(cell: Cell): string {
  if (isMarkup(cell)) return cell.html;
  if (Array.isArray(cell)) {
    const values = cell.map((value) => (isRecord(value) ? recordLines(value) : textCell(value))).filter((line) => line !== "-");
    return values.length === 0 ? "-" : values.join("<br>");
  }
  if (isRecord(cell)) return recordLines(cell);
  return textCell(cell);
}

function recordLines(record: Record<string, unknown>): string {
  const lines = Object.entries(record)
    .filter(([, value]) => text(value) !== "" || (typeof value === "object" && value !== null))
    .map(([key, value]) => `${escapeHtml(key.replace(/_/g, " "))}: ${typeof value === "object" ? escapeHtml(JSON.stringify(value)) : textCell(value)}`);
  return lines.length === 0 ? "-" : lines.join("<br>");
}

/** A plain-text table's cell: a time column's ISO time with an offset is a time value; a clock time without one says so. */
function plainCell(value: unknown, isTimeColumn: boolean): string {
  if (value === undefined || value === null || value === "") return "-";
  if (typeof value === "object") return escapeHtml(JSON.stringify(value));
  const raw = text(value);
  if (!isTimeColumn) return escapeHtml(raw) || "-";
  if (/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:Z|[+-]\d{2}:?\d{2})$/i.test(raw)) {
    const time = timeValue(raw);
    if (time) return timeMarkup(raw, time);
  }
  if (/\d{1,2}:\d{2}/.test(raw)) return `${escapeHtml(raw)} (device local time; zone not recorded)`;
  return escapeHtml(raw);
}

/** A link to a web address from a return, behind the report's link guard; any other address is only text. */
export function linkCell(href: unknown, label?: string): Markup {
  const address = text(href);
  if (!address) return markup("-");
  if (!isWebAddress(address)) return markup(escapeHtml(address));
  return markup(`<a href="${escapeHtml(address)}" target="_blank" rel="noopener noreferrer">${escapeHtml(label || address)}</a>`);
}

// ---- layout ---------------------------------------------------------------

function tableMarkup(table: Table, id: string): string {
  if (table.rows.length === 0) return '<p class="empty-state">No records found.</p>';
  const columns = new Set(table.timeColumns ?? []);
  const head = table.headers.map((header) => `<th scope="col">${escapeHtml(header)}</th>`).join("");
  const rows = table.rows.map((row, index) => {
    const attributes = [`data-table-row`, `data-row-index="${index}"`];
    if (row.sortTime !== undefined) attributes.push(`data-sort-time="${row.sortTime}"`);
    if (row.lastSeen !== undefined) attributes.push(`data-last-seen-ts="${row.lastSeen}"`);
    if (row.title) attributes.push(`title="${escapeHtml(row.title)}"`);
    if (index >= table.limit) attributes.push("hidden");
    const cells = row.cells.map((cell, at) => `<td>${table.plainText && !isMarkup(cell) ? plainCell(cell, columns.has(at)) : cellMarkup(cell)}</td>`);
    return `<tr ${attributes.join(" ")}>${cells.join("")}</tr>`;
  });
  const hidden = Math.max(0, table.rows.length - table.limit);
  const more = hidden > 0 ? `<button type="button" class="report-button table-more" data-more-target="${id}">More (${hidden})</button>` : "";
  const wrapClass = ["meta-record-scroll", table.className].filter(Boolean).join(" ");
  return (
    `<div class="${wrapClass}" data-table-wrap><table class="meta-record-table" id="${id}" data-row-limit="${table.limit}">` +
    `<thead><tr>${head}</tr></thead><tbody>${rows.join("")}</tbody></table></div>${more}`
  );
}

function fieldList(fields: readonly (readonly [string, Cell])[]): string {
  const shown = fields.filter(([, value]) => {
    const html = cellMarkup(value);
    return html !== "-" && html !== "";
  });
  return `<dl class="report-fields">${shown.map(([label, value]) => `<div><dt>${escapeHtml(label)}</dt><dd>${cellMarkup(value)}</dd></div>`).join("")}</dl>`;
}

const button = (label: string, attributes: string) => `<button type="button" class="report-button" ${attributes}>${label}</button>`;
const sortButton = (label: string, tableId: string) => button(`${label} &darr;`, `data-sort-target="${tableId}"`);
const csvButton = (label: string, tableId: string, name: string) => button(escapeHtml(label), `data-csv-target="${tableId}" data-csv-name="${escapeHtml(name)}"`);
const subheading = (title: string) => `<h4 class="report-subheading">${escapeHtml(title)}</h4>`;
const stat = (label: string, n: number) => `<span class="summary-chip">${escapeHtml(label)}: ${count(n)}</span>`;

function sectionMarkup(section: Section, anchor: string): string {
  const id = sectionAnchor(anchor, section.key);
  const tableId = (n: number) => `${id}--table-${n}`;
  const classes = ["profile-section", "profile-section-wide", section.className ?? `section-${section.key}`].join(" ");
  const chip = section.count !== undefined ? `<span class="section-count">${count(section.count)}</span>` : "";
  return (
    `<section class="${classes}" id="${id}" data-section="${escapeHtml(section.key)}" data-section-key="${escapeHtml(section.key)}" data-section-title="${escapeHtml(section.title)}">` +
    `<div class="section-title-row"><h3>${escapeHtml(section.title)}</h3>${chip}<div class="section-actions">${section.actions?.(tableId) ?? ""}` +
    `<button type="button" class="report-button" data-collapse-toggle aria-expanded="true">Collapse</button></div></div>` +
    `<div class="profile-section-body">${section.body(tableId)}</div></section>`
  );
}

// ---- sections -------------------------------------------------------------

const EMPTY_MARKERS = new Set(["no responsive record", "no responsive records", "n/a", "na", "none", "null", "unknown", "-", "--", "(none)"]);
const usable = (value: unknown) => {
  const t = text(value);
  return t !== "" && !EMPTY_MARKERS.has(t.toLowerCase());
};
const usableText = (value: unknown) => (usable(value) ? text(value) : "");
const usableList = (values: readonly unknown[] | undefined) => (values ?? []).filter(usable).map(text);
const looksLikeEmail = (value: string) => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(value);

/** A value with its status in parentheses, one per line. */
const withStatus = (values: unknown) =>
  asRecords(values)
    .filter((item) => usable(item.value))
    .map((item) => (text(item.status) ? `${text(item.value)} (${text(item.status)})` : text(item.value)));

function snapchatContact(profile: ProfileExportForm, source: Profile): Section | undefined {
  const account = asRecord(source.raw.snapchat_account);
  const history = asRecords(source.raw.snapchat_username_history).filter((entry) => usable(entry.username));
  const created = usable(account.created)
    ? markup(textCell(account.created) + (usable(account.created_ip) ? `<br>IP: ${escapeHtml(text(account.created_ip))}` : ""))
    : "";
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
    ["Username History", markup(history.map((entry) => `${escapeHtml(text(entry.username))}${text(entry.updated_at) ? ` ${textCell(entry.updated_at)}` : ""}`).join("<br>") || "-")],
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
  const headers = ["Voice Number", "Email", "Name", "Google Account ID", "Signup IP", "Start Time", "Status", "Type", "Time Zone", "Last Outbound Call", "Last Outbound SMS", "Country", "Forwarding Numbers", "SIP Addresses"];
  const rows = profile.googleVoice.map((line) => ({
    cells: [line.voiceNumber, line.email, line.name, line.googleAccountId, line.signupIp, line.startTime, line.subscriberStatus, line.subscriberType, line.timezone, line.lastOutboundCallTime, line.lastOutboundSmsTime, line.country, line.forwardingNumbers, line.sipAddresses],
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
        .map((group, n) =>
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
        parts.push(subheading(`Tweet Sources (${count(tweets.length)})`) + tableMarkup({ headers: ["Tweet ID", "Created", "Source", "Reply / Mentions", "Counts"], rows, limit: 25 }, id(2)));
      }
      return parts.join("");
    },
  };
}

function billingSection(profile: ProfileExportForm): Section | undefined {
  if (profile.provider === "snapchat") return undefined;
  const rows = profile.billingProfiles
    .map((billing) => {
      const cells: Cell[] = [billing.billingName || billing.accountHolderName, billing.issuingBank, billing.phoneNumbers, billing.cardType, billing.last4, billing.expiration, billing.dateAdded, billing.status];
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
  [device.firstRegistered ? `First seen: ${device.firstRegistered}` : "", device.lastConnected || device.lastSync ? `Last seen: ${device.lastConnected || device.lastSync}` : ""].filter(Boolean);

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
      ? [["OS", "Device ID", "Push Token", "Device Activity"], (d: (typeof devices)[number]) => [[d.osType, d.osVersion].filter(Boolean).join(" "), d.deviceId || d.id, d.pushTokens, deviceActivity(d)]]
      : profile.provider === "apple"
        ? [["Device", "Serial Number", "IMEI", "IMEI 2", "Phone", "Device Activity"], (d: (typeof devices)[number]) => [d.model || d.deviceName || d.kind, d.serialNumber, d.imei, d.imei2, d.phoneNumbers?.length ? d.phoneNumbers : d.phoneNumber, deviceActivity(d)]]
        : [["Device", "Android ID", "IMEI", "SIM Network", "Cell Network", "Device Activity"], (d: (typeof devices)[number]) => [d.model || d.deviceName || d.kind || d.id, d.androidId, d.imei, d.simNetwork, d.cellNetwork, deviceActivity(d)]];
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
  const devices = asRecords(profile.raw.snapchat_user_device).length ? asRecords(profile.raw.snapchat_user_device) : profile.devices.map((d) => ({ ...d }) as Record<string, unknown>);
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
          cells: [date, [pick(d, "source", "sourceDetail"), pick(d, "type", "kind", "model")].filter(Boolean).join(" / "), pick(d, "identifier", "device_id", "deviceId", "id"), seen !== undefined && now - seen <= ACTIVE_HOURS * 3_600_000 ? "Active in last 30 days" : "-"],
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
                  return { cells: [started, pick(c, "direction"), pick(c, "from"), pick(c, "to"), pick(c, "duration"), pick(c, "type", "call_type"), pick(c, "status")], sortTime: epochOf(started) };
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

function messageTotal(profile: ProfileExportForm): number {
  const n = asRecord(profile.raw.record_counts).messages;
  return typeof n === "number" && Number.isFinite(n) ? n : 0;
}

function mediaIndexCount(profile: ProfileExportForm): number {
  const n = asRecord(profile.raw.record_counts).media_index;
  return typeof n === "number" && Number.isFinite(n) ? n : 0;
}

function snapchatRawSection(profile: ProfileExportForm): Section | undefined {
  const parts: [string, unknown][] = [
    ["Public Profile", profile.raw.snapchat_user_profile],
    ["User Device", profile.raw.snapchat_user_device],
    ["Push Tokens", profile.raw.snapchat_push_tokens],
  ];
  const shown = parts.filter(([, value]) => value !== undefined && value !== null && !(Array.isArray(value) && value.length === 0) && !(isRecord(value) && Object.keys(value).length === 0));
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
  const recipients = new Set(records.flatMap((r) => text(r.to).toLowerCase().split(/[,;]\s*/)).filter(Boolean));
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

const CARD_ORDER = ["contact", "supplemental", "public-profile", "google-voice", "activity-aggregates", "x-activity", "billing", "devices", "machines", "locations", "lyft-activity", "flock-data", "communications", "snapchat-raw", "emails", "ip-activity"];
const INDEX_ORDER = ["contact", "public-profile", "google-voice", "activity-aggregates", "x-activity", "billing", "devices", "machines", "emails", "locations", "lyft-activity", "flock-data", "communications", "snapchat-raw", "ip-activity"];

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

const indexRank = (key: string) => (key.startsWith("supplemental-") ? INDEX_ORDER.length + Number(key.slice(13)) : INDEX_ORDER.indexOf(key));

// ---- the document ---------------------------------------------------------

const displayName = (profile: Profile | ProfileExportForm) => profile.displayName || profile.primaryIdentifier || profile.id;

function summaryChips(profile: ProfileExportForm): string {
  const chips: [string, number][] = [
    ["Devices", profile.devices.length],
    ["IP Activity", profile.ipAddresses.length],
  ];
  const optional: [string, number][] = [
    ["Messages", messageTotal(profile)],
    ["Media Index", Array.isArray(profile.raw.meta_media_index) ? profile.raw.meta_media_index.length : mediaIndexCount(profile)],
    ["TextNow", profile.provider === "textnow" ? asRecords(profile.raw.textnow_calls).length + messageTotal(profile) : 0],
    ["Lyft Trips", asRecords(profile.raw.lyft_rides).length],
    ["Flock Reads", asRecords(profile.raw.flock_reads).length],
    ["X Activity", asRecords(profile.raw.x_following).length + asRecords(profile.raw.x_likes).length + asRecords(profile.raw.x_tweets).length],
    ["Emails", profile.emailEvidence.length],
  ];
  chips.push(...optional.filter(([, n]) => n > 0));
  return `<div class="summary-chips">${chips.map(([label, n]) => stat(label, n)).join("")}</div>`;
}

function profileCard(profile: ProfileExportForm, sections: Section[], active: boolean): string {
  const anchor = profileAnchor(profile);
  return (
    `<article class="profile-card${active ? " active" : ""}" id="${escapeHtml(anchor)}" data-profile-id="${escapeHtml(anchor)}">` +
    `<header class="profile-header"><p class="eyebrow">${escapeHtml(profile.providerLabel || profile.provider)}</p>` +
    `<h2>${escapeHtml(displayName(profile))}</h2><p class="profile-id">${escapeHtml(profile.profileIdLabel || "Profile ID")}: ${escapeHtml(profile.id)}</p>` +
    `<div class="profile-seen"><span>First Seen: ${textCell(profile.firstSeen)}</span><span>Last Seen: ${textCell(profile.lastSeen)}</span></div></header>` +
    summaryChips(profile) +
    sections.map((section) => sectionMarkup(section, anchor)).join("") +
    "</article>"
  );
}

function providerLabel(profiles: readonly ProfileExportForm[], provider: string): string {
  const label = profiles[0]?.providerLabel?.trim().replace(/\s+account$/i, "");
  return label || provider.toUpperCase();
}

function providersInOrder(profiles: readonly ProfileExportForm[]): string[] {
  const seen = [...new Set(profiles.map((profile) => profile.provider))];
  return [...PROVIDER_ORDER.filter((key) => seen.includes(key)), ...seen.filter((key) => !PROVIDER_ORDER.includes(key))];
}

function navigator(profiles: readonly ProfileExportForm[], sectionsOf: Map<ProfileExportForm, Section[]>, first: ProfileExportForm | undefined): string {
  return providersInOrder(profiles)
    .map((provider) => {
      const members = profiles.filter((profile) => profile.provider === provider);
      const entries = members.map((profile) => {
        const anchor = profileAnchor(profile);
        const index = [...(sectionsOf.get(profile) ?? [])]
          .sort((a, b) => indexRank(a.key) - indexRank(b.key))
          .map((section) => `<button type="button" class="section-index-button" data-profile-target="${escapeHtml(anchor)}" data-section-target="${escapeHtml(sectionAnchor(anchor, section.key))}">${escapeHtml(section.title)}</button>`)
          .join("");
        return (
          `<div class="profile-nav-entry${profile === first ? " active" : ""}" data-profile-id="${escapeHtml(anchor)}">` +
          `<a class="profile-nav-link" href="#${escapeHtml(anchor)}" data-profile-target="${escapeHtml(anchor)}"><strong>${escapeHtml(profile.profileIdLabel || "Profile ID")}: ${escapeHtml(profile.id)}</strong>` +
          `<span>${escapeHtml(displayName(profile))}</span></a><div class="section-index">${index}</div></div>`
        );
      });
      return `<div class="provider-group"><div class="provider-group-head"><span>${escapeHtml(providerLabel(members, provider))}</span><span class="section-count">${count(members.length)}</span></div>${entries.join("")}</div>`;
    })
    .join("");
}

export interface ReportCaseDetails extends CaseDetails {
  /** The investigator's title the case card shows. */
  investigatorTitleShown: string;
}

/** JSON in a script element that no text inside can end early. */
const dataJson = (value: unknown) => JSON.stringify(value).replace(/</g, "\\u003c");

/** The report's data block: every IP row of the report's profiles in the case zone, without network operators. */
export function ipDataBlock(profiles: readonly ProfileExportForm[], caseDetails: CaseDetails): { headers: string[]; rows: string[][] } {
  const providers = providersInOrder(profiles).map((provider) => {
    const members = profiles.filter((profile) => profile.provider === provider);
    return { key: provider, displayName: providerLabel(members, provider), icon: "", profiles: members as unknown as Profile[] };
  });
  const table = caseIpTable({ providers } as unknown as CaseFile, new Map(), zoneChoice(caseDetails.timeZone));
  const operator = table.headers.indexOf("ISP / Network Operator");
  return {
    headers: table.headers.filter((_, column) => column !== operator),
    rows: table.rows.map((row) => row.filter((_, column) => column !== operator)),
  };
}

export function render(title: string, subtitle: string, profiles: readonly Profile[], caseDetails: ReportCaseDetails, theme: ReportTheme): string {
  const forms = profiles.map(profileExportForm);
  const sectionsOf = new Map(forms.map((form, at) => [form, profileSections(form, profiles[at])]));
  const first = forms[0];
  const zone = zoneChoice(caseDetails.timeZone).value;
  const pressed = (value: string) => String(theme === value);
  const cardRow = (label: string, value: string) => `<div class="case-card-row"><span>${escapeHtml(label)}</span><strong>${escapeHtml(value.trim() || "-")}</strong></div>`;
  const bodyClasses = [`export-theme-${theme}`, ...(theme === "light" ? ["evidence-theme-light", "theme-light"] : [])].join(" ");
  const zones = dataJson(FULL_ZONE_LIST.map(({ value, label }) => ({ value, label })));
  return [
    "<!doctype html>",
    '<html lang="en">',
    "<head>",
    '<meta charset="UTF-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
    `<title>${escapeHtml(title)}</title>`,
    `<style>${appStyle}\n${REPORT_STYLE}</style>`,
    "</head>",
    `<body class="${bodyClasses}">`,
    `<div class="main-layout export-shell theme-${theme}">`,
    '<aside class="export-sidebar">',
    `<h1>${escapeHtml(title)}</h1>`,
    `<p class="export-subtitle">${escapeHtml(subtitle)}</p>`,
    '<div class="case-card">',
    cardRow("Case Number", caseDetails.caseNumber),
    cardRow("Case Name", caseDetails.caseName),
    cardRow("Agency", caseDetails.agency),
    cardRow(caseDetails.investigatorTitleShown, caseDetails.investigator),
    "</div>",
    `<nav class="profile-navigator" aria-label="Profiles">${navigator(forms, sectionsOf, first)}</nav>`,
    "</aside>",
    '<main class="export-main">',
    '<div class="export-top-bar">',
    `<div class="export-top-title"><strong>Profile Navigator</strong><span>${count(forms.length)} ${forms.length === 1 ? "profile" : "profiles"}</span></div>`,
    '<div class="report-group" role="group" aria-label="Appearance">',
    `<button type="button" class="report-button" data-report-theme="dark" aria-pressed="${pressed("dark")}">Dark</button>`,
    `<button type="button" class="report-button" data-report-theme="light" aria-pressed="${pressed("light")}">Light</button>`,
    "</div>",
    '<div class="report-group" role="group" aria-label="Time display mode"><span class="report-group-label">Time Display</span>',
    '<button type="button" class="report-button active" data-time-display="normalized" aria-pressed="true">Normalized</button>',
    '<button type="button" class="report-button" data-time-display="raw" aria-pressed="false">Raw Source</button>',
    '<select id="report-timezone" aria-label="Time zone"></select>',
    "</div>",
    '<button type="button" class="report-button" id="export-all-ips">Export All IPs</button>',
    "</div>",
    forms.length === 0 ? '<p class="empty-state">No profiles found.</p>' : forms.map((form) => profileCard(form, sectionsOf.get(form) ?? [], form === first)).join(""),
    "</main>",
    "</div>",
    `<script type="application/json" id="profile-ip-export-data">${dataJson(ipDataBlock(forms, caseDetails))}</script>`,
    `<script>${LINK_GUARD_SCRIPT}</script>`,
    `<script>var ZONES = ${zones}; var REPORT_ZONE = ${dataJson(zone)};\n${REPORT_SCRIPT}</script>`,
    "</body>",
    "</html>",
  ].join("\n");
}
