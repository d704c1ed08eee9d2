// Hits grouped by profile, as the results and the review list show them:
// each with its kind, time, author, label and the snippet with the matched
// part marked, and the ways to open it, mark it and show it in its profile.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { profileMessageSource } from "../messages/sources";
import { threadLabel } from "../model/threadNames";
import { profileKey } from "../model/caseFile";
import type { CaseFile, Profile } from "../model/types";
import { profileLabel } from "../model/profile/profileList";
import type { ContentHit } from "./contentMatch";
import { HitContextPanel } from "./HitContext";
import { KIND_NAMES, matchesListed, timeInZone } from "./hitText";
import { hitId, toggleReviewMark } from "./reviewMarks";

export interface HitActions {
  caseFile: CaseFile;
  zone: string;
  marked: ReadonlySet<string>;
  onOpenInProfile: (hit: ContentHit) => void;
}

/** The names the profile's Thread list gives its threads, read once the group shows a message hit. */
function useThreadNames(profile: Profile, wanted: boolean): ReadonlyMap<string, string> {
  const [names, setNames] = useState<ReadonlyMap<string, string>>(new Map());
  const source = useMemo(() => (wanted ? profileMessageSource(profile) : null), [profile, wanted]);
  useEffect(() => source?.menus((menus) => setNames(new Map(menus.threads.map((t) => [t.id, t.label])))), [source]);
  return names;
}

function HitRow({ hit, actions, threadName }: { hit: ContentHit; actions: HitActions; threadName?: string }) {
  const [open, setOpen] = useState(false);
  const id = hitId(hit);
  const marked = actions.marked.has(id);
  const { snippet } = hit;
  return (
    <li className={marked ? "content-hit marked" : "content-hit"} data-hit-id={id}>
      <div className="hit-head">
        <span className="hit-kind">{KIND_NAMES[hit.kind]}</span>
        <span className="hit-time">{hit.time ? timeInZone(hit.time, actions.zone, hit.kind === "email") : "No time"}</span>
        {hit.author && <span className="hit-author">{hit.author}</span>}
        {hit.kind === "message"
          ? (threadName || hit.label) && (
              <span className="hit-label" title={hit.thread_id ? `Thread ${hit.thread_id}` : undefined}>
                {threadName || threadLabel(hit.thread_id, hit.label, [])}
              </span>
            )
          : hit.label && <span className="hit-label">{hit.label}</span>}
        <span className="hit-field">{`in ${snippet.field}`}</span>
      </div>
      <p className="hit-snippet">
        {snippet.before}
        <mark>{snippet.matched}</mark>
        {snippet.after}
      </p>
      <div className="hit-actions">
        <button type="button" aria-expanded={open} onClick={() => setOpen((was) => !was)}>
          {open ? "Close" : "Open"}
        </button>
        <button type="button" aria-pressed={marked} onClick={() => toggleReviewMark(hit)}>
          {marked ? "Marked for review" : "Mark for review"}
        </button>
        <button type="button" onClick={() => actions.onOpenInProfile(hit)}>
          Open in profile
        </button>
      </div>
      {open && <HitContextPanel caseFile={actions.caseFile} hit={hit} zone={actions.zone} />}
    </li>
  );
}

/** The hits of each profile of the case that has some, in the case's order; hits of profiles gone from it are left out. */
export function hitsByProfile(caseFile: CaseFile, hits: readonly ContentHit[]): Array<{ profile: Profile; hits: ContentHit[] }> {
  const byKey = new Map<string, ContentHit[]>();
  for (const hit of hits) {
    const held = byKey.get(hit.profile_key);
    if (held) held.push(hit);
    else byKey.set(hit.profile_key, [hit]);
  }
  const groups: Array<{ profile: Profile; hits: ContentHit[] }> = [];
  for (const group of caseFile.providers)
    for (const profile of group.profiles) {
      const own = byKey.get(profileKey(profile));
      if (own) groups.push({ profile, hits: own });
    }
  return groups;
}

export function HitGroups({
  hits,
  actions,
  notes,
  countLine = matchesListed,
}: {
  hits: readonly ContentHit[];
  actions: HitActions;
  /** What a profile's heading says of its hits. */
  countLine?: (n: number) => string;
  /** What a profile's group says under its heading (the matches its stores did not list). */
  notes?: (profile: Profile) => ReactNode;
}) {
  return (
    <>
      {hitsByProfile(actions.caseFile, hits).map(({ profile, hits: own }) => (
        <HitGroup key={profileKey(profile)} profile={profile} hits={own} actions={actions} countLine={countLine} notes={notes} />
      ))}
    </>
  );
}

function HitGroup({
  profile,
  hits,
  actions,
  countLine,
  notes,
}: {
  profile: Profile;
  hits: ContentHit[];
  actions: HitActions;
  countLine: (n: number) => string;
  notes?: (profile: Profile) => ReactNode;
}) {
  const label = profileLabel(profile);
  const threadNames = useThreadNames(
    profile,
    hits.some((hit) => hit.kind === "message"),
  );
  return (
    <section className="hit-group" aria-label={label}>
      <header>
        <h3>{label}</h3>
        <span className="hit-group-count">{countLine(hits.length)}</span>
      </header>
      {notes?.(profile)}
      <ol className="hit-list">
        {hits.map((hit) => (
          <HitRow key={hitId(hit)} hit={hit} actions={actions} threadName={threadNames.get(hit.thread_id)} />
        ))}
      </ol>
    </section>
  );
}
