// The message reader: a virtualised list filled page by page from its source
// (a message store, or communications held in memory), its filters from the
// source's own menus, jumps to a message or a
// time, the context window around a message, bookmarks and the selection
// offered for export. Only the rows in view and a margin are drawn.
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type ReactElement } from "react";
import { pressEscape, useEscape } from "../ui/escape";
import { SmartAnalysis, type AnalysisTarget } from "../analysis/SmartAnalysis";
import { bookmarkItem, bookmarksIn, caseCategories, unbookmarkItem, type BookmarkCategory } from "../bookmarks/categories";
import { CASE_STATE_CHANGED } from "../storage/caseStore";
import { useBookmarkedOnly } from "../storage/bookmarkedOnly";
import { storeNow } from "../storage/caseSave";
import { ExportSelectionRegistry } from "../exports/selectionRegistry";
import { readTimeOrder } from "../storage/settings";
import { invokeCommand, useShellEvent } from "../shell";
import { PagedList, RowHeights, failureText } from "./pagedList";
import "./reader.css";
import { MessageRow, messageId } from "./MessageRow";
import type { MediaItem } from "../media/mediaItem";
import { openMediaWithSystem, openOutcomeText } from "../media/openMedia";
import {
  NO_FILTER,
  SEARCH_SCOPES,
  activeFilters,
  filterMembers,
  isFiltered,
  pageSize,
  saveSearchScopes,
  savedSearchScopes,
  type Direction,
  type ReaderFilter,
  type SearchScope,
  type StoredMessage,
} from "./readerQuery";
import { timeJumpBlocked, timeJumpSent, type ContextWindow, type LabelCount, type StoreMenus, type ThreadMembers } from "./storeCommands";
import { bookmarkKey } from "./messageBookmarks";
import { narrowedSource, readMessageSpan, type MessageSource, type MessageSpan, type SourceQuery } from "./sources";
import { ContextDialog } from "./ContextDialog";
import { DateField } from "../ui/DateField";
import { TRACK_CAP, grownHeights, placeRows, readingLine, trackRatio } from "./readerRows";

export interface ReaderSettings {
  reduceNoise: boolean;
  tightened: boolean;
  /** The width of the message lane, in per cent of the reader. */
  laneWidth: number;
  /** Views whose filters are folded away (true) or open (false); a view not listed has them folded. */
  filtersCollapsed: Record<string, boolean>;
}

export const DEFAULT_READER_SETTINGS: ReaderSettings = { reduceNoise: false, tightened: false, laneWidth: 68, filtersCollapsed: {} };

export interface JumpRequest {
  nonce: number;
  messageId: string;
}

/** What a view keeps while the profile is open: its filter, its list and where it stood. */
interface ViewState {
  filter: ReaderFilter;
  reverse: boolean;
  list?: PagedList;
  heights?: RowHeights;
  listKey: string;
  scrollTop: number;
  selected: string[];
  jumped: number;
  /** What the list reads: a store the case's save moved is read at its new place. */
  source?: MessageSource;
}

const kept = new Map<string, ViewState>();
let keptOwner = "";

/** A view's state for the open profile; another profile's states are dropped. */
function viewState(owner: string, viewId: string, initial: () => ViewState): ViewState {
  if (owner !== keptOwner) {
    for (const state of kept.values()) state.list?.close();
    kept.clear();
    keptOwner = owner;
  }
  let state = kept.get(viewId);
  if (!state) {
    state = initial();
    kept.set(viewId, state);
  }
  return state;
}

export interface MessageReaderProps {
  /** The profile's key: views and their places belong to it. */
  owner: string;
  /** The profile's key ("{provider}:{id}"), by which an export finds the profile of the selection. */
  profileKey: string;
  profileLabel: string;
  providerLabel: string;
  source: MessageSource;
  viewId: string;
  /** The app an app view is narrowed to. */
  app?: string;
  /** The thread a thread view is narrowed to. */
  threadId?: string;
  zone: string;
  /** The workspace's date range, local texts. */
  range: { from: string; to: string };
  targetTokens: readonly string[];
  jump?: JumpRequest;
  settings: ReaderSettings;
  onSettings: (settings: ReaderSettings) => void;
  /** Escape (the page's key, or the program's reader key "exit") with nothing open above the reader: it closes. */
  onExit: () => void;
  /** Lines the return gives about a conversation, by thread id, shown while that thread is chosen. */
  threadDetails?: ReadonlyMap<string, readonly string[]>;
}

function useCaseCategories(): BookmarkCategory[] {
  const [list, setList] = useState(caseCategories);
  useEffect(() => {
    const reread = () => setList(caseCategories());
    window.addEventListener(CASE_STATE_CHANGED, reread);
    return () => window.removeEventListener(CASE_STATE_CHANGED, reread);
  }, []);
  return list;
}

function useBookmarks(key: string): Map<string, string[]> {
  const [held, setHeld] = useState(() => bookmarksIn(key));
  useEffect(() => {
    const reread = () => setHeld(bookmarksIn(key));
    reread();
    window.addEventListener(CASE_STATE_CHANGED, reread);
    return () => window.removeEventListener(CASE_STATE_CHANGED, reread);
  }, [key]);
  return held;
}

export function MessageReader(props: MessageReaderProps) {
  const { owner, source, viewId, app, threadId, zone, range, targetTokens, settings, onSettings } = props;
  // What the view is narrowed to, kept whatever its filters are cleared to.
  const pinned = { app: app ?? "", threadId: threadId ?? "" };
  const state = useMemo(
    () =>
      viewState(owner, viewId, () => ({
        filter: {
          ...NO_FILTER,
          searchIn: savedSearchScopes(),
          ...pinned,
          fromDate: range.from,
          toDate: range.to,
        },
        reverse: readTimeOrder() === "newest",
        listKey: "",
        scrollTop: 0,
        selected: [],
        jumped: 0,
      })),
    // A view's state is made once; it follows its own controls after that.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [owner, viewId],
  );
  const [filter, setFilterState] = useState(state.filter);
  const [reverse, setReverseState] = useState(state.reverse);
  const [draftSearch, setDraftSearch] = useState(filter.search);
  const [menus, setMenus] = useState<StoreMenus>({ threads: [], authors: [] });
  const [groups, setGroups] = useState<{ apps: LabelCount[]; categories: LabelCount[] }>({ apps: [], categories: [] });
  const [members, setMembers] = useState<ThreadMembers | string | undefined>();
  const [notice, setNotice] = useState("");
  const [current, setCurrent] = useState("");
  const currentIndex = useRef(-1);
  const [context, setContext] = useState<{ of: StoredMessage; window?: ContextWindow; error?: string } | undefined>();
  const [selected, setSelected] = useState<string[]>(state.selected);
  const [analysis, setAnalysis] = useState<{ target: AnalysisTarget; listOwner: string } | undefined>();
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const rootRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const scrollerRef = useRef<HTMLElement | null>(null);
  const categories = useCaseCategories();
  const key = bookmarkKey(source.bookmarksOwner);
  const bookmarks = useBookmarks(key);
  // With the case showing bookmarked evidence only, the list holds the bookmarked messages.
  const bookmarkedOnly = useBookmarkedOnly();
  const bookmarkedIds = bookmarkedOnly ? [...bookmarks.keys()].sort() : null;
  const bookmarkedKey = JSON.stringify(bookmarkedIds);
  const listed = useMemo(
    () => (bookmarkedIds ? narrowedSource(source, bookmarkedIds) : source),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [source, bookmarkedKey],
  );
  const categoryLabels = useMemo(() => groups.categories.map((c) => c.label), [groups.categories]);
  const query: SourceQuery = useMemo(() => ({ filter, reverse, categories: categoryLabels, targetTokens }), [filter, reverse, categoryLabels, targetTokens]);
  const estimate = settings.tightened ? 40 : 76;

  // The view's own first and last messages bound its date fields, whose pickers then open on them.
  const [span, setSpan] = useState<MessageSpan | undefined>();
  useEffect(() => {
    let live = true;
    const whole: SourceQuery = { filter: { ...NO_FILTER, ...pinned }, reverse: false, categories: categoryLabels, targetTokens };
    readMessageSpan(source, whole, zone).then(
      (found) => live && setSpan(found),
      () => {},
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [source, app, threadId, zone, categoryLabels, targetTokens]);

  // The list for this filter and order, kept while the view lives; after a
  // save moved the store it is the same list, and keeps its place.
  const listKey = JSON.stringify([filterMembers(filter, categoryLabels, targetTokens), reverse, settings.tightened, bookmarkedIds]);
  const sameSource = state.source !== undefined && storeNow(state.source.key) === storeNow(listed.key);
  // Pages are read from where the store is now.
  state.source = listed;
  if (state.listKey !== listKey || !state.list || !sameSource) {
    state.list?.close();
    const q = query;
    state.list = new PagedList((offset, limit) => state.source!.readPage(q, offset, limit), pageSize(filter), listed.knownLength);
    state.heights = undefined;
    state.listKey = listKey;
    state.list.start();
  }
  const list = state.list;
  const length = list.length;
  if (length !== undefined && (!state.heights || state.heights.count !== length)) {
    state.heights = grownHeights(state.heights, length, estimate);
  }
  const heights = state.heights;

  useEffect(() => list.onChange(redraw), [list]);

  const setFilter = (next: ReaderFilter) => {
    state.filter = next;
    state.scrollTop = 0;
    setFilterState(next);
    setNotice("");
    const scroller = scrollerRef.current;
    if (scroller) scroller.scrollTop = 0;
  };
  const setReverse = (next: boolean) => {
    state.reverse = next;
    state.scrollTop = 0;
    setReverseState(next);
    if (scrollerRef.current) scrollerRef.current.scrollTop = 0;
  };

  // The store's menus: the quick list first, then the full options.
  useEffect(() => source.menus((next) => setMenus(next)), [source]);
  useEffect(() => {
    let live = true;
    source.groups().then(
      (next) => live && setGroups(next),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [source]);
  useEffect(() => {
    if (!filter.threadId || !source.threadMembers) {
      setMembers(undefined);
      return;
    }
    let live = true;
    source.threadMembers(filter.threadId).then(
      (found) => live && setMembers(found),
      (error: unknown) => live && setMembers(failureText(error)),
    );
    return () => {
      live = false;
    };
  }, [source, filter.threadId]);

  // The selection is offered for export while the reader is open.
  useEffect(() => {
    state.selected = selected;
    ExportSelectionRegistry.set(`reader:${owner}:${viewId}`, {
      ownerId: `reader:${owner}:${viewId}`,
      profileKey: props.profileKey,
      profileLabel: props.profileLabel,
      providerLabel: props.providerLabel,
      section: "communications",
      sectionLabel: "Messages",
      itemIds: selected,
    });
  }, [selected, owner, viewId, props.profileKey, props.profileLabel, props.providerLabel, state]);
  useEffect(() => () => ExportSelectionRegistry.set(`reader:${owner}:${viewId}`, null), [owner, viewId]);

  // The scroll box is the view around the reader; it is found once drawn.
  useLayoutEffect(() => {
    const scroller = rootRef.current?.closest<HTMLElement>(".reader-view") ?? null;
    scrollerRef.current = scroller;
    if (!scroller) return;
    scroller.scrollTop = state.scrollTop;
    let frame = 0;
    const onScroll = () => {
      state.scrollTop = scroller.scrollTop;
      if (!frame)
        frame = requestAnimationFrame(() => {
          frame = 0;
          redraw();
        });
    };
    // On a shortened track the wheel still moves the messages by its own distance.
    const onWheel = (event: WheelEvent) => {
      const ratio = trackRatio(state.heights, scroller.clientHeight);
      if (ratio <= 1) return;
      event.preventDefault();
      const lines = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? scroller.clientHeight : 1;
      scroller.scrollTop += (event.deltaY * lines) / ratio;
    };
    scroller.addEventListener("scroll", onScroll, { passive: true });
    scroller.addEventListener("wheel", onWheel, { passive: false });
    // A page without size observers (the unit tests) redraws on the window's resizing.
    const resize = typeof ResizeObserver === "function" ? new ResizeObserver(() => redraw()) : undefined;
    resize?.observe(scroller);
    window.addEventListener("resize", redraw);
    redraw();
    return () => {
      if (frame) cancelAnimationFrame(frame);
      scroller.removeEventListener("scroll", onScroll);
      scroller.removeEventListener("wheel", onWheel);
      resize?.disconnect();
      window.removeEventListener("resize", redraw);
    };
  }, [state]);

  // Which rows are in view, and where each goes.
  const scroller = scrollerRef.current;
  const layout = scroller && listRef.current && heights ? placeRows(scroller, listRef.current, heights) : undefined;

  useEffect(() => {
    if (layout) list.show(layout.first, layout.last);
  });

  // Each row is measured once; a row above the view that grew moves the view with it.
  useLayoutEffect(() => {
    const box = listRef.current;
    if (!box || !heights || !layout || !scroller) return;
    let shift = 0;
    let changed = false;
    for (const row of box.querySelectorAll<HTMLElement>("[data-chat-row]")) {
      const index = Number(row.dataset.index);
      if (heights.isMeasured(index)) continue;
      const delta = heights.set(index, row.offsetHeight);
      if (delta !== 0) changed = true;
      if (index < layout.anchorIndex) shift += delta;
    }
    if (shift !== 0) scroller.scrollTop += shift / layout.ratio;
    if (changed) redraw();
  });

  /** Brings a row of the list to the reading place and marks it. */
  const showIndex = useCallback(
    (index: number, id: string) => {
      const view = scrollerRef.current;
      const box = listRef.current;
      const h = state.heights;
      if (!view || !box || !h) return;
      const ratio = trackRatio(h, view.clientHeight);
      const listTop = box.getBoundingClientRect().top - view.getBoundingClientRect().top + view.scrollTop;
      const line = readingLine(view, rootRef.current?.querySelector<HTMLElement>(".reader-tools") ?? null);
      const place = Math.max(0, h.top(index) - line + listTop);
      view.scrollTop = listTop + Math.max(0, place - listTop) / ratio;
      setCurrent(id);
      currentIndex.current = index;
      // The rows above it may be measured taller or shorter once read: place it again then.
      let tries = 0;
      const settle = () => {
        const row = box.querySelector<HTMLElement>(`[data-chat-row][data-index="${index}"]`);
        if (row) {
          const offset = row.getBoundingClientRect().top - view.getBoundingClientRect().top;
          if (Math.abs(offset - line) > 1) view.scrollTop += (offset - line) / trackRatio(state.heights, view.clientHeight);
        }
        if (++tries < 12) setTimeout(settle, 100);
      };
      setTimeout(settle, 60);
    },
    [state],
  );

  const jumpToId = useCallback(
    async (id: string, clearIfMissing: boolean) => {
      const wanted = id.trim();
      if (!wanted) return;
      setNotice("");
      try {
        let index = await listed.positionOf(query, wanted);
        if (index === undefined && clearIfMissing && isFiltered(filter)) {
          const open = { ...NO_FILTER, searchIn: filter.searchIn, ...pinned };
          setFilter(open);
          index = await listed.positionOf({ ...query, filter: open }, wanted);
          if (index !== undefined) setNotice("The filters were cleared to show this message.");
        }
        if (index === undefined) {
          setNotice(`No message with the id ${wanted} is in this list.`);
          return;
        }
        const at = index;
        // The list for a changed filter is drawn first; the jump follows it.
        setTimeout(() => showIndex(at, wanted), 0);
      } catch (error) {
        setNotice(failureText(error));
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [listed, query, filter, showIndex],
  );

  // The program's reader keys move through the list while the reader is open.
  useEffect(() => {
    const keys = (active: boolean) => invokeCommand("set_reader_keys", { active }).catch(() => {});
    void keys(true);
    return () => void keys(false);
  }, []);
  // Escape leaves a field of the reader first (a date field's picker goes
  // with it); the next one closes the reader, when nothing is open above it.
  useEscape(() => {
    const field = document.activeElement;
    if (field instanceof HTMLElement && field.matches("input, select, textarea") && rootRef.current?.contains(field)) field.blur();
    else props.onExit();
  });
  useShellEvent<string>("reader-key", (name) => {
    const end = (list.length ?? 0) - 1;
    // The program takes Escape before the page sees it: it closes what the page has on top.
    if (name === "exit") return void pressEscape();
    if (end < 0) return;
    const from = currentIndex.current >= 0 ? currentIndex.current : (layout?.anchorIndex ?? 0);
    const to = name === "first" ? 0 : name === "last" ? end : name === "next" ? Math.min(end, from + 1) : name === "previous" ? Math.max(0, from - 1) : -1;
    if (to < 0) return;
    const row = list.row(to);
    showIndex(to, row.kind === "message" ? messageId(row.message) : "");
  });

  // A request to open a message (a search hit, a bookmark) is honoured once.
  useEffect(() => {
    if (!props.jump || props.jump.nonce === state.jumped) return;
    state.jumped = props.jump.nonce;
    void jumpToId(props.jump.messageId, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.jump]);

  const [idDraft, setIdDraft] = useState("");
  const [timeDraft, setTimeDraft] = useState("");
  const timeBlocked = timeJumpBlocked(filter);
  const jumpToTime = async () => {
    const text = timeDraft.trim();
    if (!text) return;
    setNotice("");
    const sent = timeJumpSent(text, zone);
    if (!sent) {
      setNotice(`${text} is not a date and time.`);
      return;
    }
    try {
      const index = await listed.positionAtTime(query, sent);
      if (index === undefined) setNotice(`No message is placed at ${text}.`);
      else showIndex(Math.min(index, Math.max(0, (list.length ?? 1) - 1)), "");
    } catch (error) {
      setNotice(failureText(error));
    }
  };

  const openAttachment = (media: MediaItem) => {
    setNotice(`Opening ${media.name}…`);
    void openMediaWithSystem(media).then((outcome) => setNotice(openOutcomeText(media.name, outcome)));
  };

  const openContext = async (m: StoredMessage) => {
    setContext({ of: m });
    // The answer fills the dialog only while it is still open on this message: once closed, it stays closed.
    const answer = (shown: { of: StoredMessage; window?: ContextWindow; error?: string }) => setContext((open) => (open?.of === m ? shown : open));
    try {
      const window = await source.context(m, reverse);
      answer(window ? { of: m, window } : { of: m, error: "The store did not find this message again." });
    } catch (error) {
      answer({ of: m, error: failureText(error) });
    }
  };

  // Folded until opened: the list keeps the reader's height.
  const collapsed = settings.filtersCollapsed[viewId] !== false;
  const set = (patch: Partial<ReaderFilter>) => setFilter({ ...filter, ...patch });
  const apps = groups.apps.length > 1 ? groups.apps : [];
  const thread = menus.threads.find((t) => t.id === filter.threadId);
  const threadNames = useMemo(() => new Map(menus.threads.map((t) => [t.id, t.label])), [menus.threads]);
  const active = activeFilters(filter, pinned, { thread: thread?.label });
  const clearFilters = () => {
    setDraftSearch("");
    setFilter({ ...NO_FILTER, searchIn: filter.searchIn, ...pinned });
  };

  const rows: ReactElement[] = [];
  if (layout && heights) {
    let failedPage = -1;
    for (let index = layout.first; index <= layout.last; index++) {
      const row = list.row(index);
      const top = layout.topOf(index);
      if (row.kind === "message") {
        const id = messageId(row.message);
        const inCategories = (bookmarks.get(id) ?? []).map((cid) => categories.find((c) => c.id === cid) ?? { id: cid, label: cid, color: "#64748b" }).filter(Boolean);
        rows.push(
          <MessageRow
            key={`m${index}`}
            message={row.message}
            index={index}
            top={top}
            zone={zone}
            noiseReduced={settings.reduceNoise}
            outgoing={String(row.message.direction ?? "").toLowerCase() === "outgoing"}
            selected={selected.includes(id)}
            current={id !== "" && id === current}
            bookmarkedIn={inCategories}
            categories={categories}
            onSelect={(on) => setSelected((held) => (on ? [...held.filter((x) => x !== id), id] : held.filter((x) => x !== id)))}
            onBookmark={(categoryId) => bookmarkItem(key, id, categoryId)}
            onUnbookmark={() => unbookmarkItem(key, id)}
            onContext={() => void openContext(row.message)}
            onOpenMedia={openAttachment}
            threadName={threadNames.get(String(row.message.thread_id ?? ""))}
          />,
        );
      } else if (row.kind === "failed") {
        const page = Math.floor(index / list.pageSize);
        if (page === failedPage) continue;
        failedPage = page;
        rows.push(
          <div key={`f${index}`} className="chat-failed" role="alert" style={{ top }}>
            <p>{`Messages ${(index + 1).toLocaleString("en-US")} and after could not be read: ${row.error}`}</p>
            <button type="button" onClick={() => list.retry(index)}>
              Try Again
            </button>
          </div>,
        );
      } else {
        rows.push(<div key={`l${index}`} className="chat-loading" style={{ top, height: heights.height(index) }} aria-hidden="true" />);
      }
    }
  }

  const shown = length === undefined ? "Reading messages…" : `${length.toLocaleString("en-US")} ${length === 1 ? "message" : "messages"}`;
  const firstFailure = length === 0 ? list.row(0) : undefined;

  return (
    <div className={settings.tightened ? "message-reader tightened" : "message-reader"} ref={rootRef}>
      <div className="reader-tools" role="toolbar" aria-label="Reader controls">
        <div className="reader-tools-line">
          <form
            role="search"
            onSubmit={(event) => {
              event.preventDefault();
              set({ search: draftSearch });
            }}
          >
            <input type="search" aria-label="Search messages" placeholder="Search messages" value={draftSearch} onChange={(e) => setDraftSearch(e.target.value)} />
            <button type="submit">Search</button>
          </form>
          <span className="reader-count" aria-live="polite">
            {shown}
          </span>
          <label>
            <input type="checkbox" checked={reverse} onChange={(e) => setReverse(e.target.checked)} /> Newest first
          </label>
          <button
            type="button"
            className="reader-filters-toggle"
            aria-expanded={!collapsed}
            aria-controls={`reader-filters-${viewId}`}
            onClick={() => onSettings({ ...settings, filtersCollapsed: { ...settings.filtersCollapsed, [viewId]: !collapsed } })}
          >
            {collapsed ? "Show Filters" : "Hide Filters"}
            {active.length > 0 && <span className="reader-filters-active">{`${active.length} active`}</span>}
          </button>
          <button
            type="button"
            // Marks belong to the profile's messages: a save moves the store, and the marks stay.
            onClick={() => setAnalysis({ target: listed.analysisTarget(query), listOwner: `${props.profileKey}:messages` })}
          >
            Smart Analysis
          </button>
        </div>
        {active.length > 0 && (
          <div className="reader-filters-summary">
            <span role="status" aria-label="Active filters" title={active.join("\n")}>
              {`Filtered: ${active.join(" · ")}`}
            </span>
            <button type="button" onClick={clearFilters}>
              Clear Filters
            </button>
          </div>
        )}
        {!collapsed && (
          <div className="reader-filters" id={`reader-filters-${viewId}`} role="group" aria-label="Filters">
            <fieldset className="reader-scopes">
              <legend>Search in</legend>
              {SEARCH_SCOPES.map((scope) => (
                <label key={scope.key}>
                  <input
                    type="checkbox"
                    checked={filter.searchIn.includes(scope.key)}
                    onChange={(e) => {
                      const next: SearchScope[] = e.target.checked ? [...filter.searchIn, scope.key] : filter.searchIn.filter((k) => k !== scope.key);
                      saveSearchScopes(next);
                      set({ searchIn: next });
                    }}
                  />{" "}
                  {scope.label}
                </label>
              ))}
            </fieldset>
            {apps.length > 0 && !app && (
              <label>
                App{" "}
                <select value={filter.app} onChange={(e) => set({ app: e.target.value })}>
                  <option value="">All apps</option>
                  {apps.map((a) => (
                    <option key={a.label} value={a.label}>{`${a.label} (${a.count.toLocaleString("en-US")})`}</option>
                  ))}
                </select>
              </label>
            )}
            {!threadId && (
              <label>
                Thread{" "}
                <select value={filter.threadId} onChange={(e) => set({ threadId: e.target.value })}>
                  <option value="">All threads</option>
                  {menus.threads.map((t) => (
                    <option key={t.id} value={t.id} title={threadTitle(t.id, t.participants, t.memberCount)}>
                      {`${t.label} (${t.count.toLocaleString("en-US")})`}
                    </option>
                  ))}
                </select>
              </label>
            )}
            <label>
              Author{" "}
              <select value={filter.author} onChange={(e) => set({ author: e.target.value })}>
                <option value="">All authors</option>
                {menus.authors.map((a) => (
                  <option key={a.author} value={a.author}>{`${a.author} (${a.count.toLocaleString("en-US")})`}</option>
                ))}
              </select>
            </label>
            <label>
              From <DateField aria-label="From date" min={span?.fromDay} max={span?.toDay} value={filter.fromDate.slice(0, 10)} onChange={(day) => set({ fromDate: day })} />
            </label>
            <label>
              To <DateField aria-label="To date" min={span?.fromDay} max={span?.toDay} opensAt="max" value={filter.toDate.slice(0, 10)} onChange={(day) => set({ toDate: day })} />
            </label>
            <label>
              Direction{" "}
              <select value={filter.direction} onChange={(e) => set({ direction: e.target.value as Direction })}>
                <option value="all">All</option>
                <option value="incoming">Incoming</option>
                <option value="outgoing">Outgoing</option>
              </select>
            </label>
            {groups.categories.length > 0 && (
              <fieldset className="reader-categories">
                <legend>Categories</legend>
                {groups.categories.map((c) => (
                  <label key={c.label}>
                    <input
                      type="checkbox"
                      checked={!filter.disabledCategories.includes(c.label)}
                      onChange={(e) =>
                        set({
                          disabledCategories: e.target.checked ? filter.disabledCategories.filter((x) => x !== c.label) : [...filter.disabledCategories, c.label],
                        })
                      }
                    />{" "}
                    {`${c.label} (${c.count.toLocaleString("en-US")})`}
                  </label>
                ))}
              </fieldset>
            )}
            <label>
              <input type="checkbox" checked={filter.hideContentMissing} onChange={(e) => set({ hideContentMissing: e.target.checked })} /> Hide content missing
            </label>
            <form
              className="reader-jump"
              onSubmit={(event) => {
                event.preventDefault();
                void jumpToId(idDraft, false);
              }}
            >
              <input aria-label="Message id" placeholder="Message id" value={idDraft} onChange={(e) => setIdDraft(e.target.value)} />
              <button type="submit">Go to Message</button>
            </form>
            <form
              className="reader-jump"
              onSubmit={(event) => {
                event.preventDefault();
                void jumpToTime();
              }}
            >
              <DateField
                time="seconds"
                aria-label="Time"
                min={span?.fromTime}
                max={span?.toTime}
                value={timeDraft}
                disabled={timeBlocked !== undefined}
                title={timeBlocked}
                onChange={setTimeDraft}
              />
              <button type="submit" disabled={timeBlocked !== undefined} title={timeBlocked}>
                Go to Time
              </button>
            </form>
            <label>
              <input type="checkbox" checked={settings.reduceNoise} onChange={(e) => onSettings({ ...settings, reduceNoise: e.target.checked })} /> Reduce noise
            </label>
            <label>
              <input type="checkbox" checked={settings.tightened} onChange={(e) => onSettings({ ...settings, tightened: e.target.checked })} /> Tightened view
            </label>
            <label>
              Lane width{" "}
              <input
                type="range"
                min={40}
                max={100}
                step={2}
                aria-label="Lane width"
                value={settings.laneWidth}
                onChange={(e) => onSettings({ ...settings, laneWidth: Number(e.target.value) })}
              />{" "}
              {`${settings.laneWidth} %`}
            </label>
          </div>
        )}
        {thread && (
          <p className="reader-thread">
            {thread.label === thread.id ? `${thread.label}: ` : `${thread.label} (thread ${thread.id}): `}
            {members === undefined && source.threadMembers
              ? "reading its members…"
              : typeof members === "string"
                ? `its members could not be read: ${members}`
                : members && members.members.length > 0
                  ? `${members.memberCount.toLocaleString("en-US")} members: ${members.members.join(", ")}`
                  : thread.participants.length > 0
                    ? `participants: ${thread.participants.join(", ")}`
                    : "no members listed"}
          </p>
        )}
        {thread && (props.threadDetails?.get(thread.id)?.length ?? 0) > 0 && (
          <ul className="reader-thread-details" aria-label="Conversation details">
            {props.threadDetails!.get(thread.id)!.map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
        )}
        {notice && (
          <p className="reader-notice" role="status">
            {notice}
          </p>
        )}
        {selected.length > 0 && (
          <p className="reader-selection">
            {`${selected.length.toLocaleString("en-US")} selected for export `}
            <button type="button" onClick={() => setSelected([])}>
              Clear Selection
            </button>
          </p>
        )}
      </div>
      {length === 0 && firstFailure?.kind === "failed" ? (
        <p className="chat-failed" role="alert">{`The messages could not be read: ${firstFailure.error}`}</p>
      ) : length === 0 ? (
        <p className="dialog-note">
          {isFiltered(filter) ? "No message matches these filters." : bookmarkedIds ? "No message here is bookmarked." : "This store holds no messages."}
        </p>
      ) : null}
      <div className="reader-list" ref={listRef} style={{ height: heights ? Math.min(heights.total(), TRACK_CAP) : 0, ["--lane-width" as string]: `${settings.laneWidth}%` }}>
        {rows}
      </div>
      {context && (
        <ContextDialog
          context={context}
          zone={zone}
          onClose={() => setContext(undefined)}
          onShow={(m) => {
            setContext(undefined);
            void jumpToId(messageId(m), true);
          }}
        />
      )}
      {analysis && (
        <SmartAnalysis
          target={analysis.target}
          listOwner={analysis.listOwner}
          title={props.profileLabel || "Messages"}
          zone={zone}
          onOpen={(id) => {
            setAnalysis(undefined);
            void jumpToId(id, true);
          }}
          onClose={() => setAnalysis(undefined)}
        />
      )}
    </div>
  );
}

function threadTitle(id: string, participants: readonly string[], memberCount: number | undefined): string {
  const people = Math.max(participants.length, memberCount ?? 0);
  const named = participants.slice(0, 10).join(", ");
  const more = people > 10 ? ` and ${people - 10} more` : "";
  return participants.length > 0 ? `${id}\n${named}${more}` : id;
}
