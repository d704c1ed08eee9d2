// The case sidebar: the case's details, the case-wide filters (time zone,
// search, date range, bookmarked only) and every profile of the case by
// provider. What it filters it filters for display only.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { bookmarkCountsByEntry } from "../../bookmarks/categories";
import { caseMapsList, openProfileMap, profileMapsList, type MapsListEntry } from "../../maps/savedMaps";
import { profileKey } from "../../model/caseFile";
import { profileLabel } from "../../model/profile/profileList";
import { adjustSections, appViewId, communicationApps } from "../../model/rangeCounts";
import type { RangeBounds } from "../../model/rangeCounts";
import { profileSections } from "../../model/sections";
import { useStoredLocations, withWaitingLocations } from "../../profiles/storedLocations";
import { useRangeCounts } from "../../profiles/useRangeCounts";
import type { CaseFile, Profile } from "../../model/types";
import { searchable } from "../../search/contentMatch";
import { listedHits, useContentSearch } from "../../search/contentSearch";
import { countText, matchesListed } from "../../search/hitText";
import { useReviewMarks } from "../../search/reviewMarks";
import { confirm } from "../../ui/confirm";
import { useBookmarkedOnly, setBookmarkedOnly } from "../../storage/bookmarkedOnly";
import { caseProfileNames } from "../../storage/profileNames";
import { CASE_STATE_CHANGED } from "../../storage/caseStore";
import { readSetting, settingKeys } from "../../storage/settings";
import { notInThisVersion } from "../../util/notBuilt";
import type { View } from "../workspace/views";
import { DateRangeControl, type Side } from "../../ui/DateRangeControl";
import { dateRangeOf, listedGroups, passesFilters, profilesDaySpan, SIDEBAR_ZONES, type SidebarFilters } from "./filters";
import { MESSAGE_SEARCH_MIN, messageStoresKey, runMessageSearch, searchHint, type MessageSearch } from "./messageSearch";
import { FoldHeading } from "./FoldHeading";
import { SavedMaps } from "./SavedMaps";
import { TowerDumpCards } from "../../cellular/towerDump/TowerDumpCards";
import { HiddenProfilesDialog, ProfileNameDialog } from "./SidebarDialogs";
import { SidebarMenu, type MenuAt, type MenuItem } from "./SidebarMenu";
import { toggled } from "../../util/sets";

export interface CaseSidebarProps {
  caseFile: CaseFile;
  view: View;
  onView: (view: View) => void;
  onEditDetails: () => void;
  onZone: (zone: string) => void;
  onRemoveProfile: (groupKey: string, profile: Profile) => void;
  onReparseProfile: (groupKey: string, profile: Profile) => void;
  /** Profiles being rebuilt by a reparse that is under way. */
  reparsing: ReadonlySet<string>;
  /** Profiles the last parse added, and a number raised by every parse that added some. */
  newlyParsed: { keys: ReadonlySet<string>; parse: number };
  onSettings: () => void;
  onHelp: () => void;
  onAbout: () => void;
  onOpenCaseMap: (mapId: string) => void;
  /** Opens the cellular map over the case's carrier records. */
  onStartMapping?: () => void;
  /** Opens a saved cellular map in the cellular map window. */
  onOpenCellularView?: (id: string) => void;
  onMapDeleted: (entry: MapsListEntry) => void;
  /** The date range, local 'YYYY-MM-DDTHH:MM:SS' bounds in the case zone ("" when open). */
  start: string;
  end: string;
  onDates: (start: string, end: string) => void;
  /** A section chosen in the shown profile's index. */
  /** For "communications" with the view to open ("main" unless an app's). */
  onSection: (key: string, viewId?: string) => void;
  /** The section in sight on the profile page. */
  visibleSection: string;
  /** Starts a case-wide content search for the text (of at least 2 characters). */
  onContentSearch: (text: string) => void;
  onDeleteSearchResults: () => void;
  /** Removes the case's review marks (the sidebar has asked first). */
  onDeleteReviewList: () => void;
  onOpenTowerDump: (id: string) => void;
}

interface OpenMenu {
  at: MenuAt;
  label: string;
  items: MenuItem[];
}

/** Bookmark entry keys end with the profile, its id or one of its stores. */
function bookmarksOf(profile: Profile, counts: ReadonlyMap<string, number>): number {
  const key = profileKey(profile);
  const stores = new Set(
    Object.entries(profile.raw)
      .filter(([name, value]) => name.endsWith("_store") && value && typeof value === "object")
      .map(([, value]) => String((value as { path?: unknown }).path ?? "")),
  );
  let total = 0;
  for (const [entry, count] of counts) {
    const colon = entry.indexOf(":");
    if (colon < 0) continue;
    const owner = entry.slice(colon + 1);
    if (owner === key || owner.startsWith(`${key}:`) || owner === profile.id || stores.has(owner)) total += count;
  }
  return total;
}

function useCaseState<T>(read: () => T): T {
  const [value, setValue] = useState(read);
  const latest = useRef(read);
  latest.current = read;
  useEffect(() => {
    const reread = () => setValue(latest.current());
    window.addEventListener(CASE_STATE_CHANGED, reread);
    window.addEventListener("storage", reread);
    return () => {
      window.removeEventListener(CASE_STATE_CHANGED, reread);
      window.removeEventListener("storage", reread);
    };
  }, []);
  return value;
}

/** An index entry: "label", "label (count)" grouped by thousands, or "label (…)" while its range count is pending. */
export function indexEntryText(section: { label: string; count: number; pending?: boolean }): string {
  if (section.pending) return `${section.label} (…)`;
  return section.count > 0 ? `${section.label} (${section.count.toLocaleString("en-US")})` : section.label;
}

function SectionIndex({
  profile,
  label,
  range,
  current,
  onChoose,
}: {
  profile: Profile;
  label: string;
  range: RangeBounds;
  current: string;
  onChoose: (key: string, viewId?: string) => void;
}) {
  const { profile: located, waiting } = useStoredLocations(profile);
  const result = useRangeCounts(located, range);
  const sections = withWaitingLocations(adjustSections(profileSections(located), result), located, waiting);
  if (sections.length === 0) return null;
  return (
    <ul className="section-index" aria-label={`Sections of ${label}`}>
      {sections.map((section) => {
        const apps = section.key === "communications" ? communicationApps(profile, result, section.pending ? undefined : section.count) : [];
        return (
          <li key={section.key}>
            <button type="button" aria-current={section.key === current ? "location" : undefined} onClick={() => onChoose(section.key)}>
              {indexEntryText(section)}
            </button>
            {apps.length > 0 && (
              <ul className="section-apps" aria-label={`Apps of ${label}`}>
                {apps.map((app) => (
                  <li key={app.label}>
                    <button type="button" onClick={() => onChoose("communications", appViewId(app.label))}>
                      {`${app.label} (${section.pending ? "…" : app.count.toLocaleString("en-US")})`}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </li>
        );
      })}
    </ul>
  );
}

export function CaseSidebar({
  caseFile,
  view,
  onView,
  onEditDetails,
  onZone,
  onRemoveProfile,
  onReparseProfile,
  reparsing,
  newlyParsed,
  onSettings,
  onHelp,
  onAbout,
  onOpenCaseMap,
  onStartMapping,
  onOpenCellularView,
  onMapDeleted,
  start,
  end,
  onDates,
  onSection,
  visibleSection,
  onContentSearch,
  onDeleteSearchResults,
  onDeleteReviewList,
  onOpenTowerDump,
}: CaseSidebarProps) {
  const details = caseFile.caseDetails;
  const zone = details.timeZone?.trim() || "UTC";
  const [search, setSearch] = useState("");
  const [messageSearch, setMessageSearch] = useState<MessageSearch | null>(null);
  const [closePopover, setClosePopover] = useState(0);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const [cellularFolded, setCellularFolded] = useState(false);
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [naming, setNaming] = useState<Profile | null>(null);
  const [hidden, setHidden] = useState<Array<{ group: string; profile: Profile }> | null>(null);
  const [expandedNew, setExpandedNew] = useState<ReadonlySet<string>>(new Set());
  const bookmarkedOnly = useBookmarkedOnly();
  const names = useCaseState(caseProfileNames);
  const bookmarkCounts = useCaseState(bookmarkCountsByEntry);
  const caseMaps = useCaseState(caseMapsList);
  const contentSearch = useContentSearch();
  const reviewMarks = useReviewMarks();
  const searchRun = useRef(0);
  const shownKey = view.type === "profile" ? profileKey(view.profile) : undefined;
  const allProfiles = useMemo(() => caseFile.providers.flatMap((group) => group.profiles), [caseFile.providers]);
  // A change of the case that leaves every profile's message store where it was keeps the search current.
  const stores = useMemo(() => messageStoresKey(allProfiles), [allProfiles]);
  const profilesNow = useRef({ profiles: allProfiles, stores });
  profilesNow.current = { profiles: allProfiles, stores };
  const bookmarkTotal = useMemo(() => [...bookmarkCounts.values()].reduce((a, b) => a + b, 0), [bookmarkCounts]);
  const hasBookmarks = useCallback((profile: Profile) => bookmarksOf(profile, bookmarkCounts) > 0, [bookmarkCounts]);

  const typed = search.trim();
  const searchCurrent = messageSearch && messageSearch.query === typed && messageSearch.stores === stores ? messageSearch : null;
  const filters: SidebarFilters = {
    search,
    messageMatches: searchCurrent?.matches,
    range: dateRangeOf(start, end, zone),
    bookmarkedOnly,
    hasBookmarks,
    shownKey,
  };
  const groups = listedGroups(caseFile, filters);

  const startMessageSearch = useCallback((query: string) => {
    const run = ++searchRun.current;
    const { profiles, stores: searched } = profilesNow.current;
    if (Array.from(query).length < MESSAGE_SEARCH_MIN) {
      setMessageSearch(null);
      return;
    }
    void runMessageSearch(
      query,
      profiles,
      searched,
      () => run === searchRun.current && profilesNow.current.stores === searched,
      (state) => {
        if (run === searchRun.current) setMessageSearch(state);
      },
    );
  }, []);

  // A case whose message stores changed under a message search is searched again, so its new profiles are judged too.
  useEffect(() => {
    if (messageSearch && messageSearch.stores !== stores && messageSearch.query === search.trim()) startMessageSearch(messageSearch.query);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [stores]);

  // After a parse adds profiles, the filters' verdict on them waits for the message search to catch up.
  const [hiddenCheck, setHiddenCheck] = useState(0);
  useEffect(() => {
    if (newlyParsed.parse === 0) return;
    setExpandedNew(newlyParsed.keys);
    setHiddenCheck(newlyParsed.parse);
  }, [newlyParsed]);
  useEffect(() => {
    if (hiddenCheck === 0) return;
    if (messageSearch && messageSearch.query === typed && (messageSearch.pending || messageSearch.stores !== stores)) return;
    setHiddenCheck(0);
    const left: Array<{ group: string; profile: Profile }> = [];
    for (const group of caseFile.providers)
      for (const profile of group.profiles) if (newlyParsed.keys.has(profileKey(profile)) && !passesFilters(profile, filters)) left.push({ group: group.displayName, profile });
    if (left.length > 0 && (typed || start || end)) setHidden(left);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [hiddenCheck, messageSearch, caseFile.providers, stores]);

  // Another profile chosen: the newly parsed ones fold again.
  useEffect(() => {
    if (shownKey && !expandedNew.has(shownKey)) setExpandedNew(new Set());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shownKey]);

  // Showing a profile unfolds its group.
  useEffect(() => {
    if (view.type !== "profile") return;
    setCollapsed((held) => {
      if (!held.has(view.providerName)) return held;
      const next = new Set(held);
      next.delete(view.providerName);
      return next;
    });
  }, [view]);

  const typeSearch = (text: string) => {
    setSearch(text);
    if (text.trim() === "") {
      searchRun.current += 1;
      setMessageSearch(null);
    }
  };

  const clearFilter = () => {
    typeSearch("");
    onDates("", "");
    setClosePopover((n) => n + 1);
    setHidden(null);
  };

  const setBound = (side: Side, value: string) => (side === "start" ? onDates(value, end) : onDates(start, value));

  const toggleBookmarked = () => {
    const next = !bookmarkedOnly;
    setBookmarkedOnly(next);
    if (!next || view.type !== "profile" || hasBookmarks(view.profile)) return;
    const listed = listedGroups(caseFile, { ...filters, bookmarkedOnly: true, shownKey: undefined });
    for (const group of listed) {
      const first = group.profiles[0];
      if (first) {
        onView({ type: "profile", providerName: group.key, profile: first });
        return;
      }
    }
    onView({ type: "dashboard" });
  };

  const openMenu = (event: MouseEvent, label: string, items: MenuItem[]) => {
    event.preventDefault();
    setMenu({ at: { x: event.clientX, y: event.clientY }, label, items });
  };

  const fold = (key: string) => setCollapsed((held) => toggled(held, key));

  const groupKeys = groups.map((g) => g.key);
  const groupMenu = (event: MouseEvent) =>
    openMenu(event, "Provider menu", [
      { label: "Collapse All", disabled: groupKeys.every((k) => collapsed.has(k)), run: () => setCollapsed(new Set(groupKeys)) },
      { label: "Expand All", disabled: groupKeys.every((k) => !collapsed.has(k)), run: () => setCollapsed(new Set()) },
    ]);

  const mobileGroups = caseFile.providers.filter((g) => g.key === "mobile_device" && g.profiles.length === 1);
  const expanded = (profile: Profile) => {
    const key = profileKey(profile);
    if (key === shownKey || expandedNew.has(key)) return true;
    return view.type === "dashboard" && mobileGroups.some((g) => g.profiles[0] === profile);
  };

  const investigatorTitle = details.investigatorTitle?.trim() || readSetting(settingKeys.investigatorTitle)?.trim() || "Investigator";
  const mapped = allProfiles.filter((profile) => profile.locationRecords.length > 0).length;
  const carrierGroups = groups.filter((g) => g.carrier);
  const otherGroups = groups.filter((g) => !g.carrier);
  const carrierCount = carrierGroups.reduce((n, g) => n + g.profiles.length, 0);
  const cellularViews = caseMaps.filter((entry) => entry.kind === "cellular");
  const ownMaps = carrierGroups.length > 0 ? caseMaps.filter((entry) => entry.kind !== "cellular") : caseMaps;

  // Marks of profiles no longer in the case are not this case's.
  const caseKeys = new Set(allProfiles.map(profileKey));
  const ownMarks = reviewMarks.filter((mark) => caseKeys.has(mark.profile_key));
  const review = { items: ownMarks.length, profiles: new Set(ownMarks.map((mark) => mark.profile_key)).size };
  const deleteReviewList = async () => {
    const asked = await confirm(`${countText(review.items, "marked item", "marked items")} will be removed. Bookmarks already made are kept.`, {
      title: "Delete the review list?",
      okLabel: "Delete",
      tone: "danger",
    });
    if (asked) onDeleteReviewList();
  };

  const openMap = (entry: MapsListEntry) => {
    if (entry.kind === "map") onOpenCaseMap(entry.id);
    else if (entry.kind === "cellular") onOpenCellularView?.(entry.id);
    else if (entry.kind === "profile" && entry.profileKey) {
      for (const group of caseFile.providers) {
        const profile = group.profiles.find((p) => profileKey(p) === entry.profileKey);
        if (profile) onView({ type: "profile", providerName: group.key, profile });
      }
      openProfileMap({ profileKey: entry.profileKey, mapId: entry.id, tool: entry.tool ?? "locations" });
    }
  };
  const mapsList = (entries: MapsListEntry[]) => (
    <SavedMaps entries={entries} zone={zone} cellularOpens={onOpenCellularView !== undefined} onOpen={openMap} onDeleted={onMapDeleted} openMenu={openMenu} />
  );

  const towerDumpCards = <TowerDumpCards zone={zone} caseNumber={details.caseNumber} onOpen={onOpenTowerDump} openMenu={openMenu} />;

  const profileItem = (groupKey: string, groupName: string, profile: Profile) => {
    const key = profileKey(profile);
    const given = names[key];
    const label = profileLabel(profile);
    const shown = key === shownKey;
    const show = () => onView({ type: "profile", providerName: groupKey, profile });
    return (
      <li key={key} className={shown ? "profile-item current" : "profile-item"}>
        <button
          type="button"
          className="profile-button"
          aria-current={shown ? "page" : undefined}
          onClick={show}
          onContextMenu={(event) =>
            openMenu(event, `${label} menu`, [
              {
                label: given ? "Rename…" : "Add Name…",
                title: "A name of your own at the top of this profile's card, saved with the case",
                run: () => setNaming(profile),
              },
              {
                label: "Reparse…",
                title: "Parse the returns this profile came from again, from the beginning",
                run: () => onReparseProfile(groupKey, profile),
              },
              { label: "Remove Profile", title: `Remove ${label} from ${groupName}`, danger: true, run: () => onRemoveProfile(groupKey, profile) },
            ])
          }
        >
          {given && (
            <span className="profile-given-name" title="The name you gave this profile (right-click to change it)">
              {given}
            </span>
          )}
          <span className="profile-label">{label}</span>
          <span className="profile-id">{`${profile.profileIdLabel} ${profile.id}`}</span>
          {reparsing.has(key) && <span className="profile-reparsing">Reparsing…</span>}
        </button>
        {expanded(profile) && (
          <SectionIndex
            profile={profile}
            label={label}
            range={{ from: start, to: end }}
            current={shown ? visibleSection : ""}
            onChoose={(key, viewId) => {
              show();
              onSection(key, viewId);
            }}
          />
        )}
        {expanded(profile) && mapsList(profileMapsList(key))}
      </li>
    );
  };

  const groupSection = (group: (typeof groups)[number]) => {
    const folded = collapsed.has(group.key);
    return (
      <section key={group.key} className="provider-group" aria-label={group.name}>
        <FoldHeading
          name={group.name}
          count={group.profiles.length}
          folded={folded}
          titles={[`Hide ${group.name} profiles`, `Show ${group.name} profiles`]}
          onToggle={() => fold(group.key)}
          onContextMenu={groupMenu}
        />
        {!folded && <ul className="profile-list">{group.profiles.map((profile) => profileItem(group.key, group.name, profile))}</ul>}
      </section>
    );
  };

  const hint = typed ? searchHint(search, messageSearch && messageSearch.stores === stores ? messageSearch : null) : "";

  return (
    <div className="case-sidebar">
      <button type="button" className="sidebar-header" onClick={onEditDetails}>
        <span className="brand">Zarvo</span>
        <dl className="case-lines">
          <dt>Case Number:</dt>
          <dd>{details.caseNumber.trim() || "-"}</dd>
          <dt>Case Name:</dt>
          <dd>{details.caseName.trim() || "-"}</dd>
          <dt>Agency:</dt>
          <dd title={details.agency}>{details.agency.trim() || "-"}</dd>
          <dt>{`${investigatorTitle}:`}</dt>
          <dd title={details.investigator}>{details.investigator.trim() || "-"}</dd>
        </dl>
      </button>
      <button type="button" className="edit-details" onClick={onEditDetails}>
        Edit Case Details
      </button>

      <label className="sidebar-zone">
        <span>Timezone</span>
        <select aria-label="Date filter timezone" value={zone} onChange={(event) => onZone(event.target.value)}>
          {!SIDEBAR_ZONES.some((choice) => choice.zone === zone) && <option value={zone}>{zone}</option>}
          {SIDEBAR_ZONES.map((choice) => (
            <option key={choice.zone} value={choice.zone}>
              {choice.label}
            </option>
          ))}
        </select>
      </label>

      <div className="sidebar-search">
        <input
          type="search"
          aria-label="Search"
          placeholder="Search"
          title="Type to narrow the profiles by name; press Enter to search every account's messages, emails and IP activity"
          value={search}
          onChange={(event) => typeSearch(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              startMessageSearch(search.trim());
              if (searchable(search)) onContentSearch(search);
            }
          }}
        />
        {search && (
          <button type="button" className="clear-search" aria-label="Clear search" onClick={() => typeSearch("")}>
            X
          </button>
        )}
      </div>
      {typed && (
        <p className="search-hint" role="status">
          {hint}
        </p>
      )}
      {Array.from(typed).length >= 2 && (
        <button type="button" className="content-search-button" onClick={() => onContentSearch(typed)}>
          {`Search all content for “${typed}” ↵`}
        </button>
      )}

      <DateRangeControl start={start} end={end} onChange={setBound} onClear={() => onDates("", "")} closeSignal={closePopover} spanOf={() => profilesDaySpan(allProfiles, zone)} />

      <button
        type="button"
        className="bookmarked-only"
        aria-pressed={bookmarkedOnly}
        disabled={!bookmarkedOnly && bookmarkTotal === 0}
        title={
          bookmarkedOnly
            ? "Showing only bookmarked evidence. Click to show everything."
            : bookmarkTotal === 0
              ? "Nothing in this case is bookmarked yet."
              : "Show only bookmarked evidence, in every profile of the case"
        }
        onClick={toggleBookmarked}
      >
        Bookmarked Artifacts <span className="count">{bookmarkTotal}</span>
      </button>

      <nav className="sidebar-list" aria-label="Profiles">
        {mapped >= 2 && (
          <button type="button" className="sidebar-card" onClick={() => onView({ type: "locations" })}>
            <small>Locations across profiles</small>
            <strong>Map multiple</strong>
            <span>{`${mapped} profiles with mapped points`}</span>
          </button>
        )}
        {contentSearch && (
          <button
            type="button"
            className="sidebar-card content-search-card"
            aria-current={view.type === "content-search" ? "page" : undefined}
            onClick={() => onView({ type: "content-search" })}
            onContextMenu={(event) => openMenu(event, "Content search menu", [{ label: "Delete Search Results", run: onDeleteSearchResults }])}
          >
            <small>Content search</small>
            <strong>{contentSearch.pending ? "Searching…" : `“${contentSearch.query}”`}</strong>
            {contentSearch.pending ? (
              listedHits(contentSearch).length > 0 && <span>{`${matchesListed(listedHits(contentSearch).length)}, counting…`}</span>
            ) : (
              <span>{contentSearch.error ? "The search failed" : matchesListed(listedHits(contentSearch).length)}</span>
            )}
          </button>
        )}
        {review.items > 0 && (
          <button
            type="button"
            className="sidebar-card review-card"
            aria-current={view.type === "content-review" ? "page" : undefined}
            onClick={() => onView({ type: "content-review" })}
            onContextMenu={(event) => openMenu(event, "Review list menu", [{ label: "Delete Review List", danger: true, run: () => void deleteReviewList() }])}
          >
            <strong>Marked for review</strong>
            <span>{countText(review.items, "item", "items")}</span>
            <span>{`in ${countText(review.profiles, "profile", "profiles")}`}</span>
          </button>
        )}
        {carrierGroups.length > 0 && (
          <>
            <div className="sidebar-card cellular-card">
              <FoldHeading
                name="Cellular Records"
                count={carrierCount}
                folded={cellularFolded}
                titles={["Hide the carriers' records", "Show the carriers' records"]}
                onToggle={() => setCellularFolded((f) => !f)}
              />
              <button
                type="button"
                disabled={!onStartMapping}
                title={onStartMapping ? "Every carrier's records of the case on the cellular map" : notInThisVersion("The cellular map")}
                onClick={onStartMapping}
              >
                Start Mapping
              </button>
            </div>
            {!cellularFolded && carrierGroups.filter((g) => g.key !== "tdas").map(groupSection)}
            {towerDumpCards}
            {!cellularFolded && carrierGroups.filter((g) => g.key === "tdas").map(groupSection)}
            {mapsList(cellularViews)}
            <hr className="sidebar-divider" />
          </>
        )}
        {otherGroups.map(groupSection)}
        {carrierGroups.length === 0 && towerDumpCards}
        {mapsList(ownMaps)}
      </nav>

      <footer className="dock-footer">
        <button type="button" title="How to use Zarvo" onClick={onHelp}>
          Help
        </button>
        <button type="button" onClick={onAbout}>
          About
        </button>
        <button type="button" title="Settings" onClick={onSettings}>
          Settings
        </button>
      </footer>

      {menu && <SidebarMenu at={menu.at} label={menu.label} items={menu.items} onClose={() => setMenu(null)} />}
      {naming && <ProfileNameDialog profile={naming} label={profileLabel(naming)} name={names[profileKey(naming)]} onClose={() => setNaming(null)} />}
      {hidden && (
        <HiddenProfilesDialog
          hidden={hidden.map(({ group, profile }) => ({ group, label: profileLabel(profile) }))}
          search={typed}
          dates={Boolean(start || end)}
          onKeep={() => setHidden(null)}
          onClear={clearFilter}
        />
      )}
    </div>
  );
}
