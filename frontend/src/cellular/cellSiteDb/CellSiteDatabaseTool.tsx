// The dashboard's card of the cell-site database.
import "./cellSites.css";

export interface CellSiteDatabaseToolProps {
  /** The window is open (shown, or put aside while the user looks elsewhere). */
  open: boolean;
  onOpen: () => void;
}

export default function CellSiteDatabaseTool({ open, onOpen }: CellSiteDatabaseToolProps) {
  return (
    <div className="panel tool-card">
      <h3>Cell Site Database</h3>
      <p>
        Carriers' cell site lists that place cellular records, kept in one database: the lists it holds, adding a list or a whole archive, removing one, moving lists to another
        computer, compacting it.
      </p>
      {open && <p className="dialog-note">The Cell Site Database is open.</p>}
      <button type="button" onClick={onOpen}>
        {open ? "Return to It" : "Open"}
      </button>
    </div>
  );
}
