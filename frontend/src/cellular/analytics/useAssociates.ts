// The associates of the case on the cellular map: their places, the files
// they came from, and finding the addresses the files give no coordinates for,
// at once for a file the case did not have before.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { askForMapAccess, mapsAllowed, openMapAccessPrompt } from "../../maps/mapAccess";
import type { CaseFile } from "../../model/types";
import { invokeJson } from "../../shell";
import { confirm } from "../../ui/confirm";
import { addressesToFind, ASSOCIATE_PALETTE, associateFiles, associatesOf, fileColors, findAddresses, geocodesOf, placeAssociates, type AssociatePlace } from "./associates";
import type { CellularMapSettings } from "../model/cellularMapSettings";

// Colours are drawn into the houses' pictures: only "#rrggbb" is taken.
const colorsOf = (value: unknown): Record<string, string> =>
  typeof value === "object" && value !== null && !Array.isArray(value)
    ? Object.fromEntries(Object.entries(value).filter((e): e is [string, string] => typeof e[1] === "string" && /^#[0-9a-f]{6}$/i.test(e[1])))
    : {};

const stringList = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : []);

export function useAssociates(
  caseFile: CaseFile | undefined,
  settings: CellularMapSettings,
  latest: () => CellularMapSettings,
  change: (next: Partial<CellularMapSettings>) => void,
) {
  const entries = useMemo(() => associatesOf(caseFile), [caseFile]);
  const files = useMemo(() => associateFiles(entries), [entries]);
  const geocodes = useMemo(() => geocodesOf(settings.geocodes), [settings.geocodes]);
  const places = useMemo(() => placeAssociates(entries, geocodes), [entries, geocodes]);
  const chosenColors = useMemo(() => colorsOf(settings.associateColors), [settings.associateColors]);
  const colors = useMemo(() => fileColors(files, chosenColors), [files, chosenColors]);
  const hiddenFiles = stringList(settings.associateFilesHidden);
  const shown = settings.associatesShown !== false;
  const [status, setStatus] = useState("");
  const [busy, setBusy] = useState(false);
  const running = useRef(false);

  const find = async (retryFailed: boolean, asked: boolean) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await findAddresses(entries, geocodesOf(latest().geocodes), retryFailed, {
        mapsAllowed,
        // Asked for with a button, the prompt opens every time; on its own, once until map access is reset.
        askForMaps: asked ? openMapAccessPrompt : askForMapAccess,
        confirm,
        call: invokeJson,
        wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
        status: setStatus,
        store: (found) => change({ geocodes: { ...geocodesOf(latest().geocodes), ...found } }),
        now: () => new Date(),
      });
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  // A batch-search file the case did not have before: its houses shown and its addresses looked up.
  const seen = stringList(settings.associateFilesSeen);
  const fresh = files.filter((f) => !seen.includes(f.profileKey));
  useEffect(() => {
    if (fresh.length === 0) return;
    change({ associateFilesSeen: [...seen, ...fresh.map((f) => f.profileKey)], associatesShown: true });
    void find(false, false);
  }, [fresh.map((f) => f.profileKey).join("\n")]); // eslint-disable-line react-hooks/exhaustive-deps

  const visible = useMemo(
    () => (shown ? places.filter((p) => !hiddenFiles.includes(p.profileKey)) : []),
    [places, shown, hiddenFiles.join("\n")], // eslint-disable-line react-hooks/exhaustive-deps
  );
  return {
    entries,
    files,
    places,
    visible,
    colors,
    chosenColors,
    shown,
    hiddenFiles,
    geocodes,
    status,
    busy,
    toFind: useMemo(() => addressesToFind(entries, geocodes, false).length, [entries, geocodes]),
    failed: useMemo(() => addressesToFind(entries, geocodes, true).length - addressesToFind(entries, geocodes, false).length, [entries, geocodes]),
    find,
    colorOf: useCallback((place: AssociatePlace) => colors.get(place.profileKey) ?? ASSOCIATE_PALETTE[0], [colors]),
  };
}

export type AssociatesState = ReturnType<typeof useAssociates>;
