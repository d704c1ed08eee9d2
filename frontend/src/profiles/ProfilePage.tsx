// The profile page: the hero, the display-zone toolbar, the data guide and
// every section of one account under its anchor, narrowed to the date range;
// and the communications reader and media gallery frames that replace the
// card while open. Sections whose screens are not in this version show their
// title and a plain note.

import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Modal } from "../app/dialogs/Modal";
import { notInThisVersion } from "../app/workspace/notBuilt";
import { parseDateText } from "../model/dateText";
import { adjustSections, appViewId, communicationApps, contactInRangeTest, type AdjustedSection, type RangeBounds, type RangeResult } from "../model/rangeCounts";
import { storeDescriptorCount, storeDescriptorPath } from "../model/recordStores";
import { profileSections } from "../model/sections";
import { readWholeIpLog } from "../model/storeReading";
import type { IpAddressRow, Profile } from "../model/types";
import { tableDisplay } from "../model/returnTime";
import { asRecord, asRecords, firstValue, flattenValues } from "../model/values";
import { formatInstantInZone, SHORT_ZONE_LIST, zoneNote } from "../model/zones";
import { AddressBookSection } from "./AddressBookSection";
import { captureAnchor, restoreAnchor, sectionAnchor, type ScrollAnchor } from "./anchors";
import { DataGuideDialog, hasGuide } from "./DataGuideDialog";
import { useLazySectionRows } from "./lazySectionRows";
import { focusSection, watchVisibleSections, type FocusRequest } from "./sectionFocus";
import { PHOTO_LOCATIONS_FAILED, useStoredLocations } from "./storedLocations";
import { useRangeCounts } from "./useRangeCounts";
import { DiscordActivitySection } from "./sections/DiscordActivitySection";
import { ProfileIpActivity } from "./sections/IpActivitySection";
import { MachineCookiesSection } from "./sections/MachineCookiesSection";
import { MetaRelationshipsSection } from "./sections/MetaRelationshipsSection";

export interface ViewRequest {
  nonce: number;
  viewId: string;
  /** A message to bring into view once the reader is open (a search hit, a bookmark). */
  messageId?: string;
}

export interface ProfilePageProps {
  profile: Profile;
  zone: string;
  onZone: (zone: string) => void;
  range: RangeBounds;
  focus: FocusRequest | null;
  viewRequest: ViewRequest | null;
  onVisibleSection: (key: string) => void;
  /** The reader views' scroll anchors, kept by the workspace while the case is open. */
  anchors: Map<string, ScrollAnchor>;
  /** The case's inputs, where a value's source file is looked for. */
  sourcePaths?: readonly string[];
}

type Mode = "page" | "reader" | "gallery";

/** A conversation view opened beside the main list (an app's messages). */
interface SubView {
  id: string;
  label: string;
  count: number;
}

export const ANCHOR_SAVE_MS = 220;

/**
 * A reader view's scroll box: its anchor is saved on leaving and 220 ms after
 * scrolling stops, and restored on entering.
 */
function ReaderView({
  viewId,
  saved,
  keep,
  children,
}: {
  viewId: string;
  saved: ScrollAnchor | undefined;
  /** Keeps the view's anchor; one made before the page forgot its places keeps nothing. */
  keep: (viewId: string, anchor: ScrollAnchor) => void;
  children: ReactNode;
}) {
  const ref = useRef<HTMLDivElement>(null);
  // Restored once on entering (the view is drawn anew for each view id).
  useLayoutEffect(() => {
    const view = ref.current;
    if (!view) return;
    const cancel = saved ? restoreAnchor(view, saved) : () => {};
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onScroll = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => keep(viewId, captureAnchor(view)), ANCHOR_SAVE_MS);
    };
    view.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      cancel();
      if (timer) clearTimeout(timer);
      view.removeEventListener("scroll", onScroll);
      keep(viewId, captureAnchor(view));
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <div className="reader-view" ref={ref} data-view-id={viewId}>
      {children}
    </div>
  );
}

/** A time in the display zone; the raw text when it does not read, "Unknown" when absent. */
export function shownTime(value: string | undefined, zone: string): string {
  const text = value?.trim();
  if (!text) return "Unknown";
  const ms = parseDateText(text);
  return Number.isNaN(ms) ? text : formatInstantInZone(ms, zone);
}

/** The one badge of the hero, the first that applies. */
export function heroBadge(profile: Profile): { text: string; title: string } | undefined {
  const provider = profile.provider;
  const markers = provider === "apple" ? flattenValues(profile.raw.apple_deleted_account_markers) : [];
  if (markers.length > 0) {
    return {
      text: "Deleted or deactivated account",
      title: `Apple marks ${markers.join(", ")} as deleted or deactivated: the DSID / Person ID begins with "-", which Apple's Data Guide says is not the real DSID.`,
    };
  }
  if ((provider === "apple" || provider === "google") && profile.id === "unknown") {
    return {
      text: "Not an account",
      title:
        "These records are in the return, but nothing in them says which account they belong to. This is not a person or a separate account: Zarvo keeps them here rather than guess whose they are.",
    };
  }
  if (provider === "google") {
    const counts = Object.entries(asRecord(profile.raw.record_counts)).filter(([, n]) => typeof n === "number" && n !== 0);
    if (counts.length === 1 && counts[0][0] === "google_account_target_association") {
      return {
        text: "Linked account",
        title:
          "Google named this account as linked to the account its return is about: signed in on the same Android device, or tied to the same phone number, email or IMEI. The return holds no records of this account's own. It is a lead, not an account that was produced.",
      };
    }
  }
  return undefined;
}

const messageStoreKeys = ["meta_message_store", "communication_message_store", "discord_message_store"];

function hasMessageStore(profile: Profile): boolean {
  return messageStoreKeys.some((key) => storeDescriptorPath(profile.raw, key) !== undefined);
}

/** The communications section's title: "Communications" with calls or other kinds, else "Messages". */
function communicationsTitle(profile: Profile, result: RangeResult): string {
  if (profile.provider === "textnow") return "TextNow Communications";
  const categories = result.categories ?? [];
  const other = categories.some((c) => !/^messages?$/i.test(c.label));
  const calls = Array.isArray(profile.raw.textnow_calls) && profile.raw.textnow_calls.length > 0;
  return other || calls ? "Communications" : "Messages";
}

function SourceButton({ label, value, source }: { label: string; value: string; source?: string }) {
  const [open, setOpen] = useState(false);
  const titleId = useId();
  if (!source) return <span className="hero-value">{value}</span>;
  return (
    <>
      <button type="button" className="hero-value source-link" title={`Click to view source: ${source}`} onClick={() => setOpen(true)}>
        {value}
      </button>
      {open && (
        <Modal labelledBy={titleId} onBackdrop={() => setOpen(false)}>
          <h2 id={titleId}>{`${label} Source`}</h2>
          <p>{value}</p>
          <p>{`Derived from: ${source}`}</p>
          <div className="dialog-buttons">
            <button type="button" onClick={() => setOpen(false)}>
              Close
            </button>
          </div>
        </Modal>
      )}
    </>
  );
}

function Hero({ profile, zone, onGuide }: { profile: Profile; zone: string; onGuide: () => void }) {
  const badge = heroBadge(profile);
  const idLine = `${profile.profileIdLabel} ${profile.id}`;
  const request = asRecord(profile.raw.meta_request);
  const generated = firstValue(request.generated);
  const dateRange = firstValue(request.date_range);
  return (
    <header className="profile-hero">
      <div className="hero-identity">
        <small className="hero-provider">
          {profile.providerLabel}
          {badge && (
            <span className="hero-badge alert" title={badge.title}>
              {badge.text}
            </span>
          )}
        </small>
        {profile.displayName ? (
          <>
            <h2>{profile.displayName}</h2>
            <p className="hero-id">{idLine}</p>
          </>
        ) : (
          <h2>{idLine}</h2>
        )}
      </div>
      <div className="hero-guide">
        <button type="button" disabled={!hasGuide(profile)} onClick={onGuide}>
          Data Guide
        </button>
      </div>
      <dl className="hero-details">
        {profile.provider === "meta" && (
          <>
            <dt>Generated</dt>
            <dd title={generated ? `Generated: ${generated}` : undefined}>{shownTime(generated, zone)}</dd>
            <dt>Date Range</dt>
            <dd>{dateRange ?? "-"}</dd>
          </>
        )}
        <dt>First Seen</dt>
        <dd className="first-seen">
          <SourceButton label="First Seen" value={shownTime(profile.firstSeen, zone)} source={profile.firstSeenSource} />
        </dd>
        <dt>Last Seen</dt>
        <dd className="last-seen">
          <SourceButton label="Last Seen" value={shownTime(profile.lastSeen, zone)} source={profile.lastSeenSource} />
        </dd>
      </dl>
    </header>
  );
}

type IpLog = { state: "complete" | "loading" | "failed"; rows: readonly IpAddressRow[] };

/** The whole IP log of a profile with an IP-log store, its preview rows meanwhile. */
function useIpLog(profile: Profile): IpLog {
  const path = storeDescriptorPath(profile.raw, "ip_log_store");
  const [log, setLog] = useState<IpLog>({ state: path ? "loading" : "complete", rows: profile.ipAddresses });
  useEffect(() => {
    setLog({ state: path ? "loading" : "complete", rows: profile.ipAddresses });
    if (!path) return;
    let current = true;
    readWholeIpLog(path).then(
      (rows) => current && setLog({ state: "complete", rows }),
      () => current && setLog({ state: "failed", rows: profile.ipAddresses }),
    );
    return () => {
      current = false;
    };
  }, [path, profile.ipAddresses]);
  return log;
}

const countText = (section: AdjustedSection) => (section.pending ? "(…)" : section.count.toLocaleString("en-US"));

function sectionTitle(profile: Profile, section: AdjustedSection, result: RangeResult): string {
  if (section.key === "meta-account-facts") return profile.raw.instagram_live_lookup ? "LIVE PROFILE LOOKUP" : "META ACCOUNT FACTS";
  if (section.key === "communications") return communicationsTitle(profile, result).toUpperCase();
  return section.label.toUpperCase();
}

function MetaRequest({ profile, zone }: { profile: Profile; zone: string }) {
  const request = asRecord(profile.raw.meta_request);
  const value = (key: string) => firstValue(request[key]) ?? "-";
  const rows: [string, string][] = [
    ["Service", value("service")],
    ["Internal Ticket Number", firstValue(request.internal_ticket_number) ?? value("ticket")],
    ["Account Identifier", value("account_identifier")],
    ["Target", value("target")],
    ["Generated", firstValue(request.generated) ? shownTime(firstValue(request.generated), zone) : "-"],
    ["Date Range", value("date_range")],
  ];
  return (
    <dl className="fact-list">
      {rows.map(([label, text]) => (
        <div key={label}>
          <dt>{label}</dt>
          <dd>{text}</dd>
        </div>
      ))}
    </dl>
  );
}

/** The address book of the profile in the range: the phone's contacts (from their store once it is near) and a Google account's. */
function AddressBook({ profile, zone, range, sourcePaths }: { profile: Profile; zone: string; range: RangeBounds; sourcePaths?: readonly string[] }) {
  const phone = useLazySectionRows(profile.raw, "mobile_address_book", asRecords(profile.raw.mobile_address_book));
  const contacts = useMemo(() => {
    const stored = Array.isArray(phone.rows) ? asRecords(phone.rows) : Object.values(asRecord(phone.rows)).flatMap(asRecords);
    return [...stored, ...asRecords(profile.raw.google_contacts)].filter(contactInRangeTest(range));
  }, [phone.rows, profile.raw.google_contacts, range]);
  return (
    <div ref={phone.anchor}>
      {phone.failed && <p className="dialog-note">Some of the address book could not be read from its store; the contacts that could are listed.</p>}
      <AddressBookSection contacts={contacts} formatTime={(value) => tableDisplay(value, zone)} zone={zone} sourcePaths={sourcePaths} fallbackSource={profile.source} />
    </div>
  );
}

export function ProfilePage({ profile: given, zone, onZone, range, focus, viewRequest, onVisibleSection, anchors, sourcePaths }: ProfilePageProps) {
  const { profile, failed: photoLocationsFailed } = useStoredLocations(given);
  const result = useRangeCounts(profile, range);
  const ipLog = useIpLog(profile);
  const [mode, setMode] = useState<Mode>("page");
  const [guideOpen, setGuideOpen] = useState(false);
  const [activeView, setActiveView] = useState("main");
  const [subViews, setSubViews] = useState<SubView[]>([]);
  const places = useRef(0);
  const keeper = (generation: number) => (viewId: string, anchor: ScrollAnchor) => {
    if (generation === places.current) anchors.set(viewId, anchor);
  };
  const pageRef = useRef<HTMLDivElement>(null);
  const pagePlace = useRef<number | null>(null);
  const modeRef = useRef(mode);
  modeRef.current = mode;
  const reportRef = useRef(onVisibleSection);
  reportRef.current = onVisibleSection;
  const watcher = useRef<ReturnType<typeof watchVisibleSections> | null>(null);
  const handledNonce = useRef<number | null>(null);
  const handledView = useRef<number | null>(null);
  const cancelFocus = useRef<() => void>(() => {});

  // Reader, gallery and guide state belong to one profile and its guides.
  const guides = [profile.dataGuide, profile.returnDataGuide, profile.defaultDataGuide];
  const resetKey = `${profile.provider}|${profile.id}`;
  // The page is drawn fresh with the places kept from an earlier visit; a change of guides forgets them.
  const resetOn = useRef({ key: resetKey, guides });
  useEffect(() => {
    const held = resetOn.current;
    if (held.key === resetKey && held.guides.every((guide, i) => guide === guides[i])) return;
    resetOn.current = { key: resetKey, guides };
    setMode("page");
    setGuideOpen(false);
    setActiveView("main");
    setSubViews([]);
    places.current += 1;
    anchors.clear();
    pagePlace.current = null;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [resetKey, ...guides]);

  const sections = useMemo(() => {
    const listed = adjustSections(profileSections(profile), result);
    if (!result.ranged || listed.some((s) => s.key === "ip-activity")) return listed;
    // A store-backed log still being read (or that failed) keeps a waiting IP section.
    const ipCount = storeDescriptorCount(profile.raw, "ip_log_store");
    if (ipCount === undefined || ipLog.state === "complete") return listed;
    const waiting: AdjustedSection = { key: "ip-activity", label: "IP Activity", count: ipCount };
    const order = profileSections(profile).map((s) => s.key);
    const at = listed.findIndex((s) => order.indexOf(s.key) > order.indexOf("ip-activity"));
    return at < 0 ? [...listed, waiting] : [...listed.slice(0, at), waiting, ...listed.slice(at)];
  }, [profile, result, ipLog.state]);

  // The work area scrolls the page; a page drawn outside it scrolls the document.
  const scroller = () =>
    (pageRef.current?.closest(".work-area") as HTMLElement | null) ?? ((document.scrollingElement ?? document.documentElement) as HTMLElement);
  const anchorOf = (key: string) => sectionAnchor(profile.provider, profile.id, key);
  const sectionKeys = sections.map((s) => s.key).join(",");

  // The section in view goes to the workspace; in a frame, the frame's section.
  useEffect(() => {
    if (mode !== "page" || !pageRef.current) {
      if (mode === "reader") reportRef.current("communications");
      if (mode === "gallery") reportRef.current("media");
      return;
    }
    const elements = [...pageRef.current.querySelectorAll<HTMLElement>("[data-section-key]")];
    const watch = watchVisibleSections(scroller(), elements, (key) => reportRef.current(key));
    watcher.current = watch;
    return () => {
      watch.stop();
      watcher.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [mode, sectionKeys]);

  const leavePage = (next: Mode) => {
    if (modeRef.current === "page") pagePlace.current = scroller().scrollTop;
    setMode(next);
  };
  const backToPage = () => setMode("page");
  useLayoutEffect(() => {
    if (mode === "page" && pagePlace.current !== null) {
      scroller().scrollTop = pagePlace.current;
      pagePlace.current = null;
    } else if (mode !== "page") scroller().scrollTop = 0;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [mode]);

  // A section chosen in the sidebar: a new nonce only.
  const [pendingFocus, setPendingFocus] = useState<FocusRequest | null>(null);
  useEffect(() => {
    if (!focus || focus.nonce === handledNonce.current) return;
    handledNonce.current = focus.nonce;
    cancelFocus.current();
    const hasMedia = sections.some((s) => s.key === "media");
    if (focus.sectionKey === "media" && hasMedia) {
      leavePage("gallery");
      return;
    }
    if (modeRef.current !== "page") setMode("page");
    setPendingFocus(focus);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [focus]);
  useEffect(() => {
    if (!pendingFocus || mode !== "page") return;
    setPendingFocus(null);
    const key = pendingFocus.sectionKey;
    const find = () => document.getElementById(anchorOf(key));
    if (find()) watcher.current?.hold(key);
    cancelFocus.current = focusSection({ section: key, find, scroller: scroller(), readerOpen: () => modeRef.current !== "page" });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pendingFocus, mode]);
  useEffect(() => () => cancelFocus.current(), []);

  // The sidebar's communications entry asks for the main conversation view.
  useEffect(() => {
    if (!viewRequest || viewRequest.nonce === handledView.current) return;
    handledView.current = viewRequest.nonce;
    const communications = sections.find((s) => s.key === "communications");
    if (!communications) return;
    const app = communicationApps(profile, result, communications.pending ? undefined : communications.count).find(
      (entry) => appViewId(entry.label) === viewRequest.viewId,
    );
    // Opening a sub-view adds it, or moves it, to the end of the list.
    if (app) setSubViews((held) => [...held.filter((v) => v.id !== viewRequest.viewId), { id: viewRequest.viewId, label: app.label, count: app.count }]);
    setActiveView(app ? viewRequest.viewId : "main");
    leavePage("reader");
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [viewRequest]);

  const name = profile.displayName || profile.primaryIdentifier || profile.id;
  const communications = sections.find((s) => s.key === "communications");
  const media = sections.find((s) => s.key === "media");
  const title = communicationsTitle(profile, result);

  if (mode === "reader" && communications) {
    const unit = profile.provider === "textnow" || hasMessageStore(profile) ? "communications" : "messages";
    const sub = subViews.find((v) => v.id === activeView);
    const line = sub ? `${name} - ${sub.label} (${sub.count.toLocaleString("en-US")} communications)` : `${countText(communications)} ${unit}`;
    return (
      <div className="profile-page" ref={pageRef}>
        <section className="reader-card" aria-label={title}>
          <header className="reader-head">
            <small>{profile.providerLabel}</small>
            <h2>{title}</h2>
            <p>{line}</p>
            <button type="button" onClick={backToPage}>{`Close ${title}`}</button>
          </header>
          {subViews.length > 0 && (
            <div className="reader-views" role="group" aria-label="Conversation views">
              {[{ id: "main", label: "All" }, ...subViews].map((v) => (
                <button key={v.id} type="button" aria-pressed={v.id === activeView} onClick={() => setActiveView(v.id)}>
                  {v.label}
                </button>
              ))}
            </div>
          )}
          <ReaderView key={activeView} viewId={activeView} saved={anchors.get(activeView)} keep={keeper(places.current)}>
            <p className="dialog-note">{notInThisVersion("The message reader")}</p>
          </ReaderView>
        </section>
      </div>
    );
  }
  if (mode === "gallery" && media) {
    return (
      <div className="profile-page" ref={pageRef}>
        <section className="reader-card" aria-label="Media">
          <header className="reader-head">
            <small>{profile.providerLabel}</small>
            <h2>Media</h2>
            <p>{`${name} - ${countText(media)} media items`}</p>
            <button type="button" onClick={backToPage}>
              Close Media
            </button>
          </header>
          <p className="dialog-note">{notInThisVersion("The media gallery")}</p>
        </section>
      </div>
    );
  }

  const body = (section: AdjustedSection) => {
    switch (section.key) {
      case "communications":
        return (
          <>
            <button type="button" onClick={() => leavePage("reader")}>{`Open ${title}`}</button>
            <div className="section-card">
              <strong>{profile.provider === "textnow" ? `${countText(section)} communications` : `${countText(section)} messages`}</strong>
              <span>Review messages and associated media</span>
            </div>
          </>
        );
      case "media":
        return (
          <>
            <button type="button" onClick={() => leavePage("gallery")}>
              Open Media
            </button>
            <div className="section-card">
              <strong>{`${countText(section)} media items`}</strong>
              <span>Review all media associated with case</span>
            </div>
          </>
        );
      case "meta-request":
        return <MetaRequest profile={profile} zone={zone} />;
      case "machines":
        return <MachineCookiesSection cookies={profile.metaMachines} zone={zone} />;
      case "meta-relationships":
        return <MetaRelationshipsSection profile={profile} zone={zone} />;
      case "discord-activity":
        return <DiscordActivitySection raw={profile.raw} zone={zone} />;
      case "address-book":
        return <AddressBook profile={profile} zone={zone} range={range} sourcePaths={sourcePaths} />;
      case "locations":
        return (
          <>
            {photoLocationsFailed && <p className="dialog-note">{PHOTO_LOCATIONS_FAILED}</p>}
            <p className="dialog-note">{notInThisVersion(`The ${section.label} section`)}</p>
          </>
        );
      case "ip-activity":
        return (
          <>
            {ipLog.state === "loading" && result.ranged && (
              <p className="dialog-note" role="status">{`Reading ${section.fullCount ?? section.count} logged lines... those in the range will show when they arrive.`}</p>
            )}
            {ipLog.state === "failed" && result.ranged && section.pending !== true && !(section.count > 0) && (
              <p className="dialog-note" role="status">
                The IP log could not be read in full, and none of the lines that could is in the range.
              </p>
            )}
            <ProfileIpActivity profile={profile} log={ipLog} range={range} zone={zone} sourcePaths={sourcePaths} />
          </>
        );
      default:
        return <p className="dialog-note">{notInThisVersion(`The ${section.label} section`)}</p>;
    }
  };

  return (
    <div className="profile-page" ref={pageRef}>
      <Hero profile={profile} zone={zone} onGuide={() => setGuideOpen(true)} />
      <div className="profile-toolbar">
        <label>
          <span>Display Timezone</span>
          <select aria-label="Display Timezone" value={zone} onChange={(e) => onZone(e.target.value)}>
            {!SHORT_ZONE_LIST.some((choice) => choice.value === zone) && <option value={zone}>{zone}</option>}
            {SHORT_ZONE_LIST.map((choice) => (
              <option key={choice.value} value={choice.value}>
                {choice.label}
              </option>
            ))}
          </select>
        </label>
        <p className="zone-note">{zoneNote(zone)}</p>
      </div>
      {sections.map((section) => {
        const heading = sectionTitle(profile, section, result);
        const failed = result.failedKeys.includes(section.key);
        return (
          <section key={section.key} id={anchorOf(section.key)} data-section-key={section.key} className="profile-section" aria-label={heading}>
            <h3>
              {heading} <span className="section-count">{countText(section)}</span>
            </h3>
            {failed && <p className="dialog-note">The range count failed; the full count is shown.</p>}
            {body(section)}
          </section>
        );
      })}
      {guideOpen && <DataGuideDialog profile={profile} onClose={() => setGuideOpen(false)} />}
    </div>
  );
}
