// The cellular map's people: each profile's records read in turn, their cells
// placed from the cell-site database's lists, and placed again when those lists change.
import { useEffect, useMemo, useRef, useState } from "react";
import { profileKey } from "../../model/caseFile";
import type { Profile } from "../../model/types";
import { errorText } from "../../util/errorText";
import type { CellularPerson } from "../model/cellularBase";
import { loadCellularPerson, uniquePersonKeys } from "../model/cellularRecords";
import {
  contributeReturnCells,
  contributionChanged,
  loadPlacementLists,
  readCellSiteDbSettings,
  watchCellSiteDb,
  withPlaceLookups,
  type ListEntry,
  type LoadedLists,
  type LookupOptions,
} from "../model/cellPlacement";
import { PALETTE } from "../model/mapRecords";
import { pairTollRecords } from "../model/tollPairing";

interface Loading {
  done: number;
  total: number;
}

/** The people of the profiles, read one at a time, with their cells placed; the towers kept apart stay apart. */
export function useCellularPeople(
  profiles: readonly Profile[],
  colors: Readonly<Record<string, string>>,
  towersApart: readonly string[],
  choices: Pick<LookupOptions, "pins" | "farUseRecords"> = {},
) {
  // The people as read, and the lists that place them: placing again after a tower is separated reads nothing.
  const [read, setRead] = useState<{ people: readonly CellularPerson[]; byNetwork: LoadedLists["byNetwork"] }>({ people: [], byNetwork: new Map() });
  const apartKey = towersApart.join("\n");
  const pinsKey = JSON.stringify([...(choices.pins ?? [])]);
  const people = useMemo(
    () => withPlaceLookups(read.people, read.byNetwork, { towersApart: new Set(towersApart), ...choices }),
    [read, apartKey, pinsKey, choices.farUseRecords], // eslint-disable-line react-hooks/exhaustive-deps
  );
  // Person key to the key of the profile it was read from ("<provider>:<id>").
  const [profileOf, setProfileOf] = useState<ReadonlyMap<string, string>>(new Map());
  const [loading, setLoading] = useState<Loading | null>({ done: 0, total: profiles.length });
  const [errors, setErrors] = useState<string[]>([]);
  const [dbError, setDbError] = useState<string>();
  // Bumped when the database's folder or lists change, so the records are placed again.
  const [dbVersion, setDbVersion] = useState(0);
  useEffect(() => watchCellSiteDb(() => setDbVersion((v) => v + 1)), []);
  const [lists, setLists] = useState<ListEntry[]>([]);
  const colorsRef = useRef(colors);

  useEffect(() => {
    let live = true;
    void (async () => {
      const read: CellularPerson[] = [];
      const readFrom: string[] = [];
      const failed: string[] = [];
      for (const [i, profile] of profiles.entries()) {
        if (!live) return;
        setLoading({ done: i, total: profiles.length });
        try {
          read.push(await loadCellularPerson(profile, colorsRef.current[profile.id] ?? PALETTE[i % PALETTE.length]));
          readFrom.push(profileKey(profile));
        } catch (error) {
          failed.push(`${profile.displayName || profile.id}: ${errorText(error)}`);
        }
      }
      const unique = uniquePersonKeys(read);
      const paired = pairTollRecords(unique);
      const db = readCellSiteDbSettings();
      const contribution = await contributeReturnCells(profiles, db);
      let lists = await loadPlacementLists(paired, db.folder);
      // The database took new places from these returns: their cells read from the lists made of them.
      if (contributionChanged(contribution)) lists = await loadPlacementLists(paired, db.folder);
      if (!live) return;
      setRead({ people: paired, byNetwork: lists.byNetwork });
      setProfileOf(new Map(unique.map((p, i) => [p.key, readFrom[i]])));
      setDbError(lists.error);
      setLists(lists.lists);
      setErrors(failed);
      setLoading(null);
    })();
    return () => {
      live = false;
    };
  }, [profiles, dbVersion]);

  return { people, profileOf, loading, errors, dbError, lists, byNetwork: read.byNetwork };
}
