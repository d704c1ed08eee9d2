// The media gallery of a profile: one page of its media store at a time (kind,
// search, order, the workspace's date range), each picture as a thumbnail the
// program makes and serves on loopback, a video played through the streaming
// server (a playable copy made when the web engine cannot play the original),
// and where an item was sent, each message opened in the reader. The kind,
// the selected item and the scroll position are kept while the case is open.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { errorText } from "../util/errorText";
import { Pager } from "../ui/Pager";
import { CASE_STATE_CHANGED } from "../storage/caseStore";
import { BookmarkControl, useCaseEntry } from "../bookmarks/BookmarkControl";
import { bookmarksIn } from "../bookmarks/categories";
import { LINKED_ONLY_LABEL, mediaFetchAllowed } from "../ui/remoteContent";
import { parseDateText } from "../model/dateText";
import { INLINE_MEDIA_KEYS, inRangeTest, isRanged, type RangeBounds } from "../model/rangeCounts";
import { storeDescriptorPath } from "../model/recordStores";
import { replyFailure } from "../model/storeReading";
import type { Profile } from "../model/types";
import { asRecord, asRecords, firstValue } from "../model/values";
import { openHelp } from "../exports/help/helpModel";
import { shownTime } from "../model/zones";
import type { ThreadOpening } from "../model/readerViews";
import { invokeCommand, invokeJson } from "../shell";
import { HashMediaDialog, ItemHashes, useStoredHashes, type StoredHashes } from "./MediaHashing";
import { isVideo, localFile, streamed, thumbnailUrl } from "./mediaFiles";
import { toMediaItem, type MediaItem, type MediaKind } from "./mediaItem";
import { openMediaWithSystem, openOutcomeText, type OpenOutcome } from "./openMedia";
import "./media.css";

export const MEDIA_PAGE_SIZE = 60;
export const mediaBookmarksKey = (provider: string, id: string) => `zarvodesk.media-bookmarks.v1:${provider}:${id}`;

interface GalleryPlace {
  kind: MediaKind;
  selectedId: string | null;
  scrollTop: number;
  fullscreen: boolean;
}

// Per profile, while the page is open.
const places = new Map<string, GalleryPlace>();

const isPicture = (item: MediaItem) => item.kind.startsWith("image");

// `failed` when the program was asked and could not answer (the reason is in its error log).
type Source = { state: "loading" } | { state: "ready"; src: string } | { state: "none"; text: string; failed?: true };

/** The item's picture or video source; nothing is read until `wanted`. */
function useSource(item: MediaItem, read: (item: MediaItem) => Promise<string>, wanted = true): Source {
  const [source, setSource] = useState<Source>({ state: "loading" });
  useEffect(() => {
    if (!wanted) return;
    if (!item.localPath && !item.archiveMember) {
      setSource(item.url && mediaFetchAllowed(item.url) ? { state: "ready", src: item.url } : { state: "none", text: item.url ? LINKED_ONLY_LABEL : "No file" });
      return;
    }
    let current = true;
    setSource({ state: "loading" });
    read(item).then(
      (src) => current && setSource({ state: "ready", src }),
      (failure) => current && setSource({ state: "none", text: errorText(failure), failed: true }),
    );
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [item.id, item.localPath, item.url, wanted]);
  return source;
}

/** Whether the element has come near its scrolling grid's view; once it has, it stays so. */
function useNearView(ref: RefObject<HTMLElement | null>): boolean {
  const [near, setNear] = useState(typeof IntersectionObserver !== "function");
  useEffect(() => {
    const element = ref.current;
    if (near || !element) return;
    const watch = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setNear(true), {
      root: element.closest(".media-grid"),
      rootMargin: "200px 0px",
    });
    watch.observe(element);
    return () => watch.disconnect();
  }, [ref, near]);
  return near;
}

/** A card's thumbnail, made by the program once the card comes near the view. */
function Thumbnail({ item }: { item: MediaItem }) {
  const drawn = isPicture(item) || isVideo(item);
  const place = useRef<HTMLSpanElement>(null);
  const near = useNearView(place);
  const source = useSource(item, drawn ? thumbnailUrl : () => Promise.reject(new Error(item.kind || "Media")), near);
  if (source.state === "ready") return <img className="media-thumb" src={source.src} alt={item.name} loading="lazy" />;
  if (source.state === "loading")
    return (
      <span ref={place} className="media-thumb-kind">
        Loading…
      </span>
    );
  // No thumbnail: the kind, or for a picture why not in a few words. A tile
  // is no place for ffmpeg's own account of a failure; that is in the error log.
  const note = source.failed ? "Preview unavailable" : source.text;
  return <span className="media-thumb-kind">{isVideo(item) ? "Video" : drawn ? note : item.kind || "Media"}</span>;
}

/** A video through the streaming server; when the web engine cannot play it, a playable copy. */
function VideoPlayer({ item }: { item: MediaItem }) {
  const source = useSource(item, async (media) => streamed(await localFile(media)));
  const [copy, setCopy] = useState<Source | null>(null);
  useEffect(() => setCopy(null), [item.id]);
  const unplayable = () => {
    if (copy) return;
    setCopy({ state: "loading" });
    localFile(item)
      .then((path) => invokeCommand<string>("transcode_media_for_playback", { path }))
      .then(streamed)
      .then(
        (src) => setCopy({ state: "ready", src }),
        (failure) => setCopy({ state: "none", text: `This video cannot be played: ${errorText(failure)}` }),
      );
  };
  const shown = copy ?? source;
  if (shown.state === "loading") return <p className="dialog-note">{copy ? "Making a playable copy…" : "Loading…"}</p>;
  if (shown.state === "none") return <p className="dialog-note">{shown.text}</p>;
  return <video key={shown.src} className="media-player" src={shown.src} controls preload="metadata" onError={unplayable} aria-label={`Video: ${item.name}`} />;
}

interface Association {
  messageId: string;
  threadId: string;
  threadName: string;
  sent: string;
  author: string;
}

function useAssociations(path: string | undefined, item: MediaItem): Association[] | "failed" | null {
  const [found, setFound] = useState<Association[] | "failed" | null>(null);
  useEffect(() => {
    setFound(null);
    if (!path || item.associations === 0) return;
    let current = true;
    invokeJson<unknown>("read_media_store_associations", { path, mediaId: item.id }).then(
      (reply) => {
        if (!current) return;
        const answer = asRecord(reply);
        if (replyFailure(answer, "failed")) return setFound("failed");
        setFound(
          asRecords(answer.associations)
            .map((row) => ({
              messageId: firstValue(row.message_id) ?? "",
              threadId: firstValue(row.thread_id) ?? "",
              threadName: firstValue(row.thread_name) ?? firstValue(row.thread_id) ?? "",
              sent: firstValue(row.sent) ?? "",
              author: firstValue(row.author) ?? "",
            }))
            .filter((row) => row.messageId !== ""),
        );
      },
      () => current && setFound("failed"),
    );
    return () => {
      current = false;
    };
  }, [path, item.id, item.associations]);
  return found;
}

function Selected({
  item,
  zone,
  path,
  storeKey,
  filed,
  hashes,
  onOpenThread,
}: {
  item: MediaItem;
  zone: string;
  path: string | undefined;
  storeKey: string;
  filed: readonly string[];
  hashes: StoredHashes;
  onOpenThread: (opened: ThreadOpening) => void;
}) {
  const picture = useSource(item, async (media) => streamed(await localFile(media)));
  const associations = useAssociations(path, item);
  const [opening, setOpening] = useState<OpenOutcome | "opening" | null>(null);
  useEffect(() => setOpening(null), [item.id]);
  const open = () => {
    setOpening("opening");
    openMediaWithSystem(item).then(setOpening);
  };
  const said = opening && opening !== "opening" ? openOutcomeText(item.name, opening) : "";
  return (
    <aside className="media-selected" aria-label="Selected media" data-media-id={item.id}>
      <h4>{item.name}</h4>
      <p className="dialog-note">{`${item.kind || "media"} · ${shownTime(item.date, zone)}`}</p>
      <div className="media-preview-box">
        {isVideo(item) ? (
          <VideoPlayer item={item} />
        ) : isPicture(item) && picture.state === "ready" ? (
          <img className="media-preview" src={picture.src} alt={item.name} />
        ) : (
          <p className="dialog-note">{picture.state === "none" ? picture.text : "Loading…"}</p>
        )}
      </div>
      <div className="media-actions">
        <button type="button" disabled={opening === "opening"} onClick={open}>
          {opening === "opening" ? "Opening…" : "Open"}
        </button>
        <BookmarkControl storeKey={storeKey} itemId={item.id} filed={filed} />
      </div>
      {said && (
        <p className="dialog-note" role={opening !== "opening" && opening?.state === "failed" ? "alert" : "status"}>
          {said}
        </p>
      )}
      <ItemHashes hashes={hashes} mediaId={item.id} shownTime={(value) => shownTime(value, zone)} />
      {associations === "failed" && <p className="dialog-note">Where this item was sent could not be read.</p>}
      {Array.isArray(associations) && associations.length > 0 && (
        <ul className="media-associations" aria-label="Sent in">
          {associations.map((a, i) => (
            <li key={`${a.messageId}-${i}`}>
              <span>{`${a.threadName || "Conversation"}${a.author ? ` · ${a.author}` : ""}${a.sent ? ` · ${shownTime(a.sent, zone)}` : ""}`}</span>
              <button
                type="button"
                onClick={() => onOpenThread({ messageId: a.messageId, threadId: a.threadId, threadName: a.threadName, mediaId: item.id, mediaName: item.name })}
              >
                Open in thread
              </button>
            </li>
          ))}
        </ul>
      )}
    </aside>
  );
}

export interface MediaFilters {
  kind: MediaKind;
  search: string;
  newestFirst: boolean;
}

/** The profile's own media items (those its return lists in the page) that pass the filters, in date order with undated ones last. */
export function inlineMedia(raw: Record<string, unknown>, filters: MediaFilters, range: RangeBounds): MediaItem[] {
  const rows = INLINE_MEDIA_KEYS.map((key) => asRecords(raw[key])).find((list) => list.length > 0) ?? [];
  const search = filters.search.trim().toLowerCase();
  const ranged = isRanged(range);
  const inRange = inRangeTest(range);
  const sign = filters.newestFirst ? -1 : 1;
  return rows
    .map((row, index) => ({ row, item: toMediaItem(row, index), index }))
    .filter(({ row, item }) => {
      if (!["image", "video", "audio"].includes(item.kind)) return false;
      if (filters.kind !== "all" && item.kind !== filters.kind) return false;
      if (search && !JSON.stringify(row).toLowerCase().includes(search)) return false;
      return !ranged || inRange(item.date);
    })
    .map((entry) => ({ ...entry, time: parseDateText(entry.item.date) }))
    .sort((a, b) => {
      const undated = Number(Number.isNaN(a.time)) - Number(Number.isNaN(b.time));
      if (undated !== 0 || Number.isNaN(a.time)) return undated || a.index - b.index;
      return sign * (a.time - b.time || a.index - b.index);
    })
    .map((entry) => entry.item);
}

type Listing = { state: "loading" } | { state: "failed"; error: string } | { state: "done"; total: number; items: MediaItem[] };

export interface MediaGalleryProps {
  profile: Profile;
  zone: string;
  range: RangeBounds;
  onOpenThread: (opened: ThreadOpening) => void;
}

export function MediaGallery({ profile, zone, range, onOpenThread }: MediaGalleryProps) {
  const profileKey = `${profile.provider}:${profile.id}`;
  const kept = places.get(profileKey) ?? { kind: "all", selectedId: null, scrollTop: 0, fullscreen: false };
  const [kind, setKind] = useState<MediaKind>(kept.kind);
  const [selectedId, setSelectedId] = useState<string | null>(kept.selectedId);
  const [fullscreen, setFullscreen] = useState(kept.fullscreen);
  const [newestFirst, setNewestFirst] = useState(true);
  const [search, setSearch] = useState("");
  const [offset, setOffset] = useState(0);
  const [listing, setListing] = useState<Listing>({ state: "loading" });
  const grid = useRef<HTMLDivElement>(null);
  const path = storeDescriptorPath(profile.raw, "media_store");
  const storeKey = mediaBookmarksKey(profile.provider, profile.id);
  const bookmarks = useCaseEntry(() => bookmarksIn(storeKey), [CASE_STATE_CHANGED], storeKey);
  const [hashRead, setHashRead] = useState(0);
  const hashes = useStoredHashes(path, hashRead);
  const [menuOpen, setMenuOpen] = useState(false);
  const [hashing, setHashing] = useState(false);

  useEffect(() => {
    places.set(profileKey, { ...(places.get(profileKey) ?? kept), kind, selectedId, fullscreen });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [profileKey, kind, selectedId, fullscreen]);

  useEffect(() => {
    if (!path) {
      const all = inlineMedia(profile.raw, { kind, search, newestFirst }, range);
      setListing({ state: "done", total: all.length, items: all.slice(offset, offset + MEDIA_PAGE_SIZE) });
      return;
    }
    let current = true;
    setListing((held) => (held.state === "done" ? held : { state: "loading" }));
    invokeJson<unknown>("read_media_store_page", {
      path,
      offset,
      limit: MEDIA_PAGE_SIZE,
      search: search.trim(),
      kind,
      fromDate: range.from.trim() || null,
      toDate: range.to.trim() || null,
      sortDirection: newestFirst ? "desc" : "asc",
    }).then(
      (reply) => {
        if (!current) return;
        const answer = asRecord(reply);
        const failure = replyFailure(answer, "The media store could not be read.");
        if (failure || typeof answer.total !== "number") return setListing({ state: "failed", error: failure ?? "The media store could not be read." });
        setListing({ state: "done", total: answer.total, items: asRecords(answer.media).map(toMediaItem) });
      },
      (failure) => current && setListing({ state: "failed", error: errorText(failure) }),
    );
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, profile.raw, offset, search, kind, range.from, range.to, newestFirst]);

  // The scroll position is restored once the first page is drawn, and kept as it changes.
  const restored = useRef(false);
  useLayoutEffect(() => {
    if (restored.current || listing.state !== "done" || !grid.current) return;
    restored.current = true;
    grid.current.scrollTop = kept.scrollTop;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [listing.state]);
  const keepScroll = () => {
    const place = places.get(profileKey);
    if (place && grid.current) place.scrollTop = grid.current.scrollTop;
  };

  // eslint-disable-next-line react-hooks/exhaustive-deps
  const items = listing.state === "done" ? listing.items : [];
  const selected = useMemo(() => items.find((item) => item.id === selectedId), [items, selectedId]);
  const changeKind = (next: MediaKind) => {
    setKind(next);
    setOffset(0);
  };

  return (
    <div className={`media-gallery${fullscreen ? " media-fullscreen" : ""}`}>
      <div className="media-toolbar">
        <select aria-label="Kind" value={kind} onChange={(e) => changeKind(e.target.value as MediaKind)}>
          <option value="all">All media</option>
          <option value="image">Pictures</option>
          <option value="video">Videos</option>
          <option value="audio">Audio</option>
        </select>
        <input
          type="search"
          aria-label="Search media"
          placeholder="Search media"
          value={search}
          onChange={(e) => {
            setSearch(e.target.value);
            setOffset(0);
          }}
        />
        <select aria-label="Media order" value={newestFirst ? "newest" : "oldest"} onChange={(e) => setNewestFirst(e.target.value === "newest")}>
          <option value="newest">Newest first</option>
          <option value="oldest">Oldest first</option>
        </select>
        <button type="button" aria-pressed={fullscreen} onClick={() => setFullscreen(!fullscreen)}>
          {fullscreen ? "Exit fullscreen" : "Fullscreen"}
        </button>
        <div className="media-menu">
          <button type="button" aria-haspopup="menu" aria-expanded={menuOpen} onClick={() => setMenuOpen(!menuOpen)}>
            Hashing
          </button>
          {menuOpen && (
            <div role="menu" aria-label="Hashing">
              <button
                type="button"
                role="menuitem"
                disabled={!path}
                title={path ? undefined : "This profile's media is not in a media store, so it cannot be hashed."}
                onClick={() => {
                  setMenuOpen(false);
                  setHashing(true);
                }}
              >
                Hash media…
              </button>
              <button
                type="button"
                role="menuitem"
                onClick={() => {
                  setMenuOpen(false);
                  openHelp("hash-media");
                }}
              >
                How hashing works
              </button>
            </div>
          )}
        </div>
      </div>
      {hashing && path && <HashMediaDialog path={path} profileKey={profileKey} onClose={() => setHashing(false)} onHashed={() => setHashRead((n) => n + 1)} />}
      {listing.state === "failed" && (
        <p className="dialog-note" role="alert">
          {listing.error}
        </p>
      )}
      {listing.state === "loading" && <p className="dialog-note">Reading media…</p>}
      {listing.state === "done" && (
        <>
          <Pager offset={offset} shown={items.length} total={listing.total} pageSize={MEDIA_PAGE_SIZE} noun="media items" emptyText="No media matches." onOffset={setOffset} />
          <div className="media-panes">
            <div className="media-grid" ref={grid} onScroll={keepScroll} role="list" aria-label="Media items">
              {items.map((item) => (
                <button
                  key={item.id}
                  type="button"
                  role="listitem"
                  className="media-card"
                  data-media-id={item.id}
                  aria-current={item.id === selectedId ? "true" : undefined}
                  onClick={() => setSelectedId(item.id)}
                >
                  <Thumbnail item={item} />
                  <span className="media-name">{item.name}</span>
                  {bookmarks.has(item.id) && <span className="media-bookmarked">Bookmarked</span>}
                </button>
              ))}
            </div>
            {selected && (
              <Selected item={selected} zone={zone} path={path} storeKey={storeKey} filed={bookmarks.get(selected.id) ?? []} hashes={hashes} onOpenThread={onOpenThread} />
            )}
          </div>
        </>
      )}
    </div>
  );
}
