// The data-set buttons over a list of locations: each set with its count,
// pressed while it is listed. Sets left out are left out machine-wide, in
// every open list; the return's own location records only in this list.
import { useCallback, useEffect, useMemo, useState } from "react";
import { DATA_SETS, DATA_SETS_CHANGED, readHiddenDataSets, writeDataSetHidden } from "./locationRecords";

/** The sets left out of this list, and the call that lists one or leaves it out. */
export function useHiddenDataSets() {
  const [hiddenSets, setHiddenSets] = useState(readHiddenDataSets);
  const [recordsHidden, setRecordsHidden] = useState(false);
  useEffect(() => {
    const update = () => setHiddenSets(readHiddenDataSets());
    window.addEventListener(DATA_SETS_CHANGED, update);
    return () => window.removeEventListener(DATA_SETS_CHANGED, update);
  }, []);
  const hidden = useMemo(() => new Set([...hiddenSets, ...(recordsHidden ? ["records"] : [])]), [hiddenSets, recordsHidden]);
  const setHidden = useCallback((key: string, leaveOut: boolean) => (key === "records" ? setRecordsHidden(leaveOut) : writeDataSetHidden(key, leaveOut)), []);
  return { hidden, setHidden };
}

/** Shown when the list holds two sets or more, or a set it holds is left out. */
export function DataSetToggles({
  counts,
  hidden,
  setHidden,
}: {
  counts: ReadonlyMap<string, number>;
  hidden: ReadonlySet<string>;
  setHidden: (key: string, leaveOut: boolean) => void;
}) {
  const withRows = DATA_SETS.filter(([k]) => (counts.get(k) ?? 0) > 0);
  if (withRows.length < 2 && ![...hidden].some((k) => counts.has(k))) return null;
  return (
    <div className="location-data-sets" role="group" aria-label="Data sets">
      <span>Data sets</span>
      {withRows.map(([k, label]) => {
        const off = hidden.has(k);
        return (
          <button
            key={k}
            type="button"
            aria-pressed={!off}
            title={off ? `${label} is not listed. Click to list it.` : `${label} is listed. Click to leave it out.`}
            onClick={() => setHidden(k, !off)}
          >
            {`${label} (${counts.get(k)})`}
          </button>
        );
      })}
    </div>
  );
}
