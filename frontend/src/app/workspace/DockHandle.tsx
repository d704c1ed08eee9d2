export function DockHandle({ collapsed, onToggle }: { collapsed: boolean; onToggle: () => void }) {
  return (
    <button
      type="button"
      className="dock-handle"
      aria-expanded={!collapsed}
      aria-label={collapsed ? "Show the left dock" : "Hide the left dock"}
      title={collapsed ? "Show the left dock" : "Hide the left dock, for more room"}
      onClick={onToggle}
    >
      <span aria-hidden="true">{collapsed ? "»" : "«"}</span>
    </button>
  );
}
