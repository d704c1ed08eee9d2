// The one window where every export of case evidence starts: a list of
// destinations, then the chosen destination's page. Its action button hands
// the choices to the host, which closes the window and runs the export.
import { useEffect, useId, useMemo, useRef, useState, type ReactNode } from "react";
import { Modal } from "../ui/dialogs/Modal";
import { notInThisVersion } from "../util/notBuilt";
import { profileKeys } from "../model/caseFile";
import type { CaseFile } from "../model/types";
import {
  bookmarkChoiceText,
  bookmarkChoices,
  bookmarkFileCount,
  groupTick,
  hasMediaStore,
  plural,
  profileGroups,
  readExhibitFormat,
  readExportHeading,
  readExportTheme,
  readHideRecipients,
  readReportFormat,
  reducedCase,
  rememberExhibitOptions,
  rememberFormatAndTheme,
  selectedLine,
  themeOf,
  type BookmarkInventoryEntry,
  type BookmarkMode,
  type BookmarkSection,
  type ExhibitFormat,
  type ExportDestination,
  type ExportTheme,
  type ReportFormat,
  type TickState,
  type TreeGroup,
} from "./exportChoices";
import { withGroup } from "../util/sets";
import { openHelp } from "./help/helpModel";
import type { HashFileFormat, MediaKind } from "./mediaHashes";
import { EXPORT_SELECTION_CHANGED, ExportSelectionRegistry, type ExportSelection } from "./selectionRegistry";

export interface ExportDialogProps {
  caseFile: CaseFile;
  defaultTheme: ExportTheme;
  /** The open profile when the window is opened on a profile page. */
  initialProfileKeys?: readonly string[];
  bookmarkInventory: readonly BookmarkInventoryEntry[];
  onClose: () => void;
  // A destination whose routine is not given keeps its action disabled.
  onExportSelected?: (selections: ExportSelection[], format: ExhibitFormat, heading: string, theme: ExportTheme, hideRecipients: boolean) => void;
  onExportBookmarks?: (choices: string[], mode: BookmarkMode, format: ExhibitFormat, heading: string, theme: ExportTheme, splitByType: boolean, hideRecipients: boolean) => void;
  onExportProfiles?: (chosen: CaseFile, format: ReportFormat, theme: ExportTheme) => void;
  onExportIps?: (chosen: CaseFile) => void;
  onExportMediaHashes?: (chosen: CaseFile, kind: MediaKind, format: HashFileFormat) => void;
}

const TITLES: Record<ExportDestination, string> = {
  selected: "Export Selected",
  bookmarks: "Export Bookmarked Evidence",
  profiles: "Export Profiles",
  ips: "Export IPs",
  "media-hashes": "Export Media Hash Values",
};

function useSelections(): ExportSelection[] {
  const [selections, setSelections] = useState(() => ExportSelectionRegistry.list());
  useEffect(() => {
    const reread = () => setSelections(ExportSelectionRegistry.list());
    window.addEventListener(EXPORT_SELECTION_CHANGED, reread);
    reread();
    return () => window.removeEventListener(EXPORT_SELECTION_CHANGED, reread);
  }, []);
  return selections;
}

function Tick({ label, hint, state, onChange, children }: { label: ReactNode; hint?: string; state: TickState; onChange: (on: boolean) => void; children?: ReactNode }) {
  const box = useRef<HTMLInputElement>(null);
  const hintId = useId();
  useEffect(() => {
    if (box.current) box.current.indeterminate = state === "some";
  }, [state]);
  return (
    <div className="tick">
      <label>
        <input ref={box} type="checkbox" checked={state === "all"} aria-describedby={hint ? hintId : undefined} onChange={(event) => onChange(event.target.checked)} />
        <span className="tick-label">{label}</span>
      </label>
      {hint && (
        <span id={hintId} className="tick-hint">
          {hint}
        </span>
      )}
      {children}
    </div>
  );
}

const single = (on: boolean): TickState => (on ? "all" : "none");

const choiceText = (entry: BookmarkInventoryEntry, section: BookmarkSection, categoryId: string) => bookmarkChoiceText({ profileKey: entry.profileKey, section, categoryId });

function ProfileTree({ label, groups, ticked, onTicked }: { label: string; groups: TreeGroup[]; ticked: ReadonlySet<string>; onTicked: (next: Set<string>) => void }) {
  const every = groups.flatMap((group) => group.profiles.map((profile) => profile.key));
  return (
    <div className="tick-tree" role="group" aria-label={label}>
      <Tick label="All profiles" state={groupTick(every, ticked)} onChange={(on) => onTicked(withGroup(ticked, every, on))} />
      {groups.map((group) => {
        const members = group.profiles.map((profile) => profile.key);
        return (
          <div key={group.key} className="tick-group">
            <Tick label={group.label} state={groupTick(members, ticked)} onChange={(on) => onTicked(withGroup(ticked, members, on))} />
            <div className="tick-members">
              {group.profiles.map((profile) => (
                <Tick
                  key={profile.key}
                  label={profile.label}
                  hint={profile.hint}
                  state={single(ticked.has(profile.key))}
                  onChange={(on) => onTicked(withGroup(ticked, [profile.key], on))}
                />
              ))}
            </div>
          </div>
        );
      })}
    </div>
  );
}

function BookmarkTree({
  inventory,
  ticked,
  onTicked,
  initiallyOpen,
}: {
  inventory: readonly BookmarkInventoryEntry[];
  ticked: ReadonlySet<string>;
  onTicked: (next: Set<string>) => void;
  initiallyOpen: ReadonlySet<string>;
}) {
  const [open, setOpen] = useState<ReadonlySet<string>>(initiallyOpen);
  const choicesOf = (entries: readonly BookmarkInventoryEntry[]) =>
    entries.flatMap((entry) => entry.sections.flatMap((section) => section.categories.map((c) => choiceText(entry, section.section, c.id))));
  // Ticking profiles opens their cards, unticking closes them.
  const tickProfiles = (entries: readonly BookmarkInventoryEntry[], on: boolean) => {
    onTicked(withGroup(ticked, choicesOf(entries), on));
    setOpen(
      withGroup(
        open,
        entries.map((entry) => entry.profileKey),
        on,
      ),
    );
  };
  const providers = [...new Set(inventory.map((entry) => entry.providerKey))];
  return (
    <div className="tick-tree bookmark-tree" role="group" aria-label="Bookmarks">
      <Tick label="Everything bookmarked" state={groupTick(choicesOf(inventory), ticked)} onChange={(on) => tickProfiles(inventory, on)} />
      {providers.map((providerKey) => {
        const entries = inventory.filter((entry) => entry.providerKey === providerKey);
        return (
          <div key={providerKey} className="tick-group">
            <Tick
              label={entries[0].providerLabel}
              hint={plural(entries.length, "profile", "profiles")}
              state={groupTick(choicesOf(entries), ticked)}
              onChange={(on) => tickProfiles(entries, on)}
            />
            <div className="tick-members">
              {entries.map((entry) => {
                const isOpen = open.has(entry.profileKey);
                return (
                  <div key={entry.profileKey} className="bookmark-card">
                    <div className="bookmark-card-head">
                      <Tick
                        label={entry.profileLabel}
                        hint={`${entry.profileIdLabel} ${entry.profileId}`}
                        state={groupTick(choicesOf([entry]), ticked)}
                        onChange={(on) => tickProfiles([entry], on)}
                      />
                      <button
                        type="button"
                        className="bookmark-expand"
                        aria-label={`${isOpen ? "Hide" : "Show"} bookmarks for ${entry.profileLabel}`}
                        aria-expanded={isOpen}
                        onClick={() => setOpen(withGroup(open, [entry.profileKey], !isOpen))}
                      >
                        {`${entry.total.toLocaleString("en-US")} bookmarked`} <span aria-hidden="true">{isOpen ? "▾" : "▸"}</span>
                      </button>
                    </div>
                    {isOpen &&
                      entry.sections.map((section) => {
                        const members = section.categories.map((c) => choiceText(entry, section.section, c.id));
                        return (
                          <div key={section.section} className="tick-members">
                            <Tick
                              label={section.label}
                              hint={`${section.total.toLocaleString("en-US")} bookmarked`}
                              state={groupTick(members, ticked)}
                              onChange={(on) => onTicked(withGroup(ticked, members, on))}
                            />
                            <div className="tick-members">
                              {section.categories.map((category, i) => (
                                <Tick
                                  key={category.id}
                                  label={
                                    <>
                                      <span className="swatch" style={{ background: category.color }} aria-hidden="true" />
                                      {category.label}
                                    </>
                                  }
                                  hint={category.count.toLocaleString("en-US")}
                                  state={single(ticked.has(members[i]))}
                                  onChange={(on) => onTicked(withGroup(ticked, [members[i]], on))}
                                />
                              ))}
                            </div>
                          </div>
                        );
                      })}
                  </div>
                );
              })}
            </div>
          </div>
        );
      })}
    </div>
  );
}

function Choice<T extends string>({
  legend,
  options,
  value,
  onChange,
  hint,
  disabled,
}: {
  legend: string;
  options: ReadonlyArray<readonly [T, string]>;
  value: T;
  onChange: (value: T) => void;
  hint?: string;
  disabled?: boolean;
}) {
  const name = useId();
  return (
    <fieldset className="export-choice" disabled={disabled}>
      <legend>{legend}</legend>
      {options.map(([option, label]) => (
        <label key={option}>
          <input type="radio" name={name} checked={value === option} onChange={() => onChange(option)} />
          {label}
        </label>
      ))}
      {hint && <p className="dialog-note">{hint}</p>}
    </fieldset>
  );
}

const EXHIBIT_FORMATS = [
  ["html", "HTML — interactive, media included"],
  ["pdf", "PDF"],
  ["word", "Word"],
  ["excel", "Excel"],
] as const;
const REPORT_FORMATS = [
  ["html", "HTML — interactive"],
  ["pdf", "PDF"],
  ["word", "Word"],
] as const;
const THEMES = [
  ["light", "Light"],
  ["dark", "Dark"],
] as const;
const HASH_FORMATS = [
  ["csv", "CSV — every item, with its status"],
  ["vics", "Project VIC (VICS) JSON — for Griffeye and other VICS tools"],
] as const;
const MEDIA_KINDS = [
  ["all", "Images and videos"],
  ["image", "Images"],
  ["video", "Videos"],
] as const;

/**
 * The theme of an export: chosen for HTML, Light for the print formats. It
 * stays in its place and size whatever the format, so that choosing one moves
 * nothing under the pointer.
 */
function ThemeChoice({ format, theme, onChange }: { format: ExhibitFormat; theme: ExportTheme; onChange: (theme: ExportTheme) => void }) {
  const html = format === "html";
  return (
    <Choice
      legend="Theme"
      options={THEMES}
      value={themeOf(format, theme)}
      onChange={onChange}
      disabled={!html}
      hint={html ? "The file can be switched after export." : "Written light, for print: only HTML has a dark theme."}
    />
  );
}

const TICK_A_PROFILE = "Tick at least one profile to export.";

const HIDE_TO_TIP = "Leaves out the list of who each message was to: a long group chat lists everyone on it under every message. In Excel, the To column is left out.";

interface ExhibitState {
  format: ExhibitFormat;
  theme: ExportTheme;
  heading: string;
  hideRecipients: boolean;
}

function ExhibitOptions({
  state,
  onChange,
  placeholder,
  headingHint,
}: {
  state: ExhibitState;
  onChange: (state: ExhibitState) => void;
  placeholder: string;
  headingHint?: string;
}) {
  const headingId = useId();
  return (
    <div className="exhibit-options">
      <Choice legend="Format" options={EXHIBIT_FORMATS} value={state.format} onChange={(format) => onChange({ ...state, format })} />
      <ThemeChoice format={state.format} theme={state.theme} onChange={(theme) => onChange({ ...state, theme })} />
      <label className="tick" title={HIDE_TO_TIP}>
        <input type="checkbox" checked={state.hideRecipients} onChange={(event) => onChange({ ...state, hideRecipients: event.target.checked })} />
        Hide "To" on each message
      </label>
      <label htmlFor={headingId} className="export-heading-label">
        Header
      </label>
      <input
        id={headingId}
        className="export-heading"
        maxLength={120}
        placeholder={placeholder}
        value={state.heading}
        onChange={(event) => onChange({ ...state, heading: event.target.value })}
      />
      {headingHint && <p className="dialog-note">{headingHint}</p>}
    </div>
  );
}

function Unavailable({ what }: { what: string | null }) {
  return what ? <p className="dialog-note">{notInThisVersion(what)}</p> : null;
}

/** The export window; the host closes it and runs the chosen export. */
export function ExportDialog(props: ExportDialogProps) {
  const { caseFile, bookmarkInventory, onClose } = props;
  const titleId = useId();
  const selections = useSelections();
  const [destination, setDestination] = useState<ExportDestination | null>(null);

  const allGroups = useMemo(() => profileGroups(caseFile), [caseFile]);
  const mediaGroups = useMemo(() => profileGroups(caseFile, hasMediaStore), [caseFile]);
  // The first ticks are taken once, when the window opens.
  const [initial] = useState(() => {
    const held = profileKeys(caseFile);
    const given = (props.initialProfileKeys ?? []).filter((key) => held.has(key));
    return new Set(given.length > 0 ? given : held);
  });
  const mediaKeys = useMemo(() => new Set(mediaGroups.flatMap((g) => g.profiles.map((p) => p.key))), [mediaGroups]);
  const [profilesTicked, setProfilesTicked] = useState<Set<string>>(() => new Set(initial));
  const [ipsTicked, setIpsTicked] = useState<Set<string>>(() => new Set(initial));
  const [mediaTicked, setMediaTicked] = useState<Set<string>>(() => new Set([...initial].filter((key) => mediaKeys.has(key))));
  const [mediaKind, setMediaKind] = useState<MediaKind>("all");
  const [hashFormat, setHashFormat] = useState<HashFileFormat>("csv");
  const [reportFormat, setReportFormat] = useState<ReportFormat>(readReportFormat);
  const [reportTheme, setReportTheme] = useState<ExportTheme>(() => readExportTheme(props.defaultTheme));
  // Opened on a profile page, the bookmarks of that profile are ticked and shown.
  const [bookmarksOpened] = useState<ReadonlySet<string>>(
    () => new Set(bookmarkInventory.filter((entry) => props.initialProfileKeys?.includes(entry.profileKey)).map((entry) => entry.profileKey)),
  );
  const [bookmarksTicked, setBookmarksTicked] = useState<Set<string>>(
    () => new Set([...bookmarkChoices(bookmarkInventory)].filter(([, choice]) => bookmarksOpened.has(choice.profileKey)).map(([text]) => text)),
  );
  const [mode, setMode] = useState<BookmarkMode>("one-report");
  const [splitByType, setSplitByType] = useState(false);
  const [exhibit, setExhibit] = useState<ExhibitState>(() => ({
    format: readExhibitFormat(),
    theme: readExportTheme(props.defaultTheme),
    heading: readExportHeading(),
    hideRecipients: readHideRecipients(),
  }));

  const profileCount = allGroups.reduce((sum, group) => sum + group.profiles.length, 0);
  const choiceMap = useMemo(() => bookmarkChoices(bookmarkInventory), [bookmarkInventory]);
  const tickedChoices = [...choiceMap].filter(([text]) => bookmarksTicked.has(text));
  const fileCount = bookmarkFileCount(
    tickedChoices.map(([, choice]) => choice),
    mode,
    splitByType,
  );
  const selectedCount = selections.reduce((sum, s) => sum + s.itemIds.length, 0);
  const countIn = (ticked: ReadonlySet<string>, groups: TreeGroup[]) => groups.reduce((sum, group) => sum + group.profiles.filter((profile) => ticked.has(profile.key)).length, 0);

  const exhibitTheme = themeOf(exhibit.format, exhibit.theme);
  const startExhibit = (run: () => void) => {
    rememberExhibitOptions(exhibit.heading, exhibit.hideRecipients);
    rememberFormatAndTheme("exhibit", exhibit.format, exhibit.theme);
    run();
  };

  let page: ReactNode = null;
  // `status`: what the button will do, or why it cannot yet, beside it.
  let action: { label: string; enabled: boolean; run?: () => void; missing: string | null; status?: string } | null = null;
  switch (destination) {
    case null:
      page = (
        <div className="export-destinations">
          {selectedCount > 0 && <DestinationButton name="Export Selected" text={selectedLine(selections)} onClick={() => setDestination("selected")} />}
          <DestinationButton
            name="Export Bookmarked Evidence"
            text={bookmarkInventory.length === 0 ? "Nothing in this case is bookmarked yet." : "Exhibits built from the messages, media and email you marked."}
            disabled={bookmarkInventory.length === 0}
            onClick={() => setDestination("bookmarks")}
          />
          <DestinationButton
            name="Export Profiles"
            text="Account evidence without message content or media."
            disabled={profileCount === 0}
            onClick={() => setDestination("profiles")}
          />
          <DestinationButton
            name="Export IPs"
            text="Every logged address, with its network operator, as a spreadsheet."
            disabled={profileCount === 0}
            onClick={() => setDestination("ips")}
          />
          <DestinationButton
            name="Media Hash Values"
            text={
              mediaKeys.size === 0 ? "No profile in this case holds images or videos." : "MD5, SHA-1 and SHA-256 of every image and video, as a CSV or a Project VIC (VICS) file."
            }
            disabled={mediaKeys.size === 0}
            onClick={() => setDestination("media-hashes")}
          />
        </div>
      );
      break;
    case "selected": {
      const run = props.onExportSelected;
      page = (
        <>
          <p>The items you have selected, exactly as selected. Nothing here is saved to the case — close the panel and the selection goes with it.</p>
          {selections.map((selection) => (
            <div key={selection.ownerId} className="selected-block">
              <strong>{selection.profileLabel}</strong>
              <span className="dialog-note">{`${selection.providerLabel} · ${selection.sectionLabel} · ${selection.itemIds.length.toLocaleString("en-US")} selected`}</span>
            </div>
          ))}
          <ExhibitOptions state={exhibit} onChange={setExhibit} placeholder="Selected Evidence" />
        </>
      );
      action = {
        label: `Export ${plural(selectedCount, "Item", "Items")}`,
        enabled: selectedCount > 0,
        missing: run ? null : "Exporting exhibits",
        run: run && (() => startExhibit(() => run(selections, exhibit.format, exhibit.heading, exhibitTheme, exhibit.hideRecipients))),
      };
      break;
    }
    case "bookmarks": {
      const run = props.onExportBookmarks;
      const heading = exhibit.heading.trim();
      page = (
        <>
          <p>Pick what belongs in the exhibit. Only categories you actually used appear.</p>
          <BookmarkTree inventory={bookmarkInventory} ticked={bookmarksTicked} onTicked={setBookmarksTicked} initiallyOpen={bookmarksOpened} />
          <fieldset className="export-choice">
            <legend>When you export</legend>
            <label>
              <input type="radio" name="bookmark-mode" checked={mode === "one-report"} onChange={() => setMode("one-report")} />
              One export, every category selected together
            </label>
            <label>
              <input type="radio" name="bookmark-mode" checked={mode === "individual"} onChange={() => setMode("individual")} />
              One export per category, for each account
            </label>
            <label>
              <input type="checkbox" checked={splitByType} onChange={(event) => setSplitByType(event.target.checked)} />
              Split by type: messages, media and email in separate files
            </label>
          </fieldset>
          <ExhibitOptions
            state={exhibit}
            onChange={setExhibit}
            placeholder={mode === "one-report" ? "Bookmarked Evidence" : "Category — Profile"}
            headingHint={mode === "individual" && heading ? `${heading} — Category — Profile` : undefined}
          />
        </>
      );
      action = {
        label: fileCount <= 1 ? "Export Report" : `Export ${fileCount.toLocaleString("en-US")} Exhibits`,
        enabled: tickedChoices.length > 0,
        status: tickedChoices.length > 0 ? `${plural(fileCount, "file", "files")} will be written` : "Tick the bookmarks to put in the exhibit.",
        missing: run ? null : "Exporting exhibits",
        run:
          run &&
          (() =>
            startExhibit(() =>
              run(
                tickedChoices.map(([text]) => text),
                mode,
                exhibit.format,
                exhibit.heading,
                exhibitTheme,
                splitByType,
                exhibit.hideRecipients,
              ),
            )),
      };
      break;
    }
    case "profiles": {
      const run = props.onExportProfiles;
      const n = countIn(profilesTicked, allGroups);
      page = (
        <>
          <p>Export profile evidence without message content or media. HTML includes light and dark modes and timezone controls.</p>
          <ProfileTree label="Profiles" groups={allGroups} ticked={profilesTicked} onTicked={setProfilesTicked} />
          <Choice legend="Format" options={REPORT_FORMATS} value={reportFormat} onChange={setReportFormat} />
          <ThemeChoice format={reportFormat} theme={reportTheme} onChange={setReportTheme} />
        </>
      );
      action = {
        label: `Export ${plural(n, "Profile", "Profiles")}`,
        enabled: n > 0,
        status: n > 0 ? undefined : TICK_A_PROFILE,
        missing: run ? null : "Exporting profile reports",
        run:
          run &&
          (() => {
            rememberFormatAndTheme("report", reportFormat, reportTheme);
            run(reducedCase(caseFile, profilesTicked), reportFormat, themeOf(reportFormat, reportTheme));
          }),
      };
      break;
    }
    case "ips": {
      const run = props.onExportIps;
      const n = countIn(ipsTicked, allGroups);
      page = (
        <>
          <p>Every address these profiles were logged at, with the time, the network operator and where the record came from.</p>
          <ProfileTree label="Profiles" groups={allGroups} ticked={ipsTicked} onTicked={setIpsTicked} />
        </>
      );
      action = {
        label: "Export IPs",
        enabled: n > 0,
        status: n > 0 ? undefined : TICK_A_PROFILE,
        missing: run ? null : "Exporting IP addresses",
        run: run && (() => run(reducedCase(caseFile, ipsTicked))),
      };
      break;
    }
    case "media-hashes": {
      const run = props.onExportMediaHashes;
      const n = countIn(mediaTicked, mediaGroups);
      page = (
        <>
          <p>
            MD5, SHA-1 and SHA-256 of each file exactly as the provider produced it. Anything not hashed yet is hashed now. Files the return only links to cannot be hashed; the CSV
            lists them with the reason.
          </p>
          <button type="button" className="link-button" onClick={() => openHelp("export-media-hashes")}>
            What is in each file?
          </button>
          <Choice legend="Format" options={HASH_FORMATS} value={hashFormat} onChange={setHashFormat} />
          <Choice legend="Media" options={MEDIA_KINDS} value={mediaKind} onChange={setMediaKind} />
          <ProfileTree label="Profiles with media" groups={mediaGroups} ticked={mediaTicked} onTicked={setMediaTicked} />
        </>
      );
      action = {
        label: "Export Hash Values",
        enabled: n > 0,
        status: n > 0 ? undefined : TICK_A_PROFILE,
        missing: run ? null : "Exporting media hash values",
        run: run && (() => run(reducedCase(caseFile, mediaTicked), mediaKind, hashFormat)),
      };
      break;
    }
  }

  return (
    <Modal labelledBy={titleId} className="export-dialog" onEscape={onClose}>
      <h2 id={titleId}>{destination ? TITLES[destination] : "Export"}</h2>
      <div className="export-page">{page}</div>
      <Unavailable what={action?.missing ?? null} />
      <div className="dialog-buttons">
        {action && (
          <p className="export-status" role="status">
            {action.status}
          </p>
        )}
        <button type="button" onClick={destination ? () => setDestination(null) : onClose}>
          {destination ? "Back" : "Cancel"}
        </button>
        {action && (
          <button
            type="button"
            className="primary"
            disabled={!action.enabled || !action.run}
            title={action.missing ? notInThisVersion(action.missing) : undefined}
            onClick={action.run}
          >
            {action.label}
          </button>
        )}
      </div>
    </Modal>
  );
}

function DestinationButton({ name, text, disabled, onClick }: { name: string; text: string; disabled?: boolean; onClick: () => void }) {
  return (
    <button type="button" className="export-destination" disabled={disabled} onClick={onClick}>
      <strong>{name}</strong>
      <span>{text}</span>
    </button>
  );
}
