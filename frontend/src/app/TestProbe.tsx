// Loaded only when the page's address asks for it ("?test-probe"), by the
// browser tests that drive the built page: it hands them the page's own
// command, event and dialog calls, the page's own questions, and a way to
// make the screen fail to draw, a map window on given points, fixture cases
// shown in the workspace, the export selections, the export window on its
// own with its choices recorded or with its exhibits and profile reports written for real, a
// stored e-mail shown in its frame, and rows that bookmark themselves as a
// reader's rows do.
import { useEffect, useState } from "react";
import { bookmarkItem } from "../bookmarks/categories";
import { useBookmarkTarget } from "../bookmarks/pointerTarget";
import { sendBookmarkShortcuts } from "../bookmarks/shortcuts";
import { ExportDialog } from "../exports/ExportDialog";
import { EmailFrame } from "../email/EmailFrame";
import { sanitize } from "../email/sanitize";
import { exportBookmarks, exportSelected, type BookmarkLists } from "../exports/exhibit/exhibitBuilder";
import { exportProfiles } from "../exports/report/profileReport";
import type { BookmarkInventoryEntry } from "../exports/exportChoices";
import { ExportSelectionRegistry } from "../exports/selectionRegistry";
import type { CaseMapWindowProps } from "../maps/CaseMapWindow";
import type { MapFixtureSpec } from "../maps/MapFixture";
import { buildCaseFile } from "../model/case/buildCase";
import { zoneChoice } from "../model/zones";
import type { CaseFile, RawData } from "../model/types";
import * as shell from "../shell";
import { confirm } from "../ui/confirm";
import { ExportStatus, useExportReporter } from "../ui/dialogs/ExportStatus";
import { lazyScreen } from "./lazyScreen";
import { closeCaseState, openCaseState } from "../storage/caseState";
import { caseStore, type CaseEntries } from "../storage/caseStore";
import { showCase, shownCase } from "./workspace/caseShown";

declare global {
  interface Window {
    zarvoTestProbe?: typeof shell & {
      confirm: typeof confirm;
      breakDrawing: () => void;
      /** Opens the map window on the given points; null closes it. */
      openMap: (spec: MapFixtureSpec | null) => void;
      /** Builds the case of a parse result and shows it, on one of its profiles when a key is given. */
      showParseResult: (result: RawData, profileKey?: string) => void;
      /** The case the workspace holds now. */
      shownCase: () => CaseFile;
      exportSelections: typeof ExportSelectionRegistry;
      /** The export window over the case of a parse result, every routine given; what they receive lands in zarvoTestExports. */
      openExportDialog: (result: RawData, inventory: BookmarkInventoryEntry[]) => void;
      /** Rows standing in for a reader's, each bookmarking itself under TEST_BOOKMARKS_KEY; null takes them away. */
      showBookmarkRows: (ids: string[] | null) => void;
      /** The front end's own send of the shortcut list, resolved once the program answered. */
      sendBookmarkShortcuts: () => Promise<void>;
      /** Opens the case map window, a new map too (until the dashboard's map tool does); null closes it. */
      openCaseMap: (spec: Omit<CaseMapWindowProps, "onClose"> | null) => void;
      /** The case-scoped entries a saved case carries, and opening or closing a case with them. */
      caseEntries: () => CaseEntries;
      openCase: (entries: CaseEntries) => void;
      closeCase: () => void;
      /** The export window whose exhibit and profile report destinations write their files through the real commands. */
      openExhibitExport: (result: RawData, inventory: BookmarkInventoryEntry[], bookmarks: BookmarkLists, zone?: string) => void;
      /** A stored e-mail's HTML, sanitised and shown in its frame; null takes it away. */
      showEmail: (email: { html: string; subject: string; allowRemote: boolean } | null) => void;
      /** What the GL maps on the page drew in the given style layers. */
      renderedFeatures: (layers: string[]) => Promise<ReturnType<typeof import("../maps/streets/zarvoStreetsGL").renderedFeatures>>;
      /** The zoom and tilt of each GL map on the page. */
      glMapViews: () => Promise<ReturnType<typeof import("../maps/streets/zarvoStreetsGL").liveMapViews>>;
    };
    zarvoTestExports?: Array<{ routine: string; args: unknown[] }>;
  }
}

function caseOf(result: RawData): CaseFile {
  const built = buildCaseFile(result);
  if (!built) throw new Error("The parse result holds no case.");
  return built;
}

function RecordingExportDialog({ spec, onClose }: { spec: { caseFile: CaseFile; inventory: BookmarkInventoryEntry[] }; onClose: () => void }) {
  const record =
    (routine: string) =>
    (...args: unknown[]) => {
      (window.zarvoTestExports ??= []).push({ routine, args });
      onClose();
    };
  return (
    <ExportDialog
      caseFile={spec.caseFile}
      defaultTheme="dark"
      bookmarkInventory={spec.inventory}
      onClose={onClose}
      onExportSelected={record("selected")}
      onExportBookmarks={record("bookmarks")}
      onExportProfiles={record("profiles")}
      onExportIps={record("ips")}
      onExportMediaHashes={record("media-hashes")}
    />
  );
}

const TEST_BOOKMARKS_KEY = "zarvodesk.communication-bookmarks.v1:test-probe";

function BookmarkRow({ id }: { id: string }) {
  const target = useBookmarkTarget((categoryId) => bookmarkItem(TEST_BOOKMARKS_KEY, id, categoryId));
  return (
    <div role="row" aria-label={`Test row ${id}`} className="probe-row" {...target}>
      {`Test row ${id}`}
    </div>
  );
}

interface ExhibitSpec {
  caseFile: CaseFile;
  inventory: BookmarkInventoryEntry[];
  bookmarks: BookmarkLists;
  zone?: string;
  /** Each opening draws a fresh window. */
  opening: number;
}

function ExhibitExportDialog({ spec, onClose }: { spec: ExhibitSpec; onClose: () => void }) {
  const status = useExportReporter();
  const [open, setOpen] = useState(true);
  const zone = zoneChoice(spec.zone);
  return (
    <>
      {open && (
        <ExportDialog
          caseFile={spec.caseFile}
          defaultTheme="dark"
          bookmarkInventory={spec.inventory}
          onClose={onClose}
          onExportSelected={(selections, format, heading, theme, hideRecipients) => {
            setOpen(false);
            void exportSelected(spec.caseFile, selections, { format, heading, theme, zone, hideRecipients }, status.reporter);
          }}
          onExportBookmarks={(choices, mode, format, heading, theme, splitByType, hideRecipients) => {
            setOpen(false);
            void exportBookmarks(spec.caseFile, choices, mode, splitByType, spec.bookmarks, spec.inventory, { format, heading, theme, zone, hideRecipients }, status.reporter);
          }}
          onExportProfiles={(chosen, format, theme) => {
            setOpen(false);
            void exportProfiles({ ...chosen, caseDetails: { ...chosen.caseDetails, timeZone: zone.value } }, format, theme, status.reporter);
          }}
        />
      )}
      <ExportStatus model={status} />
    </>
  );
}

function EmailFixture({ email }: { email: { html: string; subject: string; allowRemote: boolean } }) {
  const { html, blockedImages } = sanitize(email.html, email.allowRemote);
  return (
    <section aria-label="Email" data-blocked-images={blockedImages} style={{ position: "fixed", inset: 40, zIndex: 50, display: "flex" }}>
      <EmailFrame html={html} subject={email.subject} allowRemote={email.allowRemote} />
    </section>
  );
}

const MapFixture = lazyScreen(() => import("../maps/MapFixture"));
const CaseMapWindow = lazyScreen(() => import("../maps/CaseMapWindow"));

function Broken(): never {
  throw new Error("drawing failed on purpose");
}

export default function TestProbe() {
  const [broken, setBroken] = useState(false);
  const [map, setMap] = useState<MapFixtureSpec | null>(null);
  const [exportSpec, setExportSpec] = useState<{ caseFile: CaseFile; inventory: BookmarkInventoryEntry[] } | null>(null);
  const [rows, setRows] = useState<string[] | null>(null);
  const [caseMap, setCaseMap] = useState<Omit<CaseMapWindowProps, "onClose"> | null>(null);
  const [exhibitSpec, setExhibitSpec] = useState<ExhibitSpec | null>(null);
  const [email, setEmail] = useState<{ html: string; subject: string; allowRemote: boolean } | null>(null);
  useEffect(() => {
    window.zarvoTestProbe = {
      ...shell,
      confirm,
      breakDrawing: () => setBroken(true),
      openMap: setMap,
      showParseResult: (result, profileKey) => showCase(caseOf(result), profileKey),
      shownCase,
      exportSelections: ExportSelectionRegistry,
      openExportDialog: (result, inventory) => setExportSpec({ caseFile: caseOf(result), inventory }),
      showBookmarkRows: setRows,
      sendBookmarkShortcuts: () => sendBookmarkShortcuts(),
      openCaseMap: setCaseMap,
      caseEntries: () => caseStore.collectForSave(),
      openCase: openCaseState,
      closeCase: closeCaseState,
      openExhibitExport: (result, inventory, bookmarks, zone) =>
        setExhibitSpec((held) => ({ caseFile: caseOf(result), inventory, bookmarks, zone, opening: (held?.opening ?? 0) + 1 })),
      showEmail: setEmail,
      renderedFeatures: async (layers) => (await import("../maps/streets/zarvoStreetsGL")).renderedFeatures(layers),
      glMapViews: async () => (await import("../maps/streets/zarvoStreetsGL")).liveMapViews(),
    };
  }, []);
  if (broken) return <Broken />;
  if (caseMap) return <CaseMapWindow key={caseMap.mapId ?? "new"} {...caseMap} onClose={() => setCaseMap(null)} />;
  if (exportSpec) return <RecordingExportDialog spec={exportSpec} onClose={() => setExportSpec(null)} />;
  if (rows)
    return (
      <div role="grid" aria-label="Test rows" className="probe-rows">
        {rows.map((id) => (
          <BookmarkRow key={id} id={id} />
        ))}
      </div>
    );
  if (exhibitSpec) return <ExhibitExportDialog key={exhibitSpec.opening} spec={exhibitSpec} onClose={() => setExhibitSpec(null)} />;
  if (email) return <EmailFixture email={email} />;
  return map ? <MapFixture spec={map} onClose={() => setMap(null)} /> : null;
}
