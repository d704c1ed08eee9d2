import type { Theme } from "../../storage/settings";

export function ThemeSwitch({ theme, onChange }: { theme: Theme; onChange: (theme: Theme) => void }) {
  const light = theme === "light";
  return (
    <div role="group" aria-label="Theme mode" className="theme-switch">
      <button type="button" aria-pressed={light} aria-label={light ? "Switch to dark mode" : "Switch to light mode"} onClick={() => onChange(light ? "dark" : "light")}>
        <span className={light ? "" : "selected"}>Dark</span>
        <span className={light ? "selected" : ""}>Light</span>
      </button>
    </div>
  );
}
