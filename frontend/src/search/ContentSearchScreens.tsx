// The workspace's two views of the case-wide content search: the results of
// the latest run, and the hits marked for review.
import { useMemo } from "react";
import { profileKey } from "../model/caseFile";
import type { CaseFile, Profile } from "../model/types";
import { profileLabel } from "../model/profile/profileList";
import { groupedProfileOfKey, type SearchSource } from "./caseSources";
import { HITS_PER_SOURCE, type ContentHit, type SourceKind } from "./contentMatch";
import { listedHits, readWholeWord, setWholeWord, useContentSearch } from "./contentSearch";
import { HitGroups, type HitActions } from "./HitList";
import { countText, matchesListed } from "./hitText";
import { hitId, useReviewMarks } from "./reviewMarks";
import "./search.css";

const STORE_NAMES: Record<SourceKind, string> = { messages: "message store", emails: "e-mail store", ips: "IP-log store" };

export interface ContentSearchScreenProps {
  caseFile: CaseFile;
  zone: string;
  onOpenInProfile: (hit: ContentHit) => void;
}

function useActions({ caseFile, zone, onOpenInProfile }: ContentSearchScreenProps): HitActions {
  const marks = useReviewMarks();
  const marked = useMemo(() => new Set(marks.map(hitId)), [marks]);
  return { caseFile, zone, marked, onOpenInProfile };
}

function labelOf(caseFile: CaseFile, key: string): string {
  const found = groupedProfileOfKey(caseFile, key);
  return found ? profileLabel(found.profile) : key;
}

export function ContentSearchView(props: ContentSearchScreenProps) {
  const { caseFile } = props;
  const search = useContentSearch();
  const actions = useActions(props);
  const hits = listedHits(search);
  const reply = search?.reply;
  const unreadable = useMemo(() => {
    const failed = new Set(reply?.unreadable ?? []);
    return (search?.sources ?? []).filter((source: SearchSource) => failed.has(`${source.key} (${source.kind})`));
  }, [reply, search?.sources]);
  const wholeWord = search?.wholeWord ?? readWholeWord();

  const notes = (profile: Profile) => {
    const key = profileKey(profile);
    const beyond = (reply?.counts ?? []).filter((count) => count.key === key && count.total > HITS_PER_SOURCE);
    if (beyond.length === 0) return null;
    return beyond.map((count) => (
      <p key={count.kind} className="hit-more">
        {`This ${STORE_NAMES[count.kind]} holds ${countText(count.total - HITS_PER_SOURCE, "more match", "more matches")} than the ${HITS_PER_SOURCE} listed (${count.total.toLocaleString("en-US")} in all).`}
      </p>
    ));
  };

  return (
    <section className="content-search" aria-label="Content Search">
      <header className="content-search-head">
        <h2>{search ? `Content search for “${search.query}”` : "Content search"}</h2>
        <label className="whole-word">
          <input type="checkbox" checked={wholeWord} disabled={search?.pending} onChange={(event) => void setWholeWord(caseFile, event.target.checked)} />
          Whole word
        </label>
      </header>
      {!search && (
        <p className="dialog-note">
          Type a word or number of at least 2 characters in the sidebar's search field and press Enter to search every message, e-mail and IP log of the case.
        </p>
      )}
      {search?.pending && <p role="status">{hits.length > 0 ? `${matchesListed(hits.length)}, counting the rest…` : "Searching…"}</p>}
      {search?.error && (
        <p role="alert" className="content-search-error">
          {search.error}
        </p>
      )}
      {reply && (
        <>
          <p className="content-search-summary" role="status">
            {matchesListed(hits.length)}
          </p>
          {unreadable.length > 0 && (
            <div className="content-search-unreadable" role="alert">
              <p>These stores could not be read, so their records were not searched:</p>
              <ul>
                {unreadable.map((source) => (
                  <li key={`${source.key}|${source.kind}`}>
                    {`The ${STORE_NAMES[source.kind]} of ${labelOf(caseFile, source.key)}`}
                    <small>{source.path}</small>
                  </li>
                ))}
              </ul>
            </div>
          )}
          {hits.length === 0 && <p className="dialog-note">{`Nothing in the case holds “${search.query}”.`}</p>}
        </>
      )}
      {(reply || hits.length > 0) && <HitGroups hits={hits} actions={actions} notes={notes} />}
    </section>
  );
}

export interface ContentReviewViewProps extends ContentSearchScreenProps {
  onBackToResults: () => void;
}

export function ContentReviewView(props: ContentReviewViewProps) {
  const marks = useReviewMarks();
  const search = useContentSearch();
  const actions = useActions(props);
  const keys = useMemo(() => new Set(props.caseFile.providers.flatMap((g) => g.profiles.map(profileKey))), [props.caseFile.providers]);
  const own = marks.filter((mark) => keys.has(mark.profile_key));
  return (
    <section className="content-search" aria-label="Marked for Review">
      <header className="content-search-head">
        <h2>Marked for review</h2>
        {search && (
          <button type="button" onClick={props.onBackToResults}>
            Back to Results
          </button>
        )}
      </header>
      {own.length === 0 ? (
        <p className="dialog-note">Nothing in this case is marked for review. Mark hits in the content search results to list them here.</p>
      ) : (
        <HitGroups hits={own} actions={actions} countLine={(n) => countText(n, "item", "items")} />
      )}
    </section>
  );
}
