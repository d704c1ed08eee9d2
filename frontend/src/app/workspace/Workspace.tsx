// The one screen the page draws: the left dock and the work area, the views
// the work area shows, and the dialogs above them. The flows that drive the
// program's subsystems hook into it; those not in this version show their
// entry points disabled.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { BookmarkShortcutEditorHost } from "../../bookmarks/BookmarkShortcutEditor";
import { ExportDialog } from "../../exports/ExportDialog";
import { AboutBox } from "../../exports/help/AboutBox";
import { OPEN_HELP } from "../../exports/help/helpModel";
import { caseBookmarks, type CaseBookmarks } from "./caseBookmarks";
import { exportBookmarks, exportSelected } from "../../exports/exhibit/exhibitBuilder";
import { exportIps } from "../../exports/exportIps";
import { exportMediaHashes } from "../../exports/mediaHashes";
import { exportProfiles } from "../../exports/report/profileReport";
import { hasProfiles, profileKey, startCaseTemplate } from "../../model/caseFile";
import { profileLabel } from "../../model/profile/profileList";
import type { Profile } from "../../model/types";
import { withOwnerKeys } from "../../model/storeReading";
import { shownTime, SHORT_ZONE_LIST, zoneChoice } from "../../model/zones";
import { cellularProfiles } from "../../cellular/model/mapRecords";
import type { CaseDetails } from "../../model/types";
import { MapAccessPrompt } from "../../maps/MapAccessPrompt";
import { ProfilePage, type ViewRequest } from "../../profiles/ProfilePage";
import type { ScrollAnchor } from "../../profiles/anchors";
import { heldViews, type HeldViews } from "../../model/readerViews";
import type { FocusRequest } from "../../profiles/sectionFocus";
import { groupedProfileOfKey } from "../../search/caseSources";
import type { ContentHit } from "../../search/contentMatch";
import { contentSearchState, deleteSearchResults, startContentSearch } from "../../search/contentSearch";
import { ContentReviewView, ContentSearchView } from "../../search/ContentSearchScreens";
import { LocationsAcrossProfiles } from "../../locations/LocationsAcrossProfiles";
import { deleteReviewMarks } from "../../search/reviewMarks";
import { appVersion, invokeCommand, sendDiagnostic } from "../../shell";
import { ConfirmHost } from "../../ui/dialogs/ConfirmHost";
import { ExportStatus, useExportReporter } from "../../ui/dialogs/ExportStatus";
import { NoticeDialog, type Notice } from "../../ui/dialogs/NoticeDialog";
import { towerDumpTargets } from "../../cellular/towerDump/towerDumpTargets";
import { withTowerDumpProfile } from "../../cellular/towerDump/towerDumpProfile";
import { lazyScreen } from "../lazyScreen";
import { READING, readingOf, type Reading } from "../../util/reading";
import { CaseSidebar } from "../sidebar/CaseSidebar";
import { caseProfileNames } from "../../storage/profileNames";
import { useInstagramLookup } from "../settings/instagram";
import { SettingsDialog } from "../settings/SettingsDialog";
import { caseSummaryOf, settingsSummaryOf } from "../support/supportSummary";
import { caseNameProblem } from "../../storage/caseNames";
import { caseStore } from "../../storage/caseStore";
import { closeCaseState } from "../../storage/caseState";
import { forgetPendingParse, hasPendingParse, pendingReparse } from "../../storage/pendingParse";
import { UpdateBadge, UpdateDialogHost } from "../updates/UpdateNotice";
import { betaDismissedKey, readFlag, readSetting, readTheme, settingKeys, textScaleFrom, THEME_REQUEST, writeSetting, type Theme } from "../../storage/settings";
import { BetaNotice } from "./BetaNotice";
import { UNSAVED_TIP_DISMISSED_KEY, UnsavedWorkTip } from "./UnsavedWorkTip";
import { useProviderTools } from "./providerTools";
import { CaseDetailsEditor } from "./CaseDetailsEditor";
import { receiveShownCases } from "./caseShown";
import { useCaseClose } from "./closeFlow";
import { useCaseSave } from "./CaseSaveFlow";
import { removeSupersededStoreCopies, storeTextsIn, UNSAVED_WORKSPACE_ID } from "../../storage/caseSave";
import { mayStartNewWork } from "./unsavedWorkspace";
import { DashboardView } from "./DashboardView";
import { CaseListPanel } from "./CaseListPanel";
import { caseToReopen, useCaseList } from "./CaseListFlow";
import { keepScreen, screenBeforeReload, type PageScreen } from "./pageScreen";
import { MergeDetails } from "./MergeDetails";
import { DockHandle } from "./DockHandle";
import { useFileDrops } from "./fileDrops";
import { useAddReturns } from "./AddReturnsFlow";
import { hasCaseWork } from "./caseWork";
import { ParseProgressStrip } from "./ParseProgressStrip";
import { FilesNotReadDialog, ParseOutcomeStrip } from "./ParseOutcome";
import { useParseOutcome } from "./parseOutcomeState";
import { useSourceRelocation } from "./SourceRelocationFlow";
import { useReparse } from "./ReparseFlow";
import { samePath } from "../../model/returnAttribution";
import { useSessionSnapshot } from "./session";
import { useStartupRestore } from "./StartupRestore";
import { useParseRunning } from "./parseStatus";
import { askToRemove, fallbackView, removedNotice } from "./removeProfile";
import { storedZone } from "./caseZone";
import { BetaBadge, TopBar } from "./TopBar";
import { DASHBOARD, type View } from "./views";
import { CellSiteDatabaseTool, useCellSiteDatabaseWindow } from "./cellSiteWindow";

const CaseMapWindow = lazyScreen(() => import("../../maps/CaseMapWindow"));
const HelpViewer = lazyScreen(() => import("../../exports/help/HelpViewer"));
const TowerDumpDrop = lazyScreen(() => import("../../cellular/towerDump/towerDumpDrop"));
const CellularMapWindow = lazyScreen(() => import("../../cellular/map/CellularMapWindow"));
const TowerDumpWindow = lazyScreen(() => import("../../cellular/towerDump/TowerDumpWindow"));
// Its own chunk: only carrier profiles draw it.
const CellularRecordsSection = lazyScreen(() => import("../../cellular/section/CellularRecordsSection"));
/** The tower-dump drop is loaded this long after start, so that a drop finds it ready. */
const TOWER_DUMP_LOAD_MS = 1500;

/** Case-scoped entries that no open case can own are what an earlier page left behind. */
function clearLeftoverCaseState(): void {
  const entries = Object.keys(caseStore.collect()).length;
  if (entries === 0) return;
  caseStore.clear();
  sendDiagnostic({ phase: "leftoverCaseWorkCleared", entries });
}

export function Workspace() {
  const [caseFile, setCaseFileState] = useState(() => startCaseTemplate());
  const [newlyParsed, setNewlyParsed] = useState<{ keys: ReadonlySet<string>; parse: number }>({ keys: new Set(), parse: 0 });
  // Long flows read the case as it is after each wait, not as it was when they started.
  const caseRef = useRef(caseFile);
  const setCaseFile = useCallback((next: typeof caseFile | ((shown: typeof caseFile) => typeof caseFile)) => {
    caseRef.current = typeof next === "function" ? next(caseRef.current) : next;
    setCaseFileState(caseRef.current);
  }, []);
  const viewRef = useRef<View>(DASHBOARD);
  const [view, setViewState] = useState<View>(DASHBOARD);
  const setView = useCallback((next: View) => {
    viewRef.current = next;
    setViewState(next);
  }, []);
  const [theme, setThemeState] = useState<Theme>(readTheme);
  const [textScale, setTextScaleState] = useState(() => textScaleFrom(readSetting(settingKeys.textScale)));
  const [dockCollapsed, setDockCollapsed] = useState(() => readSetting(settingKeys.dockCollapsed) === "1");
  const [version, setVersion] = useState<string | null>(null);
  const versionRef = useRef("");
  versionRef.current = version ?? "";
  const [betaNotice, setBetaNotice] = useState(false);
  const [notice, setNotice] = useState<Notice | null>(null);
  // Open on its first page, or on the page named.
  const [settingsOpen, setSettingsOpen] = useState<boolean | "storage">(false);
  const [editingDetails, setEditingDetails] = useState(false);
  const [caseMap, setCaseMap] = useState<{ mapId: string | null } | null>(null);
  const [towerDump, setTowerDump] = useState<{ id?: string } | null>(null);
  const [cellularMap, setCellularMap] = useState<{ first?: string; focusProfile?: string; openView?: string } | null>(null);
  const [exporting, setExporting] = useState<{ profileKeys: string[]; bookmarks: CaseBookmarks } | null>(null);
  const [help, setHelp] = useState<{ topicId?: string } | null>(null);
  const [aboutOpen, setAboutOpen] = useState(false);
  const exportStatus = useExportReporter();
  const [savedCasesLocation, setSavedCasesLocation] = useState<Reading<string>>(READING);
  const parsing = useParseRunning();
  const instagram = useInstagramLookup();
  const unsavedWork = hasCaseWork(caseFile);
  const [dates, setDates] = useState({ start: "", end: "" });
  const [focus, setFocus] = useState<FocusRequest | null>(null);
  const [viewRequest, setViewRequest] = useState<ViewRequest | null>(null);
  const [visibleSection, setVisibleSection] = useState("");
  const requests = useRef(0);
  // Each profile's reader keeps its views and their places while the case is open.
  const readers = useRef(new Map<string, { anchors: Map<string, ScrollAnchor>; views: HeldViews }>());
  const readerOf = (key: string) => {
    let held = readers.current.get(key);
    if (!held) readers.current.set(key, (held = { anchors: new Map(), views: heldViews() }));
    return held;
  };
  const chooseSection = (key: string, viewId = "main") => {
    requests.current += 1;
    if (key === "communications") setViewRequest({ nonce: requests.current, viewId });
    else setFocus({ sectionKey: key, nonce: requests.current });
  };
  const caseProfiles = useMemo(() => caseFile.providers.flatMap((group) => group.profiles), [caseFile]);
  // A changed case hands the open cellular map its profiles again, and the map reads them again.
  const providers = caseFile.providers;
  const cellularCaseProfiles = useMemo(() => cellularProfiles(caseProfiles), [caseProfiles]);
  const googleCaseProfiles = useMemo(() => caseProfiles.filter((p) => p.provider === "google"), [caseProfiles]);
  const cellularMapProfiles = useMemo(
    () =>
      cellularProfiles(
        providers.flatMap((group) => group.profiles),
        cellularMap?.first,
      ),
    [providers, cellularMap?.first],
  );
  /** The profile page (and its reader's views) a reloaded page showed, when the case still has that profile. */
  const showScreen = (screen: PageScreen | null) => {
    if (!screen?.profileKey || !groupedProfileOfKey(caseRef.current, screen.profileKey)) return;
    readers.current.set(screen.profileKey, { anchors: new Map(), views: screen.views ?? heldViews() });
    openProfileOfKey(screen.profileKey);
  };
  const keepShownScreen = () => {
    const shown = viewRef.current;
    const key = shown.type === "profile" ? profileKey(shown.profile) : null;
    keepScreen({ ownsUnsaved: saver.ownsUnsavedNow(), profileKey: key, views: key ? readerOf(key).views : null });
  };
  const openProfileOfKey = (key: string) => {
    const found = groupedProfileOfKey(caseRef.current, key);
    if (!found) return;
    setVisibleSection("");
    setView({ type: "profile", providerName: found.groupKey, profile: found.profile });
  };
  // A hit shown in its profile: a message in the reader, an e-mail or an IP-log row by its section.
  const openInProfile = (hit: ContentHit) => {
    const found = groupedProfileOfKey(caseRef.current, hit.profile_key);
    if (!found) return;
    setVisibleSection("");
    setView({ type: "profile", providerName: found.groupKey, profile: found.profile });
    requests.current += 1;
    if (hit.kind === "message") {
      setFocus(null);
      setViewRequest({ nonce: requests.current, viewId: "main", ...(hit.item_id ? { messageId: hit.item_id } : {}) });
    } else {
      setViewRequest(null);
      setFocus({ sectionKey: hit.kind === "email" ? "emails" : "ip-activity", nonce: requests.current });
    }
  };
  const searchContent = (text: string) => {
    setView({ type: "content-search" });
    void startContentSearch(caseRef.current, text);
  };
  const dropSearchResults = () => {
    deleteSearchResults();
    if (viewRef.current.type === "content-search") setView(DASHBOARD);
  };
  const dropReviewList = () => {
    deleteReviewMarks(new Set(caseRef.current.providers.flatMap((group) => group.profiles.map(profileKey))));
    if (viewRef.current.type === "content-review") setView(contentSearchState() ? { type: "content-search" } : DASHBOARD);
  };

  // Copies of one store that earlier parses named by other paths are told
  // apart by their owner keys; a case that moved on meanwhile is left alone.
  useEffect(() => {
    let current = true;
    withOwnerKeys(caseFile).then(
      (next) => {
        if (next && current) setCaseFile((shown) => (shown === caseFile ? next : shown));
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [caseFile, setCaseFile]);

  // The profile shown follows the case: a parse that joined more into it shows the joined profile.
  useEffect(() => {
    const shown = viewRef.current;
    if (shown.type !== "profile") return;
    const key = profileKey(shown.profile);
    for (const group of caseFile.providers) {
      const profile = group.profiles.find((p) => profileKey(p) === key);
      if (profile) {
        if (profile !== shown.profile) setView({ type: "profile", providerName: group.key, profile });
        return;
      }
    }
    setView(fallbackView(caseFile));
  }, [caseFile, setView]);

  // A case without a zone of its own takes the one last chosen on this computer.
  useEffect(() => {
    if (caseFile.caseDetails.timeZone?.trim()) return;
    const zone = storedZone();
    if (zone) setCaseFile((c) => (c.caseDetails.timeZone?.trim() ? c : { ...c, caseDetails: { ...c.caseDetails, timeZone: zone } }));
  }, [caseFile.caseDetails.timeZone, setCaseFile]);

  // The body carries the theme and scale too, for dialogs drawn outside the layout.
  useLayoutEffect(() => {
    const body = document.body;
    body.classList.toggle("theme-light", theme === "light");
    body.classList.toggle("theme-dark", theme === "dark");
    body.style.setProperty("--text-scale", String(textScale / 100));
  }, [theme, textScale]);

  const setTheme = useCallback((next: Theme) => {
    setThemeState(next);
    writeSetting(settingKeys.theme, next);
  }, []);

  // Any screen asks for the help at a topic; the help opens over whatever is shown.
  useEffect(() => {
    const onHelp = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      const topicId = detail && typeof detail === "object" ? (detail as { topicId?: unknown }).topicId : undefined;
      setHelp({ topicId: typeof topicId === "string" ? topicId : undefined });
    };
    window.addEventListener(OPEN_HELP, onHelp);
    return () => window.removeEventListener(OPEN_HELP, onHelp);
  }, []);

  useEffect(() => {
    const onRequest = (event: Event) => {
      const wanted = (event as CustomEvent<unknown>).detail;
      if (wanted === "light" || wanted === "dark") setTheme(wanted);
    };
    window.addEventListener(THEME_REQUEST, onRequest);
    return () => window.removeEventListener(THEME_REQUEST, onRequest);
  }, [setTheme]);

  const setTextScale = (value: number) => {
    const next = textScaleFrom(value);
    setTextScaleState(next);
    writeSetting(settingKeys.textScale, String(next));
  };

  const toggleDock = () => {
    const next = !dockCollapsed;
    setDockCollapsed(next);
    writeSetting(settingKeys.dockCollapsed, next ? "1" : "0");
    // Maps and tables measure their new room once the layout has moved.
    requestAnimationFrame(() => window.dispatchEvent(new Event("resize")));
  };

  useEffect(() => {
    void readingOf(
      invokeCommand("get_saved_projects_location").then((location) => {
        if (typeof location === "string" && location) return location;
        throw "Zarvo did not name the saved cases folder.";
      }),
    ).then(setSavedCasesLocation);
    appVersion().then(
      (v) => {
        setVersion(v);
        if (!readFlag(betaDismissedKey(v))) setBetaNotice(true);
      },
      () => {},
    );
  }, []);

  useEffect(
    () =>
      receiveShownCases(
        (shown, shownView) => {
          deleteSearchResults();
          setCaseFile(shown);
          setView(shownView);
        },
        () => caseRef.current,
      ),
    [setCaseFile, setView],
  );

  const saver = useCaseSave({ current: () => caseRef.current, setCaseFile, notify: setNotice });
  const closer = useCaseClose({
    saver,
    current: () => caseRef.current,
    notify: setNotice,
    clearWorkspace: () => {
      closeCaseState();
      deleteSearchResults();
      outcome.forget();
      setCaseFile(startCaseTemplate());
      setView(DASHBOARD);
      setUnsavedTip("eligible");
    },
  });

  const relocation = useSourceRelocation({ current: () => caseRef.current, setCaseFile, notify: setNotice });
  const caseList = useCaseList({
    saver,
    closer,
    current: () => caseRef.current,
    showCase: (opened) => {
      outcome.forget();
      setCaseFile(opened);
      setView(DASHBOARD);
      setUnsavedTip("done");
    },
    renameShown: (name) => setCaseFile((c) => ({ ...c, caseDetails: { ...c.caseDetails, caseName: name } })),
    notify: setNotice,
    opened: (opened) => void relocation.check(opened),
  });
  // The saved cases are read again on every return to the dashboard.
  useEffect(() => {
    if (view.type === "dashboard") void saver.refreshList();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [view.type]);

  // The unsaved-work tip waits until nothing else is on screen, and comes once per unsaved workspace.
  const [unsavedTip, setUnsavedTip] = useState<"eligible" | "shown" | "done">("eligible");
  const quietScreen = !betaNotice && !notice && !settingsOpen && !editingDetails && !exporting && !caseMap && !cellularMap && !parsing && !saver.saving && !saver.ui && !closer.ui;
  useEffect(() => {
    if (unsavedTip !== "eligible" || !quietScreen || !unsavedWork || saver.openSaved) return;
    if (readFlag(UNSAVED_TIP_DISMISSED_KEY)) return;
    setUnsavedTip("shown");
  }, [unsavedTip, quietScreen, unsavedWork, saver.openSaved]);

  const caseZone = caseFile.caseDetails.timeZone?.trim() || "UTC";
  // The bookmarks are read as the window opens: nothing can be bookmarked while it is up.
  const openExport = () => setExporting({ profileKeys: view.type === "profile" ? [profileKey(view.profile)] : [], bookmarks: caseBookmarks(caseFile) });

  const outcome = useParseOutcome(() => caseRef.current, setCaseFile);
  // The tower-dump drop comes in its own chunk; a drop before it is loaded waits for it.
  const [towerDumpsLoaded, setTowerDumpsLoaded] = useState(false);
  const towerDumpTake = useRef<((paths: string[]) => Promise<string[]>) | null>(null);
  const towerDumpWaiting = useRef<Array<() => void>>([]);
  useEffect(() => {
    const timer = setTimeout(() => setTowerDumpsLoaded(true), TOWER_DUMP_LOAD_MS);
    return () => clearTimeout(timer);
  }, []);
  const towerDumpsReady = useCallback((take: (paths: string[]) => Promise<string[]>) => {
    towerDumpTake.current = take;
    towerDumpWaiting.current.splice(0).forEach((wake) => wake());
  }, []);
  const cellSites = useCellSiteDatabaseWindow({
    viewKey: view.type === "profile" ? `profile:${profileKey(view.profile)}` : view.type,
    openSettings: () => setSettingsOpen("storage"),
  });
  // Every way of adding paths sorts them here: tower dumps first, then cell-site lists; what neither takes is parsed as returns.
  const sortAddedPaths = async (paths: string[]): Promise<string[]> => {
    setTowerDumpsLoaded(true);
    while (!towerDumpTake.current) await new Promise<void>((wake) => towerDumpWaiting.current.push(wake));
    return cellSites.separate(await towerDumpTake.current(paths));
  };
  const addReturns = useAddReturns({
    current: () => caseRef.current,
    setCaseFile,
    version: () => versionRef.current,
    onAdded: (keys) => {
      setNewlyParsed((last) => ({ keys, parse: last.parse + 1 }));
      void removeSupersededStoreCopies(storeTextsIn(caseRef.current, saver.openSavedNow()));
    },
    notify: setNotice,
    mayAdd: () => mayStartNewWork(() => caseRef.current, saver),
    ...outcome.flowHooks,
    separate: sortAddedPaths,
  });
  const reparse = useReparse({
    current: () => caseRef.current,
    setCaseFile,
    version: () => versionRef.current,
    view: () => viewRef.current,
    setView,
    notify: setNotice,
    onStart: outcome.flowHooks.onRunStart,
    onSummary: (summary) => {
      outcome.flowHooks.onRunEnd?.(summary);
      void removeSupersededStoreCopies(storeTextsIn(caseRef.current, saver.openSavedNow()));
    },
    dropViewState: (keys) => keys.forEach((key) => readers.current.delete(key)),
    save: async () => (await saver.save("reparse complete")) === null && (saver.openSavedNow() !== null || saver.ownsUnsavedNow()),
    parse: addReturns,
  });
  // The workspace is kept as a session snapshot once start-up has decided what comes back.
  const [startupDecided, setStartupDecided] = useState(false);
  // Case-scoped entries left by an earlier page may belong to work that comes back: a restored
  // workspace, a reopened case, a parse resumed or under way, or the Unsaved Workspace on disk.
  // Once nothing of that is in view, they are kept with the workspace's profiles or open case, else cleared.
  const leftoverDecided = useRef(false);
  const restore = useStartupRestore({
    setCaseFile,
    version: () => versionRef.current,
    notify: setNotice,
    reparseSource: (path) => void addReturns.start({ kind: "paths", paths: [path], returns: true }),
    resume: (path) => {
      // A reparse cut short goes on as a reparse of all its returns.
      const pending = pendingReparse();
      if (pending?.some((p) => samePath(p, path))) void reparse.start({ paths: pending, forced: true });
      else {
        forgetPendingParse();
        void addReturns.start({ kind: "paths", paths: [path], returns: true });
      }
    },
    onDecided: (restored) => {
      setStartupDecided(true);
      // A reloaded page opens the case that was open again, its case entries with it, at the screen it showed.
      // A parse the program still runs then shows again, and its return joins that case.
      const screen = screenBeforeReload();
      const rejoin = () => void (screen && addReturns.rejoin());
      if (restored) showScreen(screen);
      const reopen = !restored && !hasProfiles(caseRef.current) && !addReturns.busy() ? caseToReopen(screen) : null;
      if (!reopen) return rejoin();
      leftoverDecided.current = true;
      void caseList.reopen(reopen).then(() => (showScreen(screen), rejoin()));
    },
  });
  useEffect(() => {
    if (leftoverDecided.current || !restore.settled || !saver.listRead) return;
    if (parsing || addReturns.busy() || hasPendingParse() || saver.unsavedOnDisk()) return;
    leftoverDecided.current = true;
    if (!hasProfiles(caseRef.current) && !saver.openSavedNow()) clearLeftoverCaseState();
  });
  useSessionSnapshot(caseFile, startupDecided, saver.ownsUnsavedNow);
  // Kept once start-up has read what a reload brought back.
  useEffect(() => {
    if (startupDecided) keepShownScreen();
  });
  // The restore's busy overlay is a dialog, which holds drops back by itself.
  const providerTools = useProviderTools({
    caseRef,
    setCaseFile,
    openProfileOfKey,
    lookupsEnabled: instagram.enabled,
    notify: setNotice,
    openSettings: () => setSettingsOpen(true),
    openHelp: (topicId) => setHelp({ topicId }),
    addFolder: (folder) => void addReturns.start({ kind: "paths", paths: [folder] }),
  });
  const dropCue = useFileDrops(
    () => addReturns.busy() || caseList.busy(),
    (paths) => void addReturns.start({ kind: "paths", paths }),
  );

  const setZone = (zone: string) => {
    writeSetting(settingKeys.timeZone, zone);
    setCaseFile((c) => ({ ...c, caseDetails: { ...c.caseDetails, timeZone: zone } }));
  };

  const removeProfile = async (groupKey: string, profile: Profile) => {
    const name = caseProfileNames()[profileKey(profile)] || profileLabel(profile);
    const removed = await askToRemove(() => caseRef.current, groupKey, profile, name);
    if (!removed) return;
    // The work area leaves a removed profile by itself (the shown profile follows the case).
    setCaseFile(removed.caseFile);
    setNotice(removedNotice(name, removed.returns));
  };

  const saveDetails = async (details: CaseDetails): Promise<string | null> => {
    const open = saver.openSavedNow();
    if (details.caseName !== caseRef.current.caseDetails.caseName.trim()) {
      const problem = caseNameProblem(details.caseName);
      if (problem) return problem;
      if (open && details.caseName === "") return "A saved case needs a name.";
      if (open) {
        const wanted = details.caseName.toLowerCase();
        const other = ((await saver.refreshList()) ?? []).find((meta) => meta.id !== open.id && meta.id !== UNSAVED_WORKSPACE_ID && meta.name.trim().toLowerCase() === wanted);
        if (other) return `A saved case is already named “${other.name}”. Choose a different name so the two can be told apart.`;
        saver.renameOpen(details.caseName);
      }
    }
    setCaseFile((c) => ({ ...c, caseDetails: details }));
    if (!open) return null;
    const outcome = await saver.save("case details edited");
    return outcome === null && !saver.changedNow() ? null : "The details are in the case, but saving it did not finish. Use Save Case to save it.";
  };

  const layoutStyle = { "--text-scale": String(textScale / 100) } as CSSProperties;
  // The update badge comes last in the group.
  const badges = (
    <>
      <BetaBadge version={version} />
      <UpdateBadge />
    </>
  );

  return providerTools.withLookups(
    <div className={`workspace theme-${theme}${dockCollapsed ? " dock-collapsed" : ""}`} style={layoutStyle}>
      <BookmarkShortcutEditorHost />
      <ConfirmHost />
      <aside className="dock" aria-label="Case sidebar" hidden={dockCollapsed}>
        <CaseSidebar
          caseFile={caseFile}
          view={view}
          onView={(next) => {
            // A section request belongs to the view it was made in.
            setFocus(null);
            setViewRequest(null);
            setVisibleSection("");
            setView(next);
          }}
          onEditDetails={() => setEditingDetails(true)}
          onZone={setZone}
          onRemoveProfile={(groupKey, profile) => void removeProfile(groupKey, profile)}
          onReparseProfile={(groupKey, profile) => void reparse.start({ groupKey, profile })}
          reparsing={reparse.reparsing}
          newlyParsed={newlyParsed}
          onSettings={() => setSettingsOpen(true)}
          onHelp={() => setHelp({})}
          onAbout={() => setAboutOpen(true)}
          onOpenCaseMap={(mapId) => setCaseMap({ mapId })}
          onStartMapping={() => setCellularMap({ first: view.type === "profile" ? profileKey(view.profile) : undefined })}
          onOpenCellularView={(id) => setCellularMap((open) => ({ ...open, openView: id }))}
          onMapDeleted={(entry) => setCaseMap((open) => (open && entry.kind === "map" && open.mapId === entry.id ? null : open))}
          start={dates.start}
          end={dates.end}
          onDates={(start, end) => setDates({ start, end })}
          onSection={chooseSection}
          visibleSection={visibleSection}
          onContentSearch={searchContent}
          onDeleteSearchResults={dropSearchResults}
          onDeleteReviewList={dropReviewList}
          onOpenTowerDump={(id) => setTowerDump({ id })}
        />
      </aside>
      <DockHandle collapsed={dockCollapsed} onToggle={toggleDock} />
      <main className="work-area">
        {parsing && <ParseProgressStrip />}
        {!parsing && outcome.shown && (
          <ParseOutcomeStrip summary={outcome.summary} unread={outcome.unread} onReview={outcome.review} onDashboard={() => setView(DASHBOARD)} onDismiss={outcome.dismiss} />
        )}
        {view.type !== "dashboard" && (
          <TopBar view={view} saveButton={saver.button} badges={badges} theme={theme} onTheme={setTheme} onDashboard={() => setView(DASHBOARD)} onExport={openExport} />
        )}
        {addReturns.ui}
        {towerDumpsLoaded && <TowerDumpDrop notify={setNotice} zone={() => caseRef.current.caseDetails.timeZone?.trim() || "UTC"} onReady={towerDumpsReady} />}
        {cellSites.ui}
        {reparse.ui}
        {restore.ui}
        {outcome.reviewing && (
          <FilesNotReadDialog
            unread={outcome.unread}
            onClose={outcome.closeReview}
            findCellSiteLists={cellSites.listTargets}
            onDecide={(chosen, left, lists) => {
              const paths = outcome.decide(chosen, left, lists);
              if (lists.length > 0) void cellSites.separate(lists.map((group) => group.target));
              if (paths) void addReturns.start(paths);
            }}
          />
        )}
        {dropCue && (
          <div className="drop-cue" role="status">
            Drop files or folders to add returns to this case
          </div>
        )}
        {view.type === "dashboard" ? (
          <DashboardView
            caseFile={caseFile}
            onSourceSize={(bytes, paths) => setCaseFile((c) => ({ ...c, dashboardSummary: { ...c.dashboardSummary, sourceSizeBytes: bytes, sourceSizePaths: paths } }))}
            onClearWarnings={() => setCaseFile((c) => ({ ...c, warnings: [] }))}
            badges={badges}
            saveButton={saver.button}
            onClearFiles={closer.clearFiles}
            theme={theme}
            onTheme={setTheme}
            onEditCaseDetails={() => setEditingDetails(true)}
            onExport={unsavedWork ? openExport : undefined}
            onOpenFile={() => void addReturns.start({ kind: "file" })}
            onOpenFolder={() => void addReturns.start({ kind: "folder" })}
            onOpenMap={() => setCaseMap({ mapId: null })}
            cellSiteCard={<CellSiteDatabaseTool open={cellSites.isOpen} onOpen={() => cellSites.open()} />}
            onOpenCellular={() => setCellularMap({})}
            onOpenTowerDump={() => setTowerDump({})}
            providerCards={providerTools.cards}
            dropActive={dropCue}
            mergeDetails={caseFile.mergedFrom && caseFile.mergedFrom.length > 0 ? <MergeDetails mergedFrom={caseFile.mergedFrom} mergedAt={caseFile.mergedAt} /> : undefined}
            caseList={
              <CaseListPanel
                cases={saver.list.cases}
                error={saver.list.error}
                openId={saver.openSaved?.id ?? (saver.ownsUnsavedNow() ? UNSAVED_WORKSPACE_ID : null)}
                zone={caseZone}
                onOpen={caseList.open}
                onRename={caseList.rename}
                onRemove={caseList.remove}
                onReveal={caseList.reveal}
                onMerge={caseList.merge}
              />
            }
          />
        ) : view.type === "profile" ? (
          <ProfilePage
            key={profileKey(view.profile)}
            profile={view.profile}
            zone={caseZone}
            onZone={setZone}
            range={{ from: dates.start, to: dates.end }}
            focus={focus}
            viewRequest={viewRequest}
            onVisibleSection={setVisibleSection}
            anchors={readerOf(profileKey(view.profile)).anchors}
            views={readerOf(profileKey(view.profile)).views}
            onViewsKept={keepShownScreen}
            sourcePaths={caseFile.sourcePaths}
            cellularSection={(profile, formatTimestamp) => (
              <CellularRecordsSection
                profile={profile}
                formatTimestamp={formatTimestamp}
                cellularProfiles={cellularCaseProfiles}
                onOpenMap={() => setCellularMap({ first: profileKey(view.profile) })}
              />
            )}
            googleProfiles={googleCaseProfiles}
          />
        ) : view.type === "content-search" ? (
          <ContentSearchView caseFile={caseFile} zone={caseZone} onOpenInProfile={openInProfile} />
        ) : view.type === "content-review" ? (
          <ContentReviewView caseFile={caseFile} zone={caseZone} onOpenInProfile={openInProfile} onBackToResults={() => setView({ type: "content-search" })} />
        ) : (
          <LocationsAcrossProfiles profiles={caseProfiles} zone={caseZone} onOpenProfile={openProfileOfKey} />
        )}
      </main>
      {editingDetails && <CaseDetailsEditor details={caseFile.caseDetails} onSave={saveDetails} onClose={() => setEditingDetails(false)} />}
      {settingsOpen && (
        <SettingsDialog
          initialPage={settingsOpen === "storage" ? "storage" : undefined}
          textScale={textScale}
          onTextScale={setTextScale}
          savedCasesLocation={savedCasesLocation}
          onSavedCasesLocation={(path) => setSavedCasesLocation({ state: "read", value: path })}
          instagram={instagram}
          openCase={{ hasProfiles: unsavedWork, savedAndUnchanged: saver.savedAndUnchanged }}
          supportLog={{
            caseSummary: () => caseSummaryOf(caseFile, saver.saveState),
            settings: () => settingsSummaryOf(textScale, savedCasesLocation.state === "read" ? savedCasesLocation.value : "", caseFile.caseDetails.timeZone?.trim() || null),
          }}
          onOpenCellSiteDatabase={() => {
            setSettingsOpen(false);
            cellSites.open();
          }}
          onClose={() => setSettingsOpen(false)}
        />
      )}
      {exporting && (
        <ExportDialog
          caseFile={caseFile}
          defaultTheme={theme}
          initialProfileKeys={exporting.profileKeys}
          bookmarkInventory={exporting.bookmarks.inventory}
          onClose={() => setExporting(null)}
          onExportSelected={(selections, format, heading, theme, hideRecipients) => {
            setExporting(null);
            void exportSelected(caseFile, selections, { format, heading, theme, zone: zoneChoice(caseZone), hideRecipients }, exportStatus.reporter);
          }}
          onExportBookmarks={(choices, mode, format, heading, theme, splitByType, hideRecipients) => {
            const { inventory, lists } = exporting.bookmarks;
            setExporting(null);
            void exportBookmarks(
              caseFile,
              choices,
              mode,
              splitByType,
              lists,
              inventory,
              { format, heading, theme, zone: zoneChoice(caseZone), hideRecipients },
              exportStatus.reporter,
            );
          }}
          onExportProfiles={(chosen, format, theme) => {
            setExporting(null);
            void exportProfiles(chosen, format, theme, exportStatus.reporter);
          }}
          onExportIps={(chosen) => {
            setExporting(null);
            void exportIps(chosen, exportStatus.reporter, zoneChoice(caseZone));
          }}
          onExportMediaHashes={(chosen, kind, format) => {
            setExporting(null);
            void exportMediaHashes(caseFile, chosen, kind, format, exportStatus.reporter, caseZone);
          }}
        />
      )}
      <ExportStatus model={exportStatus} />
      {providerTools.ui}
      {help && <HelpViewer initialTopicId={help.topicId} onClose={() => setHelp(null)} />}
      {aboutOpen && <AboutBox version={version} onClose={() => setAboutOpen(false)} />}
      {unsavedTip === "shown" && !saver.openSaved && <UnsavedWorkTip onClose={() => setUnsavedTip("done")} onSave={() => void saver.saveCase()} />}
      {betaNotice && version && <BetaNotice version={version} onClose={() => setBetaNotice(false)} />}
      {notice && <NoticeDialog notice={notice} onClose={() => setNotice(null)} />}
      {cellularMap && (
        <CellularMapWindow
          profiles={cellularMapProfiles}
          caseFile={caseFile}
          focusProfile={cellularMap.focusProfile}
          openView={cellularMap.openView}
          formatTimestamp={(iso) => shownTime(iso, caseZone)}
          timeZone={caseZone}
          timeZoneOptions={SHORT_ZONE_LIST.map((z) => ({ value: z.value, label: z.label }))}
          onTimeZoneChange={setZone}
          onImportReturns={(paths) => addReturns.start({ kind: "paths", paths })}
          onClose={() => setCellularMap(null)}
        />
      )}
      {towerDump && (
        <TowerDumpWindow
          key={towerDump.id ?? "new"}
          operationId={towerDump.id}
          timeZone={caseZone}
          timeZoneOptions={SHORT_ZONE_LIST.map((z) => ({ value: z.value, label: z.label }))}
          onTimeZoneChange={setZone}
          targets={towerDumpTargets(cellularCaseProfiles)}
          onSaveProfile={(entry) => {
            const done = withTowerDumpProfile(caseRef.current, entry);
            if (done) setCaseFile(done.caseFile);
            return done?.key ?? null;
          }}
          onReviewProfile={(key) => {
            setTowerDump(null);
            setCellularMap({ first: key, focusProfile: key });
          }}
          onClose={() => setTowerDump(null)}
        />
      )}
      {caseMap && <CaseMapWindow key={caseMap.mapId ?? "new"} mapId={caseMap.mapId} caseName={caseFile.caseDetails.caseName} onClose={() => setCaseMap(null)} />}
      {saver.ui}
      {caseList.ui}
      {relocation.ui}
      {closer.ui}
      <MapAccessPrompt />
      <UpdateDialogHost />
    </div>,
  );
}
