// The first screen of a case: the actions bar, the case's details and merge
// record, the saved cases, the import target and the panels over the case.
import type { ReactNode } from "react";
import type { CaseFile } from "../../model/types";
import type { Theme } from "../../storage/settings";
import { EvidenceSummaryPanel, HeroPanel, ParseJobSummary, ParserWarnings, SharedConnections, ToolCards, hasCaseDetails } from "./DashboardPanels";
import { caseProfiles } from "./dashboardFigures";
import { SaveCaseButton, type SaveButton } from "./CaseSaveFlow";
import { ThemeSwitch } from "./ThemeSwitch";

interface DashboardViewProps {
  caseFile: CaseFile;
  onSourceSize: (bytes: number, paths: string[]) => void;
  onClearWarnings: () => void;
  badges: ReactNode;
  theme: Theme;
  onTheme: (theme: Theme) => void;
  onEditCaseDetails: () => void;
  /** Absent while the case has no profiles. */
  onExport?: () => void;
  onOpenFile: () => void;
  onOpenFolder: () => void;
  /** Opens a new case map. */
  onOpenMap: () => void;
  /** Opens the cellular map over the case's carrier records. */
  onOpenCellular?: () => void;
  onOpenTowerDump?: () => void;
  dropActive: boolean;
  saveButton: SaveButton;
  onClearFiles: () => void;
  /** The merge record of a merged case, shown above the saved cases. */
  mergeDetails?: ReactNode;
  /** The saved cases panel. */
  caseList: ReactNode;
  /** The Apple download and Instagram lookup cards, last among the tools. */
  providerCards?: ReactNode;
  /** The cell-site database's card, loaded with its screens. */
  cellSiteCard?: ReactNode;
}

export function DashboardView({
  caseFile,
  onSourceSize,
  onClearWarnings,
  badges,
  theme,
  onTheme,
  onEditCaseDetails,
  onExport,
  onOpenFile,
  onOpenFolder,
  onOpenMap,
  onOpenCellular,
  onOpenTowerDump,
  dropActive,
  saveButton,
  onClearFiles,
  mergeDetails,
  caseList,
  providerCards,
  cellSiteCard,
}: DashboardViewProps) {
  const hasProfiles = caseProfiles(caseFile).length > 0;
  return (
    <section className="dashboard" aria-label="Dashboard">
      <div className="dashboard-actions">
        <div className="dashboard-badges">{badges}</div>
        <ThemeSwitch theme={theme} onChange={onTheme} />
        <SaveCaseButton button={saveButton} />
        <button type="button" disabled={!onExport} onClick={onExport}>
          Export
        </button>
        <button type="button" className="danger" onClick={onClearFiles}>
          Clear Files
        </button>
      </div>
      {hasCaseDetails(caseFile.caseDetails) && <HeroPanel details={caseFile.caseDetails} mergeDetails={mergeDetails} onEdit={onEditCaseDetails} />}
      {caseList}
      <div
        className={dropActive ? "import-target active" : "import-target"}
        role="button"
        tabIndex={0}
        aria-label="Import"
        onClick={(e) => {
          if (e.target === e.currentTarget || !(e.target as HTMLElement).closest("button")) onOpenFolder();
        }}
        onKeyDown={(e) => {
          if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
          e.preventDefault();
          onOpenFolder();
        }}
      >
        <div className="kicker">Import</div>
        <h2>Drag files or folders here</h2>
        <p>Drop return files or an evidence folder here to parse them automatically.</p>
        <div className="import-buttons">
          <button type="button" className="primary" onClick={onOpenFolder}>
            Open Folder
          </button>
          <button type="button" onClick={onOpenFile}>
            Open File
          </button>
        </div>
      </div>
      <ToolCards onOpenMap={onOpenMap} onOpenCellular={onOpenCellular} onOpenTowerDump={onOpenTowerDump} providerCards={providerCards} cellSiteCard={cellSiteCard} />
      <div className="dashboard-panels">
        {hasProfiles && (
          <>
            <ParseJobSummary caseFile={caseFile} onSourceSize={onSourceSize} />
            <EvidenceSummaryPanel caseFile={caseFile} />
          </>
        )}
        {caseFile.warnings.length > 0 && <ParserWarnings warnings={caseFile.warnings} onClear={onClearWarnings} />}
        <SharedConnections caseFile={caseFile} />
      </div>
    </section>
  );
}
