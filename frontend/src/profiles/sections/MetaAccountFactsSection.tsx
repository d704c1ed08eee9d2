// The account facts of a Meta profile, one frame per platform: the facts with
// their sources, the account's evidence and change history, and the linked
// accounts; the same frame shows each stored live lookup of the account.

import type { MouseEvent } from "react";
import { liveLookupFacts } from "../../model/case/combineCases";
import { InstagramIdsInText } from "../../providers/instagramLookup";
import { openExternalLink } from "../../ui/linkGuard";
import { formatInZone, tableDisplay } from "../../model/returnTime";
import type { Profile, RawData, SourceRef } from "../../model/types";
import { asRecord, asRecords, firstValue } from "../../model/values";
import { RecordSection, type SectionRow } from "../../tables/RecordSection";
import { webAddress } from "../../tables/recordValues";
import { useSourceMenu } from "../../tables/SourceMenu";
import { photoFile } from "../profilePhoto";
import { datePart } from "./contactValues";
import { ProfilePhoto } from "../ProfilePhoto";
import {
  LOOKUP_ACCOUNT_IDS,
  changeHistory,
  evidenceDetails,
  evidenceType,
  factValueText,
  historyHasRows,
  platformFrames,
  readFacts,
  shownFlag,
  type FactRow,
  type FactsInput,
  type PlatformFrame,
} from "./metaFacts";

const PAGE_LEVEL_NOTE = "Page-level provenance was recorded for this account section, not for this field.";

interface Provenance {
  files: SourceRef[];
  hover: string;
}

/** A fact's sources: its own, else the page reference of the account section. */
function provenance(row: FactRow, pageReference: readonly string[], provider: string): Provenance {
  const action = row.action;
  const own = action ? [firstValue(action.source), firstValue(action.source_section)].filter(Boolean).join(" | ") : "";
  const endSource =
    !action && row.key.includes("end_date") ? [firstValue(asRecord(row.value).source), firstValue(asRecord(row.value).source_section)].filter(Boolean).join(" | ") : "";
  const source = own || endSource;
  const pageFiles = pageReference.map((fileName) => ({ provider, fileName }));
  if (source) return { files: [{ provider, fileName: source.split(" | ")[0] }, ...pageFiles], hover: [source, ...pageReference].join("\n") };
  const reference = pageReference.length > 0 ? pageReference.join("\n") : "Source location unavailable";
  return { files: pageFiles, hover: `${reference}\n${PAGE_LEVEL_NOTE}` };
}

const CALENDAR_DATE = /^\d{4}-\d{2}-\d{2}$/;

/** A fact's time in the display zone; a calendar date alone in words, in no zone. */
function factTime(value: unknown, zone: string): string {
  const text = firstValue(value) ?? "";
  if (CALENDAR_DATE.test(text)) return datePart(formatInZone(`${text}T12:00:00Z`, "UTC")).shown;
  return tableDisplay(text, zone);
}

function FactValue({ row, zone, profile, live }: { row: FactRow; zone: string; profile: Profile; live: boolean }) {
  const formatTime = (value: unknown) => factTime(value, zone);
  if (row.key === "profile_picture") return <ProfilePhoto file={photoFile(profile, row.value)} />;
  if (row.action) {
    const detail = [firstValue(row.action.source_section), firstValue(row.action.time) ? formatTime(row.action.time) : undefined, firstValue(row.action.source)]
      .filter(Boolean)
      .join(" · ");
    return (
      <>
        <span>{shownFlag(row.value)}</span>
        {detail && <span className="fact-detail"> {detail}</span>}
      </>
    );
  }
  const text = factValueText(row.key, row.value, formatTime);
  // What Instagram showed names the account by its number, which can be looked up again.
  if (live && LOOKUP_ACCOUNT_IDS.has(row.key)) return <InstagramIdsInText text={text} />;
  const address = webAddress(text);
  if (address)
    return (
      <a
        href={address}
        title={`${address}\nOpens in your browser`}
        onClick={(event) => {
          event.preventDefault();
          void openExternalLink(address);
        }}
      >
        {text}
      </a>
    );
  return <span>{text}</span>;
}

const evidenceColumns = [
  ["time", "Date/Time"],
  ["type", "Type"],
  ["details", "Details"],
] as const;

function PlatformBlock({
  frame,
  input,
  profile,
  zone,
  sourcePaths,
  live,
}: {
  frame: PlatformFrame;
  input: FactsInput;
  profile: Profile;
  zone: string;
  sourcePaths: readonly string[];
  live: boolean;
}) {
  const menu = useSourceMenu(sourcePaths);
  const formatTimestamp = (value: unknown) => tableDisplay(value, zone);
  const history = changeHistory(frame);
  const evidence: SectionRow[] = frame.evidence.map((record) => ({ ...record, time: record.time, type: evidenceType(record), details: evidenceDetails(record) }));
  const table = (title: string, rows: RawData[], columns: readonly (readonly [string, string])[]) =>
    rows.length > 0 && (
      <RecordSection title={title} compact rows={rows} columns={columns} formatTimestamp={formatTimestamp} sourcePaths={sourcePaths} fallbackSource={profile.source} zone={zone} />
    );
  return (
    <div className="meta-platform" data-platform={frame.platform}>
      <h4>{frame.platform}</h4>
      {frame.rows.length > 0 && (
        <dl className="fact-list">
          {frame.rows.map((row) => {
            const source = provenance(row, input.pageReference, profile.provider);
            const onContextMenu = (event: MouseEvent) => menu.onContextMenu(event, source.files);
            return (
              <div key={row.key} data-fact={row.key}>
                <dt>{row.label}</dt>
                <dd title={source.hover} onContextMenu={onContextMenu}>
                  <FactValue row={row} zone={zone} profile={profile} live={live} />
                </dd>
              </div>
            );
          })}
        </dl>
      )}
      {table("Account Evidence", evidence, evidenceColumns)}
      {historyHasRows(history) && (
        <div className="change-history">
          <h4>Account Change History</h4>
          {table("Account Status History", history.status, [
            ["time", "Date/Time"],
            ["status", "Status"],
          ])}
          {table("Name Changes", history.names, [
            ["time", "Date/Time"],
            ["change", "Change"],
          ])}
          {table("Vanity Name Changes", history.vanity, [
            ["time", "Date/Time"],
            ["change", "Change"],
          ])}
          {table("Phone Number Changes", history.phones, [
            ["time", "Date/Time"],
            ["phone", "Phone number"],
            ["change", "Added/Removed"],
          ])}
          {table("Email Changes", history.emails, [
            ["time", "Date/Time"],
            ["email", "Email"],
            ["change", "Added/Removed"],
          ])}
          {table("Password Changes", history.passwords, [["time", "Date/Time"]])}
        </div>
      )}
      {menu.menu}
    </div>
  );
}

/** The facts of a profile, or of one stored lookup of it. */
export function MetaAccountFacts({
  profile,
  zone,
  sourcePaths = [],
  facts,
  live,
}: {
  profile: Profile;
  zone: string;
  sourcePaths?: readonly string[];
  facts: unknown;
  live: boolean;
}) {
  const input = readFacts(facts, live);
  const frames = platformFrames(profile, input);
  if (frames.length === 0 && input.linked.length === 0) return <p className="dialog-note">The return holds no account facts for this account.</p>;
  const linked: SectionRow[] = input.linked.map((account) => ({ service: account.service, identifier: account.identifier, time: account.linked }));
  return (
    <div className="meta-account-facts">
      {input.pageReference.length > 0 && <p className="page-reference" title={input.pageReference.join("\n")}>{`${input.pageReference.length} source location(s)`}</p>}
      {frames.map((frame) => (
        <PlatformBlock key={frame.platform} frame={frame} input={input} profile={profile} zone={zone} sourcePaths={sourcePaths} live={live} />
      ))}
      {linked.length > 0 && (
        <RecordSection
          title="Linked Accounts"
          compact
          rows={linked}
          columns={[
            ["service", "Service"],
            ["identifier", "Identifier"],
            ["time", "Linked Date/Time"],
          ]}
          formatTimestamp={(value) => tableDisplay(value, zone)}
          sourcePaths={sourcePaths}
          fallbackSource={profile.source}
          zone={zone}
        />
      )}
    </div>
  );
}

/** Whether the account facts section has anything to show. */
export function metaFactsShown(profile: Profile): boolean {
  const input = readFacts(profile.raw.meta_account_facts, Boolean(profile.raw.instagram_live_lookup));
  return platformFrames(profile, input).length > 0 || input.linked.length > 0 || asRecords(profile.raw.meta_account_actions).length > 0;
}

/** The stored live lookups of the account, newest first, each under its own title. */
export function StoredLookups({ profile, zone, sourcePaths }: { profile: Profile; zone: string; sourcePaths?: readonly string[] }) {
  const lookups = asRecords(profile.raw.live_profile_lookups).map((lookup) => ({ lookup, at: firstValue(lookup.looked_up_at) ?? "" }));
  lookups.sort((a, b) => b.at.localeCompare(a.at));
  return (
    <>
      {lookups.map(({ lookup, at }, index) => (
        <div key={`${at}-${index}`} className="stored-lookup">
          <h4>{`Live Instagram Lookup — ${at ? tableDisplay(at, zone) : "Capture time unavailable"}`}</h4>
          <MetaAccountFacts
            profile={{ ...profile, raw: { ...profile.raw, meta_account_actions: [], meta_account_evidence: [], meta_identity_changes: [] } }}
            zone={zone}
            sourcePaths={sourcePaths}
            facts={liveLookupFacts(lookup)}
            live
          />
        </div>
      ))}
    </>
  );
}
