// Every machine-wide choice of the front end, by category.
import { useEffect, useId, useState, type ReactNode } from "react";
import { CategoriesPage } from "../../bookmarks/CategoriesPage";
import { openDialog, invokeCommand } from "../../shell";
import { confirm } from "../../ui/confirm";
import { formatFreed, formatMoment } from "../../ui/dialogs/formats";
import { Modal } from "../../ui/dialogs/Modal";
import { failureText, missingText, type Reading } from "../../util/reading";
import { MAP_ACCESS_CHANGED, useMapsAllowedThisSession } from "../../storage/sessionAccess";
import {
  MEDIA_URL_FETCH_CHANGED,
  readFlag,
  readTimeOrder,
  settingKeys,
  TIME_ORDER_CHANGED,
  TEXT_SCALE_MAX,
  TEXT_SCALE_MIN,
  TEXT_SCALE_STEP,
  writeFlag,
  writeSetting,
  type TimeOrder,
} from "../../storage/settings";
import { CellSiteDatabaseSettings } from "../workspace/cellSiteWindow";
import { type InstagramLookup, type InstagramSession } from "./instagram";
import { SupportLogDialog } from "../support/SupportLogDialog";
import type { CaseSummary, SettingsSummary } from "../support/supportSummary";
import { ReclaimDiskSpace, type OpenCaseState } from "./ReclaimDiskSpace";
import { MEASURING_NOT_BUILT, totalUsage, usageNote, useWorkingFiles, type WorkingFiles } from "./workingFiles";

type Page = "bookmarks" | "display" | "online" | "storage" | "troubleshooting";

const CATEGORIES: ReadonlyArray<{ id: Page; title: string; description: string }> = [
  {
    id: "bookmarks",
    title: "Bookmarks",
    description: "Bookmark categories saved for future use, with their colors. Every new case offers them.",
  },
  { id: "display", title: "Display", description: "Text size, and the order dated tables and views open in." },
  {
    id: "online",
    title: "Online Access",
    description: "What Zarvo may load from the internet: linked media, map imagery and Instagram lookups.",
  },
  {
    id: "storage",
    title: "Storage",
    description: "Disk space used by working files, where cases are saved, parsing only message media, and the cell site database.",
  },
  { id: "troubleshooting", title: "Troubleshooting", description: "Save a support log to send in when something goes wrong." },
];

function Switch(props: { label: string; on: boolean; onText: string; offText: string; onChange: (on: boolean) => void }) {
  return (
    <button type="button" role="switch" aria-checked={props.on} aria-label={props.label} className={props.on ? "switch on" : "switch"} onClick={() => props.onChange(!props.on)}>
      {props.on ? props.onText : props.offText}
    </button>
  );
}

function Setting({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="setting" aria-label={title}>
      <h3>{title}</h3>
      {children}
    </section>
  );
}

/** A "true"-or-absent setting that other screens may change too; they announce it with `event`. */
function useStoredFlag(key: string, event: string): [boolean, (on: boolean) => void] {
  const [on, setOn] = useState(() => readFlag(key));
  useEffect(() => {
    const reread = () => setOn(readFlag(key));
    window.addEventListener(event, reread);
    window.addEventListener("storage", reread);
    return () => {
      window.removeEventListener(event, reread);
      window.removeEventListener("storage", reread);
    };
  }, [key, event]);
  const set = (value: boolean) => {
    writeFlag(key, value);
    setOn(value);
  };
  return [on, set];
}

function DisplayPage({ textScale, onTextScale }: { textScale: number; onTextScale: (n: number) => void }) {
  const [order, setOrder] = useState<TimeOrder | null>(readTimeOrder);
  const choose = (value: TimeOrder | null) => {
    setOrder(value);
    writeSetting(settingKeys.timeOrder, value);
    window.dispatchEvent(new CustomEvent(TIME_ORDER_CHANGED, { detail: { value } }));
  };
  const choices: Array<[TimeOrder | null, string]> = [
    [null, "Each view's own order"],
    ["oldest", "Oldest first"],
    ["newest", "Newest first"],
  ];
  const note =
    order === "oldest"
      ? "Every dated view opens with the oldest first."
      : order === "newest"
        ? "Every dated view opens with the newest first."
        : "Most tables open with the newest first; messages, media and Flock with the oldest first.";
  return (
    <>
      <Setting title="Text Size">
        <p>{`Current size: ${textScale}%`}</p>
        <button type="button" disabled={textScale === 100} onClick={() => onTextScale(100)}>
          Default
        </button>
        <div className="slider-row">
          <span>Smaller</span>
          <input
            type="range"
            aria-label="Text Size"
            min={TEXT_SCALE_MIN}
            max={TEXT_SCALE_MAX}
            step={TEXT_SCALE_STEP}
            value={textScale}
            onChange={(e) => onTextScale(Number(e.target.value))}
          />
          <span>Larger</span>
        </div>
      </Setting>
      <Setting title="Date Order">
        <p>The order dated tables, emails, locations, messages and media open in.</p>
        <div role="radiogroup" aria-label="Date Order">
          {choices.map(([value, label]) => (
            <label key={label} className="radio">
              <input type="radio" name="date-order" checked={order === value} onChange={() => choose(value)} /> {label}
            </label>
          ))}
        </div>
        <p className="dialog-note">{`${note} Undated rows stay at the end either way.`}</p>
      </Setting>
    </>
  );
}

// A status that could not be read counts as not signed in; a failure says why.
function sessionNote(session: Reading<InstagramSession>): string {
  if (session.state === "reading") return "Reading the Instagram sign-in...";
  return session.state === "failed" ? session.error : "Not signed in";
}

function OnlinePage({ instagram }: { instagram: InstagramLookup }) {
  const [remote, setRemote] = useStoredFlag(settingKeys.mediaUrlFetch, MEDIA_URL_FETCH_CHANGED);
  const [maps, setMaps] = useStoredFlag(settingKeys.mapAccess, MAP_ACCESS_CHANGED);
  const mapsThisSession = useMapsAllowedThisSession();
  const { readStatus } = instagram;
  useEffect(() => {
    void readStatus();
  }, [readStatus]);

  const switchRemote = async (on: boolean) => {
    if (
      on &&
      !(await confirm(
        "You are allowing internet access to retrieve media, and to show the remote images and links in every email.\n\nLoading an email's remote images can tell its sender it was opened, when, and from what internet address. Be sure your investigation allows this before enabling it.",
        { title: "Allow Media / Remote Content Access?", okLabel: "Allow" },
      ))
    )
      return;
    setRemote(on);
    window.dispatchEvent(new CustomEvent(MEDIA_URL_FETCH_CHANGED, { detail: { value: on } }));
  };

  const switchMaps = async (on: boolean) => {
    if (
      on &&
      !(await confirm(
        "You are allowing maps to load their imagery from OpenStreetMap and Esri, and Lyft ride destinations to be looked up with OpenStreetMap.\n\nThose requests show those servers the area being viewed, at street level when zoomed in, and come from this computer's internet address. Be sure your investigation allows this before enabling it.",
        { title: "Always allow maps?", okLabel: "Allow" },
      ))
    )
      return;
    setMaps(on);
    window.dispatchEvent(new Event(MAP_ACCESS_CHANGED));
  };

  const mapNote = maps
    ? "Maps load their imagery in every case, until you block it here."
    : mapsThisSession
      ? "Allowed for this session only. Maps are blocked again after Zarvo restarts, a case is opened, or the workspace is cleared."
      : "When blocked, maps show their points on a plain background and nothing is sent. Opening a return with locations asks first.";

  const { session, signingIn } = instagram;
  return (
    <>
      <Setting title="Media / Remote Content Access">
        <p>Allow Zarvo to retrieve image and video previews from external URLs, and to show the remote images and links in every email.</p>
        <Switch label="Media / Remote Content Access" on={remote} onText="Allowed" offText="Blocked" onChange={switchRemote} />
        <p className="dialog-note">When blocked, externally hosted media remains as a media reference unless you explicitly open or preview it.</p>
      </Setting>
      <Setting title="Map Access">
        <p>Always allow maps to load their imagery from OpenStreetMap and Esri, and Lyft ride destinations to be looked up.</p>
        <Switch label="Map Access" on={maps} onText="Allowed" offText="Blocked" onChange={switchMaps} />
        <p className="dialog-note">{mapNote}</p>
      </Setting>
      <Setting title="Instagram Lookup">
        <p>Look up an Instagram account's current profile by right-clicking its ID. Sign in to Instagram once to use it.</p>
        <Switch label="Instagram Lookup" on={instagram.enabled} onText="On" offText="Off" onChange={instagram.setEnabled} />
        {instagram.enabled && (
          <div className="instagram-session">
            {session.state === "read" && session.value.signedIn ? (
              <>
                <button type="button" onClick={() => void instagram.signOut()}>
                  Sign Out
                </button>
                <span>
                  {session.value.capturedAt && Number.isFinite(Date.parse(session.value.capturedAt))
                    ? `Signed in ${formatMoment(Date.parse(session.value.capturedAt))}`
                    : "Signed in"}
                </span>
              </>
            ) : (
              <>
                <button type="button" className="primary" disabled={signingIn} onClick={() => void instagram.signIn()}>
                  {signingIn ? "Signing In..." : "Sign In"}
                </button>
                <span className={session.state === "failed" && !signingIn ? "dialog-error" : undefined}>
                  {signingIn ? "Sign in to Instagram in the window that opened" : sessionNote(session)}
                </span>
              </>
            )}
            {instagram.message && <p className="dialog-note">{instagram.message}</p>}
          </div>
        )}
      </Setting>
    </>
  );
}

const SAVED_CASES_FOLDER = "Choosing where cases are saved";

interface StoragePageProps {
  files: WorkingFiles;
  onReclaim: () => void;
  savedCasesLocation: Reading<string>;
  onSavedCasesLocation: (path: string) => void;
  onOpenCellSiteDatabase: () => void;
}

function StoragePage({ files, onReclaim, savedCasesLocation, onSavedCasesLocation, onOpenCellSiteDatabase }: StoragePageProps) {
  const [mediaOnly, setMediaOnly] = useState(() => readFlag(settingKeys.messageMediaOnly));
  const locationId = useId();
  const { reading, usage } = files;
  const notBuilt = reading.state === "notBuilt";

  const update = async () => {
    try {
      const chosen = await openDialog({ title: "Choose Saved Cases Folder", directory: true });
      const path = Array.isArray(chosen) ? chosen[0] : chosen;
      if (!path) return;
      onSavedCasesLocation(await invokeCommand<string>("set_saved_projects_location", { path }));
    } catch (error) {
      window.alert(failureText(error, SAVED_CASES_FOLDER));
    }
  };
  const location = savedCasesLocation.state === "read" ? savedCasesLocation.value : "";
  const locationNote = savedCasesLocation.state === "read" ? "" : missingText(savedCasesLocation, { reading: "Reading the saved cases folder...", feature: SAVED_CASES_FOLDER });

  return (
    <>
      <Setting title="Disk Space">
        {usage ? (
          <p>{`${usageNote(reading)} These are pruned automatically after 7 days. Saved cases keep their own copies and are never affected.`}</p>
        ) : (
          <p className={reading.state === "failed" ? "dialog-error" : "dialog-note"}>{usageNote(reading)}</p>
        )}
        <button type="button" disabled={files.busy || notBuilt} title={notBuilt ? MEASURING_NOT_BUILT : undefined} onClick={onReclaim}>
          Reclaim
        </button>
        {usage && (
          <div className="usage-figure">
            <strong>{totalUsage(usage) > 0 ? formatFreed(totalUsage(usage)) : "No working files"}</strong>
            <span>Current working storage</span>
          </div>
        )}
        {files.status && (
          <p className="status-text" role="status">
            {files.status}
          </p>
        )}
      </Setting>
      <section className="setting">
        <label htmlFor={locationId}>Saved cases location:</label>
        <input id={locationId} readOnly value={location} title={location || undefined} />
        <button
          type="button"
          disabled={savedCasesLocation.state === "notBuilt"}
          title={savedCasesLocation.state === "notBuilt" ? locationNote : undefined}
          onClick={() => void update()}
        >
          Update
        </button>
        {locationNote && <p className={savedCasesLocation.state === "failed" ? "dialog-error" : "dialog-note"}>{locationNote}</p>}
      </section>
      <Setting title="Message Media Only">
        <p>Parse only the photos, videos and audio attached to messages. Faster on large returns.</p>
        <Switch
          label="Message Media Only"
          on={mediaOnly}
          onText="On"
          offText="Off"
          onChange={(on) => {
            writeFlag(settingKeys.messageMediaOnly, on);
            setMediaOnly(on);
          }}
        />
        <p className="dialog-note">When on, not all media is processed: media that is not attached to a message is skipped and will not appear in the Media gallery.</p>
      </Setting>
      <CellSiteDatabaseSettings onOpenDatabase={onOpenCellSiteDatabase} />
    </>
  );
}

interface SettingsDialogProps {
  textScale: number;
  onTextScale: (n: number) => void;
  savedCasesLocation: Reading<string>;
  onSavedCasesLocation: (path: string) => void;
  instagram: InstagramLookup;
  openCase: OpenCaseState;
  /** The summaries the support log is given, built when the user saves it. */
  supportLog: { caseSummary: () => CaseSummary; settings: () => SettingsSummary };
  /** The page shown first; the list of pages without it. */
  initialPage?: "storage";
  /** Shows the cell-site database window (Settings closes first). */
  onOpenCellSiteDatabase: () => void;
  onClose: () => void;
}

export function SettingsDialog(props: SettingsDialogProps) {
  const [page, setPage] = useState<Page | null>(props.initialPage ?? null);
  const [reclaiming, setReclaiming] = useState(false);
  const [savingLog, setSavingLog] = useState(false);
  const files = useWorkingFiles();
  const { refresh } = files;
  useEffect(() => {
    void refresh();
  }, [refresh]);

  const category = CATEGORIES.find((c) => c.id === page);
  return (
    <>
      <Modal label="Settings" className="settings-dialog" onEscape={props.onClose}>
        {category ? (
          <div className="settings-page-head">
            <button type="button" onClick={() => setPage(null)}>
              ‹ Back
            </button>
            <h2>{category.title}</h2>
          </div>
        ) : (
          <h2>Settings</h2>
        )}
        {page === null && (
          <ul className="settings-index">
            {CATEGORIES.map((c) => (
              <li key={c.id}>
                <button type="button" onClick={() => setPage(c.id)}>
                  <strong>{c.title}</strong>
                  <span>{c.description}</span>
                  <span aria-hidden="true">›</span>
                </button>
              </li>
            ))}
          </ul>
        )}
        {page === "bookmarks" && <CategoriesPage />}
        {page === "display" && <DisplayPage textScale={props.textScale} onTextScale={props.onTextScale} />}
        {page === "online" && <OnlinePage instagram={props.instagram} />}
        {page === "storage" && (
          <StoragePage
            files={files}
            onReclaim={() => {
              setReclaiming(true);
              void refresh();
            }}
            savedCasesLocation={props.savedCasesLocation}
            onSavedCasesLocation={props.onSavedCasesLocation}
            onOpenCellSiteDatabase={props.onOpenCellSiteDatabase}
          />
        )}
        {page === "troubleshooting" && (
          <Setting title="Support Log">
            <p>Saves Zarvo's recent logs and a check of the open case to a zip file you email to support. Zarvo sends nothing itself.</p>
            <button type="button" onClick={() => setSavingLog(true)}>
              Save Log
            </button>
          </Setting>
        )}
        <div className="dialog-buttons">
          <button type="button" onClick={props.onClose}>
            Close
          </button>
        </div>
      </Modal>
      {reclaiming && <ReclaimDiskSpace files={files} openCase={props.openCase} onClose={() => setReclaiming(false)} />}
      {savingLog && <SupportLogDialog caseSummary={props.supportLog.caseSummary} settings={props.supportLog.settings} onClose={() => setSavingLog(false)} />}
    </>
  );
}
