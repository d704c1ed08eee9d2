// The e-mail reader of a profile's "emails" section: the list (one store page
// at a time, or the profile's own e-mail evidence) with its search, direction
// and order, and the chosen e-mail's body through the sanitiser in its
// sandboxed frame, with the remote-content switches and the bookmarks.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { errorText } from "../util/errorText";
import { Pager } from "../ui/Pager";
import { useBookmarkedOnly } from "../storage/bookmarkedOnly";
import { CASE_STATE_CHANGED } from "../storage/caseStore";
import { readSetting, writeSetting } from "../storage/settings";
import { BookmarkControl, useCaseEntry } from "../bookmarks/BookmarkControl";
import { bookmarksIn } from "../bookmarks/categories";
import { toEmailEvidenceRecord, profileAddressSet } from "../model/profile/emailEvidence";
import type { RangeBounds } from "../model/rangeCounts";
import { replyFailure } from "../model/storeReading";
import type { EmailEvidenceRecord, Profile } from "../model/types";
import { asRecord, asRecords } from "../model/values";
import { shownTime } from "../model/zones";
import { invokeCommand, invokeJson } from "../shell";
import { EmailStoreSummary } from "../analysis/EmailStoreSummary";
import { SmartAnalysis, type AnalysisTarget } from "../analysis/SmartAnalysis";
import { EmailFrame } from "./EmailFrame";
import "./email.css";
import {
  EMAIL_FOCUS_LIST_OPEN_KEY,
  EMAIL_PAGE_SIZE,
  EMAIL_VIEW_KEY,
  emailBookmarksKey,
  emailViewFrom,
  filterInlineEmails,
  ownerAddresses,
  storePageArgs,
  type EmailDirection,
  type EmailFilters,
  type EmailView,
} from "./emailList";
import {
  confirmRemoteContent,
  noBodyReason,
  onRemoteContentChange,
  remoteContentMode,
  remoteContentStatus,
  remoteSwitchText,
  setRemoteContentForEveryEmail,
} from "../ui/remoteContent";
import { NO_CONTENT_NOTE, STYLING_HIDDEN_NOTE, cleanPlainText, decodeStoredBody, sanitize } from "./sanitize";

export interface EmailReaderProps {
  profile: Profile;
  zone: string;
  range: RangeBounds;
}

const SEARCH_SETTLE_MS = 300;
const PAGE_FAILED = "The e-mail store could not be read.";

type Listing = { state: "loading" } | { state: "failed"; error: string } | { state: "done"; offset: number; total: number; records: EmailEvidenceRecord[] };

// Whether a store keeps bodies is asked once per store while the page is open; a failed check counts as no.
const keepsBodies = new Map<string, Promise<boolean>>();
function storeKeepsBodies(path: string): Promise<boolean> {
  let answer = keepsBodies.get(path);
  if (!answer) {
    answer = invokeCommand<unknown>("email_store_keeps_bodies", { path }).then(
      (reply) => reply === true,
      () => false,
    );
    keepsBodies.set(path, answer);
  }
  return answer;
}

function useRemoteMode() {
  return useSyncExternalStore(onRemoteContentChange, remoteContentMode);
}

/** One page of the store, or of the profile's own records, as the filters ask. */
function useListing(profile: Profile, filters: EmailFilters, range: RangeBounds, offset: number, ids: readonly string[] | undefined): Listing {
  const store = profile.emailEvidenceStore;
  const owners = useMemo(() => ownerAddresses(profileAddressSet(profile)), [profile]);
  const [listing, setListing] = useState<Listing>({ state: "loading" });
  const idsText = ids ? ids.join("\n") : null;
  useEffect(() => {
    if (!store) {
      const kept = filterInlineEmails(profile.emailEvidence, filters, range, owners, ids ? new Set(ids) : undefined);
      setListing({ state: "done", offset, total: kept.length, records: kept.slice(offset, offset + EMAIL_PAGE_SIZE) });
      return;
    }
    let current = true;
    setListing((held) => (held.state === "done" ? held : { state: "loading" }));
    invokeJson<unknown>("read_email_store_page", storePageArgs(store.path, offset, filters, range, owners, ids)).then(
      (reply) => {
        if (!current) return;
        const answer = asRecord(reply);
        const failure = replyFailure(answer, PAGE_FAILED);
        if (failure || typeof answer.total !== "number") {
          setListing({ state: "failed", error: failure ?? PAGE_FAILED });
          return;
        }
        setListing({ state: "done", offset, total: answer.total, records: asRecords(answer.records).map(toEmailEvidenceRecord) });
      },
      (failure) => current && setListing({ state: "failed", error: errorText(failure) }),
    );
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [store?.path, profile.emailEvidence, filters, range.from, range.to, offset, owners, idsText]);
  return listing;
}

type Body = { state: "loading" } | { state: "html"; html: string } | { state: "text"; keepsBodies: boolean };

function useBody(profile: Profile, email: EmailEvidenceRecord | undefined): Body {
  const path = profile.emailEvidenceStore?.path;
  const [body, setBody] = useState<Body>({ state: "loading" });
  useEffect(() => {
    if (!email) return;
    if (!path) {
      setBody({ state: "text", keepsBodies: false });
      return;
    }
    let current = true;
    setBody({ state: "loading" });
    const read = async (): Promise<Body> => {
      const keeps = await storeKeepsBodies(path);
      if (!keeps) return { state: "text", keepsBodies: false };
      // A body that cannot be read or decoded is shown as the record's text.
      // The reply is the stored text itself (or null), not a JSON text.
      const stored = await invokeCommand<unknown>("read_email_body", { path, emailId: email.id }).catch(() => null);
      const html = typeof stored === "string" ? await decodeStoredBody(stored).catch(() => null) : null;
      return html === null ? { state: "text", keepsBodies: true } : { state: "html", html };
    };
    void read().then((next) => current && setBody(next));
    return () => {
      current = false;
    };
  }, [path, email]);
  return body;
}

function EmailShown({ profile, email, zone, storeKey, filed }: { profile: Profile; email: EmailEvidenceRecord; zone: string; storeKey: string; filed: readonly string[] }) {
  const mode = useRemoteMode();
  const body = useBody(profile, email);
  const [shownHere, setShownHere] = useState(false);
  const [plain, setPlain] = useState(false);
  useEffect(() => {
    setShownHere(false);
    setPlain(false);
  }, [email]);
  const allowRemote = mode !== "off" || shownHere;
  const sanitized = useMemo(() => (body.state === "html" ? sanitize(body.html, allowRemote) : null), [body, allowRemote]);
  const blocked = body.state === "html" && mode === "off" && !shownHere ? (sanitized?.blockedImages ?? 0) : 0;
  const status = remoteContentStatus(mode, shownHere, blocked);
  const noBody = body.state === "text" ? noBodyReason(body.keepsBodies) : null;
  const text = cleanPlainText(email.contentText ?? "");
  const subject = email.subject ?? "";

  const showRemote = async () => {
    if (await confirmRemoteContent("one")) setShownHere(true);
  };

  return (
    <article className="email-shown" aria-label="Email" data-email-id={email.id}>
      <header className="email-head">
        <h4>{subject.trim() || "(no subject)"}</h4>
        <dl>
          <dt>From</dt>
          <dd>{email.from || "-"}</dd>
          <dt>To</dt>
          <dd>{email.to || "-"}</dd>
          <dt>Date</dt>
          <dd title={email.dateRaw}>{shownTime(email.dateUtc || email.dateRaw, zone)}</dd>
          {email.details && (
            <>
              <dt>Details</dt>
              <dd>{email.details}</dd>
            </>
          )}
        </dl>
        <BookmarkControl storeKey={storeKey} itemId={email.id} filed={filed} />
      </header>
      <div className="email-remote" role="status">
        {status && <span>{status}</span>}
        {mode === "off" && !shownHere && (
          <button type="button" disabled={noBody !== null || body.state === "loading"} title={noBody ?? undefined} onClick={() => void showRemote()}>
            Show remote content
          </button>
        )}
        {mode === "off" && shownHere && (
          <button type="button" onClick={() => setShownHere(false)}>
            Block remote content
          </button>
        )}
        {body.state === "html" && (
          <button type="button" onClick={() => setPlain((held) => !held)}>
            {plain ? "Show as sent" : "Show as plain text"}
          </button>
        )}
        {noBody && mode !== "off" && <span>{noBody}</span>}
      </div>
      {body.state === "loading" && <p className="dialog-note">Reading the email…</p>}
      {sanitized && !plain ? (
        <EmailFrame html={sanitized.html} subject={subject} allowRemote={allowRemote} />
      ) : (
        body.state !== "loading" && (
          <>
            {text.hadStyling && <p className="dialog-note">{STYLING_HIDDEN_NOTE}</p>}
            {text.text ? <pre className="email-text">{text.text}</pre> : <p className="dialog-note">{NO_CONTENT_NOTE}</p>}
          </>
        )
      )}
    </article>
  );
}

export function EmailReader({ profile, zone, range }: EmailReaderProps) {
  const [searchText, setSearchText] = useState("");
  const [filters, setFilters] = useState<EmailFilters>({ search: "", direction: "all", newestFirst: true });
  const [offset, setOffset] = useState(0);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [view, setView] = useState<EmailView>(() => emailViewFrom(readSetting(EMAIL_VIEW_KEY)));
  const [listOpen, setListOpen] = useState(() => readSetting(EMAIL_FOCUS_LIST_OPEN_KEY) === "true");
  const mode = useRemoteMode();
  const storeKey = emailBookmarksKey(profile.provider, profile.id);
  const bookmarks = useCaseEntry(() => bookmarksIn(storeKey), [CASE_STATE_CHANGED], storeKey);
  const bookmarkedOnly = useBookmarkedOnly();
  const [analysing, setAnalysing] = useState<AnalysisTarget | null>(null);
  // An e-mail opened from Smart Analysis is shown alone until the list is asked for again.
  const [opened, setOpened] = useState<string | null>(null);
  const [summaryOpen, setSummaryOpen] = useState(false);
  const ids = useMemo(() => (opened ? [opened] : bookmarkedOnly ? [...bookmarks.keys()] : undefined), [opened, bookmarkedOnly, bookmarks]);
  const listing = useListing(profile, filters, range, offset, ids);

  // A new search settles before it is asked; each change of the filters starts at the first page.
  useEffect(() => {
    const timer = setTimeout(() => setFilters((held) => (held.search === searchText ? held : { ...held, search: searchText })), SEARCH_SETTLE_MS);
    return () => clearTimeout(timer);
  }, [searchText]);
  useEffect(() => setOffset(0), [filters, range.from, range.to, bookmarkedOnly]);

  const records = listing.state === "done" ? listing.records : [];
  const selected = records.find((r) => r.id === selectedId) ?? records[0];
  const remote = remoteSwitchText(mode);
  const setViewKept = (next: EmailView) => {
    setView(next);
    writeSetting(EMAIL_VIEW_KEY, next);
  };
  const setListOpenKept = (open: boolean) => {
    setListOpen(open);
    writeSetting(EMAIL_FOCUS_LIST_OPEN_KEY, open ? "true" : "false");
  };
  const showList = view === "split" || listOpen;
  const store = profile.emailEvidenceStore;
  const analysisTarget = (): AnalysisTarget =>
    store
      ? { kind: "emails", path: store.path }
      : {
          kind: "texts",
          items: profile.emailEvidence.map((e) => ({
            id: e.id,
            text: [e.subject, e.contentText].filter(Boolean).join("\n"),
            time: e.dateUtc || e.dateRaw || "",
            who: e.from ?? "",
            source: e.from?.split("@")[1]?.replace(/>.*$/, "") ?? "",
            thread: "",
            direction: "",
          })),
        };

  return (
    <div className="email-reader" data-view={view}>
      <div className="email-toolbar">
        <input
          type="search"
          aria-label="Search emails"
          placeholder="Search emails"
          value={searchText}
          onChange={(e) => setSearchText(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && setFilters((held) => ({ ...held, search: searchText }))}
        />
        <select aria-label="Direction" value={filters.direction} onChange={(e) => setFilters((held) => ({ ...held, direction: e.target.value as EmailDirection }))}>
          <option value="all">Incoming and outgoing</option>
          <option value="incoming">Incoming</option>
          <option value="outgoing">Outgoing</option>
        </select>
        <select
          aria-label="Order"
          value={filters.newestFirst ? "newest" : "oldest"}
          onChange={(e) => setFilters((held) => ({ ...held, newestFirst: e.target.value === "newest" }))}
        >
          <option value="newest">Newest first</option>
          <option value="oldest">Oldest first</option>
        </select>
        <button type="button" disabled={remote.disabled} title={remote.title} onClick={() => void setRemoteContentForEveryEmail(mode !== "section")}>
          {remote.label}
        </button>
        <button type="button" aria-pressed={view === "focus"} onClick={() => setViewKept(view === "focus" ? "split" : "focus")}>
          {view === "focus" ? "Show list beside email" : "Focus on email"}
        </button>
        {view === "focus" && (
          <button type="button" aria-expanded={listOpen} onClick={() => setListOpenKept(!listOpen)}>
            {listOpen ? "Hide list" : "Show list"}
          </button>
        )}
        <button type="button" onClick={() => setAnalysing(analysisTarget())}>
          Smart Analysis
        </button>
        {store && (
          <button type="button" aria-expanded={summaryOpen} onClick={() => setSummaryOpen(!summaryOpen)}>
            {summaryOpen ? "Hide Summary" : "Analysis Summary"}
          </button>
        )}
      </div>
      {store && summaryOpen && (
        <EmailStoreSummary path={store.path} search={filters.search} range={range} profileLabel={profile.displayName || profile.primaryIdentifier || profile.id} zone={zone} />
      )}
      {opened && (
        <p className="dialog-note">
          Showing the e-mail opened from Smart Analysis.{" "}
          <button type="button" onClick={() => setOpened(null)}>
            Back to the list
          </button>
        </p>
      )}
      {analysing && (
        <SmartAnalysis
          target={analysing}
          listOwner={storeKey}
          title={`${profile.displayName || profile.id} e-mails`}
          zone={zone}
          onOpen={(id) => {
            setAnalysing(null);
            setOpened(id);
            setSelectedId(id);
          }}
          onClose={() => setAnalysing(null)}
        />
      )}
      {listing.state === "failed" && <p className="dialog-note" role="alert">{`${store ? `The e-mail store ${store.path} could not be read: ` : ""}${listing.error}`}</p>}
      {listing.state === "loading" && <p className="dialog-note">Reading emails…</p>}
      {listing.state === "done" && (
        <div className="email-panes">
          {showList && (
            <div className="email-list-pane">
              <Pager
                offset={listing.offset}
                shown={records.length}
                total={listing.total}
                pageSize={EMAIL_PAGE_SIZE}
                noun="emails"
                emptyText="No emails match."
                onOffset={setOffset}
              />
              <ul className="email-list" aria-label="Emails">
                {records.map((record) => (
                  <li key={record.id}>
                    <button
                      type="button"
                      className="email-row"
                      aria-current={record === selected ? "true" : undefined}
                      data-email-id={record.id}
                      onClick={() => setSelectedId(record.id)}
                    >
                      <span className="email-row-date">{shownTime(record.dateUtc || record.dateRaw, zone)}</span>
                      <span className="email-row-from">{record.from || "-"}</span>
                      <strong className="email-row-subject">{record.subject?.trim() || "(no subject)"}</strong>
                      {bookmarks.has(record.id) && <span className="email-row-bookmarked">Bookmarked</span>}
                    </button>
                  </li>
                ))}
              </ul>
            </div>
          )}
          {selected && <EmailShown profile={profile} email={selected} zone={zone} storeKey={storeKey} filed={bookmarks.get(selected.id) ?? []} />}
        </div>
      )}
    </div>
  );
}
