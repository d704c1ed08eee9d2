// The state of Top Towers on Map for the cellular window: what it ranks (none
// while closed), the rows ticked (the first five whenever it opens on new
// targets or a new period), their open summaries, their badges' positions for
// the callouts and the fit, and the 3D scene of the ticked rows.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { CellularPerson } from "../model/cellularBase";
import type { Handovers } from "../model/cellularRecords";
import type { SectorOptions } from "../map/sectorLayers";
import { scopeTargets, type TowerScope } from "./TowerFrequencyDialog";
import { topCalloutKey } from "./TopTowers";
import { badgeAt, FIRST_TICKED, rankedLines, rankTowers, topTowersScene, towerUse, type RankedTower } from "./towerUse";

const toggled = (set: ReadonlySet<string>, key: string): Set<string> => (set.has(key) ? new Set([...set].filter((k) => k !== key)) : new Set([...set, key]));

export function useTopTowers(options: {
  people: readonly CellularPerson[];
  hidden: ReadonlySet<string>;
  handovers: Handovers;
  names: Readonly<Record<string, string>>;
  formatTime: (iso: string) => string;
  sectors: SectorOptions;
}) {
  const { people, hidden, handovers, names, formatTime, sectors } = options;
  const [scope, setScope] = useState<TowerScope | null>(null);
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const [open, setOpen] = useState<ReadonlySet<string>>(new Set());
  const [threeD, setThreeD] = useState(false);
  const rows = useMemo(() => (scope ? rankTowers(towerUse(scopeTargets(people, scope, hidden), scope.period, handovers, "sector")) : null), [scope, people, hidden, handovers]);
  useEffect(() => {
    setTicked(new Set((rows ?? []).slice(0, FIRST_TICKED).map((r) => r.use.key)));
    setOpen(new Set());
  }, [scope]); // eslint-disable-line react-hooks/exhaustive-deps
  const drawn = useMemo(() => (rows ?? []).filter((r) => ticked.has(r.use.key)), [rows, ticked]);
  const summary = useCallback((row: RankedTower) => rankedLines(row, people, names, formatTime), [people, names, formatTime]);
  const { overrides, armMetres, inset } = sectors;
  const badges = useMemo(
    () => drawn.map((row) => ({ row: row.use.key, key: topCalloutKey(row.use.key), at: badgeAt(row.use, sectors) })),
    [drawn, overrides, armMetres, inset], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const scene = useMemo(() => topTowersScene(rows, ticked, sectors, summary), [rows, ticked, summary, overrides, armMetres, inset]); // eslint-disable-line react-hooks/exhaustive-deps
  // The open summaries' anchors, at their badges.
  const anchors = useMemo(() => badges.filter((b) => open.has(b.row)).map((b) => ({ key: b.key, latitude: b.at[0], longitude: b.at[1] })), [badges, open]);
  return {
    scope,
    setScope,
    rows,
    ticked,
    setTicked,
    drawn,
    open,
    toggleOpen: (rowKey: string) => setOpen((current) => toggled(current, rowKey)),
    summary,
    positions: useMemo(() => badges.map((b) => b.at), [badges]),
    anchors,
    scene,
    threeD,
    setThreeD,
  };
}
