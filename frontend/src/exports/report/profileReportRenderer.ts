// The HTML profile report: one self-contained, interactive file that looks
// like the program's own profile pages. Every text from a return is escaped;
// only web addresses become links, and those ask before they are followed.
import appStyle from "../../ui/styles.css?inline";
import { caseIpTable, profileExportForm, type ProfileExportForm } from "../../model/exportForm";
import { FULL_ZONE_LIST, zoneChoice } from "../../model/zones";
import type { CaseDetails, CaseFile, Profile } from "../../model/types";
import { asRecords } from "../../model/values";
import { escapeHtml } from "../exhibit/exhibitRenderer";
import { LINK_GUARD_SCRIPT } from "../exhibit/exhibitScripts";
import { REPORT_SCRIPT } from "./reportScript";
import { REPORT_STYLE } from "./reportStyle";
import { type ReportTheme, type Section, PROVIDER_ORDER, profileAnchor, sectionAnchor, count, textCell, stat, sectionMarkup } from "./reportMarkup";
import { messageTotal, mediaIndexCount, profileSections, indexRank } from "./reportSections";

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
          .map(
            (section) =>
              `<button type="button" class="section-index-button" data-profile-target="${escapeHtml(anchor)}" data-section-target="${escapeHtml(sectionAnchor(anchor, section.key))}">${escapeHtml(section.title)}</button>`,
          )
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
