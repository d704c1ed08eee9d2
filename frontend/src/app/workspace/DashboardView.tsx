// The dashboard view as far as this version goes: the actions bar and the
// import target with their entry points. Work that is not built yet is shown
// disabled with a note, never with a made-up result.
import type { ReactNode } from "react";
import type { Theme } from "../storage/settings";
import { SaveCaseButton, type SaveButton } from "./CaseSaveFlow";
import { ThemeSwitch } from "./ThemeSwitch";

interface DashboardViewProps {
  badges: ReactNode;
  theme: Theme;
  onTheme: (theme: Theme) => void;
  onEditCaseDetails: () => void;
  /** Absent while the case has no profiles. */
  onExport?: () => void;
  onOpenFile: () => void;
  onOpenFolder: () => void;
  dropActive: boolean;
  saveButton: SaveButton;
  onClearFiles: () => void;
  /** The merge record of a merged case, shown above the saved cases. */
  mergeDetails?: ReactNode;
  /** The saved cases panel. */
  caseList: ReactNode;
}

export function DashboardView({
  badges,
  theme,
  onTheme,
  onEditCaseDetails,
  onExport,
  onOpenFile,
  onOpenFolder,
  dropActive,
  saveButton,
  onClearFiles,
  mergeDetails,
  caseList,
}: DashboardViewProps) {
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
        <button type="button" onClick={onEditCaseDetails}>
          Edit Case Details
        </button>
      </div>
      {mergeDetails}
      {caseList}
      <div className={dropActive ? "import-target active" : "import-target"}>
        <div className="kicker">Import</div>
        <h2>Drag files or folders here</h2>
        <div className="import-buttons">
          <button type="button" className="primary" onClick={onOpenFolder}>
            Open Folder
          </button>
          <button type="button" onClick={onOpenFile}>
            Open File
          </button>
        </div>
      </div>
    </section>
  );
}
