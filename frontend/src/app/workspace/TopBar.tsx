import type { ReactNode } from "react";
import { setBookmarkedOnly, useBookmarkedOnly } from "../../storage/bookmarkedOnly";
import type { Theme } from "../../storage/settings";
import { SaveCaseButton, type SaveButton } from "./CaseSaveFlow";
import { ThemeSwitch } from "./ThemeSwitch";
import { breadcrumb, viewTitle, type View } from "./views";

export function BetaBadge({ version }: { version: string | null }) {
  return (
    <span className="beta-badge" title={version ? `Beta version ${version}` : "Beta version"}>
      Beta
    </span>
  );
}

interface TopBarProps {
  view: View;
  /** The status badges, the same group the dashboard shows. */
  badges: ReactNode;
  theme: Theme;
  onTheme: (theme: Theme) => void;
  onDashboard: () => void;
  onExport: () => void;
  saveButton: SaveButton;
}

export function TopBar({ view, badges, theme, onTheme, onDashboard, onExport, saveButton }: TopBarProps) {
  const bookmarkedOnly = useBookmarkedOnly();
  return (
    <header className="top-bar">
      <div className="top-bar-names">
        <div className="breadcrumb">{breadcrumb(view)}</div>
        <h1>{viewTitle(view)}</h1>
      </div>
      {bookmarkedOnly && (
        <button type="button" className="filter-chip" title="Only bookmarked evidence is shown. Click to show everything." onClick={() => setBookmarkedOnly(false)}>
          Bookmarked Artifacts <span aria-hidden="true">×</span>
        </button>
      )}
      <div className="top-bar-badges">{badges}</div>
      <ThemeSwitch theme={theme} onChange={onTheme} />
      <div className="top-bar-actions">
        <button type="button" onClick={onDashboard}>
          Return to Dashboard
        </button>
        <SaveCaseButton button={saveButton} />
        <button type="button" onClick={onExport}>
          Export
        </button>
      </div>
    </header>
  );
}
