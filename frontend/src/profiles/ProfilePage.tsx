// The profile page: the hero, the display-zone toolbar, the data guide and
// every section of one account under its anchor, narrowed to the date range;
// and the communications reader and media gallery frames that replace the
// card while open. Sections whose screens are not in this version show their
// title and a plain note.

import { lazy, Suspense, useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Modal } from "../ui/dialogs/Modal";
import { notInThisVersion } from "../util/notBuilt";
import { EmailReader } from "../email/EmailReader";
import { MediaGallery } from "../media/MediaGallery";
import { profileKey } from "../model/caseFile";
import { profileIpRows } from "../model/profile/lyftAccount";
import { adjustSections, appViewId, communicationApps, contactInRangeTest, inRangeTest, type AdjustedSection, type RangeBounds, type RangeResult } from "../model/rangeCounts";
import { storeDescriptorCount, storeDescriptorPath } from "../model/recordStores";
import { placeSection, profileSections } from "../model/sections";
import { readWholeIpLog } from "../model/storeReading";
import { textNowTally } from "../model/profile/textNowCommunications";
import type { IpAddressRow, Profile } from "../model/types";
import { tableDisplay } from "../model/returnTime";
import { asRecord, asRecords, firstValue, flattenValues } from "../model/values";
import { SHORT_ZONE_LIST, shownTime, zoneNote } from "../model/zones";
import { AddressBookSection } from "./AddressBookSection";
import { AccessEventsSection } from "./sections/AccessEventsSection";
import { AssociatesSection } from "./sections/AssociatesSection";
import { PhoneRecordsSection } from "./sections/PhoneRecordsSection";
import { UspsTrackingSection } from "./sections/UspsTrackingSection";
import { LyftActivitySection } from "../vehicles/LyftActivitySection";
import { OnStarTripsSection, OnStarVehicleCard } from "../vehicles/OnStarSections";
import { BERLA_SECTIONS, BerlaContacts, BerlaDevices, BerlaEvents, BerlaHeader, BerlaRoutes, BerlaVehicle, BerlaVelocity } from "../vehicles/BerlaSections";
import { captureAnchor, restoreAnchor, sectionAnchor, type ScrollAnchor } from "./anchors";
import { DataGuideDialog, hasGuide } from "./DataGuideDialog";
import { useLazySectionRows } from "./lazySectionRows";
import { threadSubView, withSubView, type HeldViews, type SubView, type ThreadOpening } from "../model/readerViews";
import { focusSection, watchVisibleSections, type FocusRequest } from "./sectionFocus";
import { locationNotes } from "./locationNotes";
import { useMapAccessAsk } from "./mapAccessAsk";
import { useStoredLocations, withWaitingLocations } from "./storedLocations";
import { TextNowCard } from "./TextNowCard";
import { googleIdentity, metaIdentity } from "./heroIdentity";
import { isInstagramProfile } from "../model/case/combineCases";
import { InstagramIdsInText, InstagramIdsOn } from "../providers/instagramLookup";
import { photoFile } from "./profilePhoto";
import { ProfilePhoto } from "./ProfilePhoto";
import { useRangeCounts } from "./useRangeCounts";
import { DEFAULT_READER_SETTINGS, MessageReader, type JumpRequest, type ReaderSettings } from "../messages/MessageReader";
import { accountTokens } from "../messages/readerQuery";
import { messageStoreOf, profileMessageSource } from "../messages/sources";
import { StorePreparation } from "../messages/StorePreparation";
import { BillingSection } from "./sections/BillingSection";
import { ContactSection, MetaBasicInfo } from "./sections/ContactSection";
import { MetaAccountFacts, metaFactsShown, StoredLookups } from "./sections/MetaAccountFactsSection";
import { MetaActivitiesSection } from "./sections/MetaActivitiesSection";
import { DevicesSection } from "./sections/DevicesSection";
import { AggregatedActivitySection } from "./sections/AggregatedActivitySection";
import { AppleGroupsSection } from "./sections/AppleGroupsSection";
import { GoogleRecordsSection } from "./sections/GoogleRecordsSection";
import { GoogleVoiceSection } from "./sections/GoogleVoiceSection";
import { DiscordActivitySection } from "./sections/DiscordActivitySection";
import { ProfileIpActivity } from "./sections/IpActivitySection";
import { MachineCookiesSection } from "./sections/MachineCookiesSection";
import { MetaRelationshipsSection } from "./sections/MetaRelationshipsSection";
import { snapchatConversationDetails } from "../model/profile/socialAccounts";
import { AccountAssociations, DiscordAvatar, SNAPCHAT_TABLES, SnapchatContactSection, SnapchatPublicProfile, SnapchatTables, XActivity } from "./sections/SocialSections";
import { LocationSection } from "./sections/LocationSection";
import { PlateReadsSection } from "./sections/PlateReadsSection";
import { derivedLocations } from "../model/profile/derivedLocations";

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
  /** The reader's sub-views and the view it shows, kept by the workspace likewise. */
  views: HeldViews;
  /** Told once the reader's views above are kept anew. */
  onViewsKept?: () => void;
  /**
   * A carrier profile's records section, drawn from the cellular screens,
   * which stand above this page: the workspace builds it with the case's
   * carrier profiles and the cellular map it opens.
   */
  cellularSection?: (profile: Profile, formatTimestamp: (iso: string) => string) => ReactNode;
  /** The case's Google profiles, where a geofence return's step 3 accounts are looked for. */
  googleProfiles?: readonly Profile[];
}

type Mode = "page" | "reader" | "gallery";

// Its own chunk, with the review window in another: only geofence returns draw it.
const GeofenceSection = lazy(() => import("./sections/GeofenceSection"));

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

function hasMessageStore(profile: Profile): boolean {
  return messageStoreOf(profile) !== undefined;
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
        <Modal labelledBy={titleId} onBackdrop={() => setOpen(false)} onEscape={() => setOpen(false)}>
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

function DiscordIdentity({ profile, idLine }: { profile: Profile; idLine: string }) {
  // The return's display name is the username the account had when it was produced.
  const username = firstValue(profile.raw.display_name) ?? profile.displayName;
  const name = profile.contact.names.find((value) => value.trim() !== "");
  return (
    <>
      <DiscordAvatar profile={profile} />
      <h2 title="Username at the time of production">{username || idLine}</h2>
      {name && name !== username && <p title="Display name">{name}</p>}
      <p className="hero-id">{idLine}</p>
    </>
  );
}

function Hero({ profile, zone, onGuide }: { profile: Profile; zone: string; onGuide: () => void }) {
  const badge = heroBadge(profile);
  const idLine = `${profile.profileIdLabel} ${profile.id}`;
  const request = asRecord(profile.raw.meta_request);
  const generated = firstValue(request.generated);
  const dateRange = firstValue(request.date_range);
  const identity = profile.provider === "meta" ? metaIdentity(profile) : profile.provider === "google" ? googleIdentity(profile) : undefined;
  const photo = profile.provider === "meta" ? photoFile(profile, asRecord(profile.raw.meta_account_facts).profile_picture) : undefined;
  return (
    <header className={profile.provider === "meta" ? "profile-hero with-photo" : "profile-hero"}>
      {profile.provider === "meta" && <ProfilePhoto file={photo} />}
      <div className="hero-identity">
        <small className="hero-provider">
          {profile.providerLabel}
          {badge && (
            <span className="hero-badge alert" title={badge.title}>
              {badge.text}
            </span>
          )}
        </small>
        {profile.provider === "discord" ? (
          <DiscordIdentity profile={profile} idLine={idLine} />
        ) : identity ? (
          <>
            <h2 title={identity.headingTitle}>{identity.heading}</h2>
            {identity.name && (
              <p className="hero-name" title="Name">
                {identity.name}
              </p>
            )}
            {identity.bio && (
              <p className="hero-bio" title="Bio / About Me">
                {identity.bio}
              </p>
            )}
            {identity.idLine && (
              <p className="hero-id">
                <InstagramIdsInText text={identity.idLine} />
              </p>
            )}
            {identity.primary && <p className="hero-id">{identity.primary}</p>}
          </>
        ) : profile.displayName ? (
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

type IpLog = { state: "complete" | "loading" | "failed"; rows: readonly IpAddressRow[]; fromStore?: boolean };

/**
 * The whole IP log of a profile with an IP-log store, its preview rows until
 * the store is first read. A store read again (as when a save moves it) keeps
 * the rows it gave until it answers again, so the table, its operators and
 * its export do not fall back to the preview meanwhile.
 */
function useIpLog(profile: Profile): IpLog {
  const path = storeDescriptorPath(profile.raw, "ip_log_store");
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const preview = useMemo(() => profileIpRows(profile), [profile.provider, profile.ipAddresses, profile.raw]);
  const [log, setLog] = useState<IpLog>({ state: path ? "loading" : "complete", rows: preview });
  useEffect(() => {
    setLog((held) => (path && held.fromStore ? held : { state: path ? "loading" : "complete", rows: preview }));
    if (!path) return;
    let current = true;
    readWholeIpLog(path).then(
      (rows) => current && setLog({ state: "complete", rows, fromStore: true }),
      () => current && setLog({ state: "failed", rows: preview }),
    );
    return () => {
      current = false;
    };
  }, [path, preview]);
  return log;
}

const BERLA_BODIES: Record<string, typeof BerlaVehicle> = {
  "berla-vehicle": BerlaVehicle,
  "berla-devices": BerlaDevices,
  "berla-contacts": BerlaContacts,
  "berla-events": BerlaEvents,
  "berla-velocity": BerlaVelocity,
  "berla-routes": BerlaRoutes,
};

const countText = (section: AdjustedSection) => (section.pending ? "(…)" : section.count.toLocaleString("en-US"));

function sectionTitle(profile: Profile, section: AdjustedSection, result: RangeResult): string {
  if (section.key === "contact" && profile.provider !== "meta") return "CONTACT";
  if (section.key === "meta-account-facts") return profile.raw.instagram_live_lookup ? "LIVE PROFILE LOOKUP" : "META ACCOUNT FACTS";
  if (section.key === "communications") return communicationsTitle(profile, result).toUpperCase();
  // The index lists the section as "Parcel Tracking"; its own heading names the service.
  if (section.key === "usps-tracking") return "USPS PARCEL TRACKING";
  if (section.key === "geofence") return "GOOGLE GEOFENCE";
  if (section.key === "locations") return profile.provider === "berla" ? "TIMELINE" : "LOCATION";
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
          <dd>{label === "Account Identifier" || label === "Target" ? <InstagramIdsInText text={text} /> : text}</dd>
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

let threadRequests = 0;

export function ProfilePage({
  profile: given,
  zone,
  onZone,
  range,
  focus,
  viewRequest: askedView,
  onVisibleSection,
  anchors,
  views,
  onViewsKept,
  sourcePaths,
  cellularSection,
  googleProfiles,
}: ProfilePageProps) {
  // The workspace's requests, and the page's own (a media item's thread); their nonces never meet.
  const [viewRequest, setViewRequest] = useState(askedView);
  useEffect(() => setViewRequest(askedView), [askedView]);
  const { profile, failed: storesFailed, waiting: locationsWaiting } = useStoredLocations(given);
  const result = useRangeCounts(profile, range);
  const ipLog = useIpLog(profile);
  const [mode, setMode] = useState<Mode>(() => (views.active !== null ? "reader" : "page"));
  const [guideOpen, setGuideOpen] = useState(false);
  const [activeView, setActiveView] = useState(views.active ?? "main");
  const [subViews, setSubViews] = useState<SubView[]>(views.list);
  useEffect(() => {
    views.list = subViews;
    views.active = mode === "reader" ? activeView : null;
    onViewsKept?.();
  }, [views, subViews, mode, activeView, onViewsKept]);
  const [readerSettings, setReaderSettings] = useState<ReaderSettings>(DEFAULT_READER_SETTINGS);
  // A message to bring into view, in the view it was asked for in.
  const [jump, setJump] = useState<(JumpRequest & { viewId: string }) | undefined>();
  const tokens = useMemo(() => accountTokens(given), [given]);
  const threadDetails = useMemo(() => (given.provider === "snapchat" ? snapchatConversationDetails(given.raw) : undefined), [given.provider, given.raw]);
  const storeRef = messageStoreOf(given);
  const source = useMemo(
    () => profileMessageSource(given),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [storeRef?.path, storeRef?.metadataPath, storeRef?.total, storeRef?.field, given],
  );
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
    setReaderSettings(DEFAULT_READER_SETTINGS);
    setJump(undefined);
    places.current += 1;
    anchors.clear();
    pagePlace.current = null;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [resetKey, ...guides]);

  const sections = useMemo(() => {
    const listed = withWaitingLocations(adjustSections(profileSections(profile), result), profile, locationsWaiting).filter(
      (section) => section.key !== "meta-account-facts" || metaFactsShown(profile),
    );
    if (!result.ranged) return listed;
    // A store-backed log still being read (or that failed) keeps a waiting IP section.
    const ipCount = storeDescriptorCount(profile.raw, "ip_log_store");
    if (ipCount === undefined || ipLog.state === "complete") return listed;
    return placeSection<AdjustedSection>(listed, { key: "ip-activity", label: "IP Activity", count: ipCount });
  }, [profile, result, ipLog.state, locationsWaiting]);

  // The work area scrolls the page; a page drawn outside it scrolls the document.
  const scroller = () => (pageRef.current?.closest(".work-area") as HTMLElement | null) ?? ((document.scrollingElement ?? document.documentElement) as HTMLElement);
  const anchorOf = (key: string) => sectionAnchor(profile.provider, profile.id, key);
  const sectionKeys = sections.map((s) => s.key).join(",");
  useMapAccessAsk(sectionKeys.split(","), mode === "page");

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
    const app = communicationApps(profile, result, communications.pending ? undefined : communications.count).find((entry) => appViewId(entry.label) === viewRequest.viewId);
    // Opening a sub-view adds it, or moves it, to the end of the list.
    if (app) setSubViews((held) => withSubView(held, { id: viewRequest.viewId, label: app.label, count: app.count, filterKind: "app", filterValue: app.label }));
    setActiveView(app ? viewRequest.viewId : "main");
    // A message asked for is brought into view instead of the main list's kept place.
    if (viewRequest.messageId) {
      anchors.delete("main");
      setJump({ nonce: viewRequest.nonce, messageId: viewRequest.messageId, viewId: "main" });
    }
    leavePage("reader");
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [viewRequest]);

  // A media item's thread opens in a view of its own, at the message it was sent in; one with no thread, in the main list.
  const openThread = (opened: ThreadOpening) => {
    if (!opened.threadId) {
      setViewRequest({ nonce: -++threadRequests, viewId: "main", messageId: opened.messageId });
      return;
    }
    const view = threadSubView(opened);
    setSubViews((held) => withSubView(held, view));
    setActiveView(view.id);
    anchors.delete(view.id);
    setJump({ nonce: -++threadRequests, messageId: opened.messageId, viewId: view.id });
    leavePage("reader");
  };

  const name = profile.displayName || profile.primaryIdentifier || profile.id;
  const locationRows = useMemo(() => [...profile.locationRecords, ...derivedLocations(profile)], [profile]);
  const communications = sections.find((s) => s.key === "communications");
  // A reader whose section the range hides (or that came back to such a range) gives way to the page.
  const readerShown = communications !== undefined;
  useEffect(() => {
    if (mode === "reader" && !readerShown) setMode("page");
  }, [mode, readerShown]);
  const media = sections.find((s) => s.key === "media");
  const title = communicationsTitle(profile, result);

  if (mode === "reader" && communications) {
    const unit = profile.provider === "textnow" || hasMessageStore(profile) ? "communications" : "messages";
    const sub = subViews.find((v) => v.id === activeView);
    const line = sub ? `${name} - ${sub.label}${sub.count === undefined ? "" : ` (${sub.count.toLocaleString("en-US")} communications)`}` : `${countText(communications)} ${unit}`;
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
          <StorePreparation path={storeRef?.path}>
            <ReaderView key={activeView} viewId={activeView} saved={anchors.get(activeView)} keep={keeper(places.current)}>
              <MessageReader
                owner={resetKey}
                profileKey={profileKey(profile)}
                profileLabel={name}
                providerLabel={profile.providerLabel}
                source={source}
                viewId={activeView}
                app={sub?.filterKind === "app" ? sub.filterValue : undefined}
                threadId={sub?.filterKind === "thread" ? sub.filterValue : undefined}
                zone={zone}
                range={{ from: range.from, to: range.to }}
                targetTokens={tokens}
                jump={jump?.viewId === activeView ? jump : undefined}
                settings={readerSettings}
                onSettings={setReaderSettings}
                onExit={backToPage}
                threadDetails={threadDetails}
              />
            </ReaderView>
          </StorePreparation>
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
          <MediaGallery profile={profile} zone={zone} range={range} onOpenThread={openThread} />
        </section>
      </div>
    );
  }

  const body = (section: AdjustedSection) => {
    switch (section.key) {
      case "communications":
        if (profile.provider === "textnow") return <TextNowCard tally={textNowTally(profile, result.ranged ? inRangeTest(range) : undefined)} onOpen={() => leavePage("reader")} />;
        return (
          <>
            <button type="button" onClick={() => leavePage("reader")}>{`Open ${title}`}</button>
            <div className="section-card">
              <strong>{`${countText(section)} messages`}</strong>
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
      case "emails":
        return <EmailReader profile={profile} zone={zone} range={range} />;
      case "meta-request":
        return <MetaRequest profile={profile} zone={zone} />;
      case "contact":
        if (profile.provider === "meta") return <MetaBasicInfo profile={profile} zone={zone} sourcePaths={sourcePaths} />;
        if (profile.provider === "snapchat") return <SnapchatContactSection profile={profile} zone={zone} sourcePaths={sourcePaths} />;
        return <ContactSection profile={profile} zone={zone} sourcePaths={sourcePaths} />;
      case "public-profile":
        return <SnapchatPublicProfile profile={profile} zone={zone} />;
      case "contacts":
        return <SnapchatTables profile={profile} zone={zone} sourcePaths={sourcePaths} specs={[SNAPCHAT_TABLES.contacts]} />;
      case "quiet-conversations":
        return <SnapchatTables profile={profile} zone={zone} sourcePaths={sourcePaths} specs={[SNAPCHAT_TABLES.quietConversations]} />;
      case "account-associations":
        return <AccountAssociations profile={profile} zone={zone} sourcePaths={sourcePaths} />;
      case "snapchat-activity":
        return (
          <SnapchatTables profile={profile} zone={zone} sourcePaths={sourcePaths} specs={[SNAPCHAT_TABLES.memories, SNAPCHAT_TABLES.publicStories, SNAPCHAT_TABLES.ghostMode]} />
        );
      case "x-activity":
        return <XActivity profile={profile} zone={zone} />;
      case "billing":
        return <BillingSection profile={profile} zone={zone} />;
      case "devices":
        if (profile.provider === "snapchat")
          return (
            <>
              <DevicesSection profile={profile} zone={zone} sourcePaths={sourcePaths} />
              <SnapchatTables profile={profile} zone={zone} sourcePaths={sourcePaths} specs={[SNAPCHAT_TABLES.advertisingIds]} />
            </>
          );
        return <DevicesSection profile={profile} zone={zone} sourcePaths={sourcePaths} />;
      case "google-voice":
        return <GoogleVoiceSection lines={profile.googleVoice} zone={zone} />;
      case "google-records":
        return <GoogleRecordsSection profile={profile} zone={zone} sourcePaths={sourcePaths} />;
      case "activity-aggregates":
        if (profile.provider === "meta") return <MetaActivitiesSection profile={profile} zone={zone} sourcePaths={sourcePaths} />;
        return <AggregatedActivitySection aggregates={profile.activityAggregates} zone={zone} />;
      case "meta-account-facts":
        return (
          <MetaAccountFacts profile={profile} zone={zone} sourcePaths={sourcePaths} facts={profile.raw.meta_account_facts} live={Boolean(profile.raw.instagram_live_lookup)} />
        );
      case "live-instagram-lookups":
        return <StoredLookups profile={profile} zone={zone} sourcePaths={sourcePaths} />;
      case "machines":
        return <MachineCookiesSection cookies={profile.metaMachines} zone={zone} />;
      case "meta-relationships":
        return <MetaRelationshipsSection profile={profile} zone={zone} />;
      case "discord-activity":
        return <DiscordActivitySection raw={profile.raw} zone={zone} />;
      case "address-book":
        return <AddressBook profile={profile} zone={zone} range={range} sourcePaths={sourcePaths} />;
      case "device-records":
        return <PhoneRecordsSection profile={profile} zone={zone} range={range} result={result} sourcePaths={sourcePaths} />;
      case "access-events":
        return <AccessEventsSection profile={profile} zone={zone} sourcePaths={sourcePaths} />;
      case "usps-tracking":
        return <UspsTrackingSection profile={profile} zone={zone} sourcePaths={sourcePaths} />;
      case "associates":
        return <AssociatesSection profile={profile} zone={zone} sourcePaths={sourcePaths} />;
      case "lyft-activity":
        return <LyftActivitySection profile={profile} zone={zone} />;
      case "onstar-vehicle":
        return <OnStarVehicleCard profile={profile} zone={zone} />;
      case "onstar-trips":
        return <OnStarTripsSection profile={profile} zone={zone} />;
      case "berla-vehicle":
      case "berla-devices":
      case "berla-contacts":
      case "berla-events":
      case "berla-velocity":
      case "berla-routes": {
        const Berla = BERLA_BODIES[section.key];
        const first = sections.find((s) => BERLA_SECTIONS.includes(s.key))?.key === section.key;
        return (
          <>
            {first && <BerlaHeader profile={profile} zone={zone} />}
            <Berla profile={profile} zone={zone} />
          </>
        );
      }
      case "locations":
        return (
          <>
            {locationNotes(profile, storesFailed).map((note) => (
              <p key={note} className="dialog-note">
                {note}
              </p>
            ))}
            <LocationSection
              records={locationRows}
              provider={profile.provider}
              subjectLine={`${profile.providerLabel} - ${name}`}
              zone={zone}
              profileKey={profileKey(profile)}
              variant={profile.provider === "berla" || profile.provider === "onstar" ? "vehicle" : undefined}
            />
          </>
        );
      case "flock-data":
        return (
          <PlateReadsSection
            reads={asRecords(profile.raw.flock_reads)}
            source={profile.provider === "leonardo" ? "Leonardo" : "Flock"}
            subjectLine={`${profile.providerLabel} - ${name}`}
            zone={zone}
          />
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
      case "cellular-records":
        return cellularSection?.(profile, (iso) => shownTime(iso, zone)) ?? null;
      case "geofence":
        return (
          <Suspense fallback={null}>
            <GeofenceSection profile={profile} googleProfiles={googleProfiles ?? []} zone={zone} sourcePaths={sourcePaths} />
          </Suspense>
        );
      default:
        return <p className="dialog-note">{notInThisVersion(`The ${section.label} section`)}</p>;
    }
  };

  return (
    <InstagramIdsOn on={isInstagramProfile(profile)}>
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
        {profile.provider === "apple" && <AppleGroupsSection profile={profile} zone={zone} sourcePaths={sourcePaths} />}
        {guideOpen && <DataGuideDialog profile={profile} onClose={() => setGuideOpen(false)} />}
      </div>
    </InstagramIdsOn>
  );
}
