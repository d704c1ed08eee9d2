import { caseStore } from "../storage/caseStore";
import { drawingsKey, readDrawings, writeDrawings, DEFAULT_STYLE, type Drawing } from "./drawing/drawings";
import { readPlaces, writePlaces, newPlace } from "./places";
import {
  caseMapDrawings,
  caseMapsList,
  CELLULAR_MAP_KEY,
  createCaseMap,
  createProfileMap,
  deleteListEntry,
  openProfileMap,
  OPEN_PROFILE_MAP,
  profileMapDrawings,
  profileMapsList,
  readCaseMaps,
  readProfileMaps,
  saveCaseMapAs,
  takeProfileMapRequest,
  CASE_MAPS_KEY,
} from "./savedMaps";

beforeEach(() => localStorage.clear());

const shape = (id: string): Drawing => ({
  id,
  kind: "line",
  points: [
    [0, 0],
    [1, 1],
  ],
  label: id,
  style: DEFAULT_STYLE,
});

describe("case maps", () => {
  it("saving under another map's name in other capitals keeps its id and takes the open map's drawings", () => {
    writeDrawings("map", [shape("first")]);
    const scene = createCaseMap("Scene", [1, 2], 12, "map");
    expect(readDrawings(caseMapDrawings(scene.id)).map((d) => d.label)).toEqual(["first"]);

    writeDrawings("open", [shape("second"), shape("third")]);
    const saved = saveCaseMapAs("SCENE", [3, 4], 15, "open");
    expect(saved.id).toBe(scene.id);
    expect(readCaseMaps()).toEqual([{ id: scene.id, name: "SCENE", savedAt: saved.savedAt, center: [3, 4], zoom: 15 }]);
    expect(readDrawings(caseMapDrawings(scene.id)).map((d) => d.label)).toEqual(["second", "third"]);

    writeDrawings("empty", []);
    saveCaseMapAs("scene", [3, 4], 15, "empty");
    expect(caseStore.get(drawingsKey(caseMapDrawings(scene.id)))).toBeNull();

    expect(saveCaseMapAs("Canvass", [0, 0], 10, "open").id).not.toBe(scene.id);
  });

  it("skips entries without an id, a valid centre or a numeric zoom", () => {
    caseStore.set(
      CASE_MAPS_KEY,
      JSON.stringify([
        { id: "a", center: [1, 2], zoom: 3 },
        { id: "b", center: [91, 2], zoom: 3 },
        { id: "c", center: [1, 2] },
        { center: [1, 2], zoom: 3 },
      ]),
    );
    expect(readCaseMaps()).toEqual([{ id: "a", name: "Map", savedAt: "", center: [1, 2], zoom: 3 }]);
  });

  it("lists case maps and the cellular map's views oldest first, and deleting a case map takes its drawings", () => {
    caseStore.set(CASE_MAPS_KEY, JSON.stringify([{ id: "m1", name: "Late", savedAt: "2026-03-01T00:00:00Z", center: [0, 0], zoom: 3 }]));
    caseStore.set(CELLULAR_MAP_KEY, JSON.stringify({ views: [{ id: "v1", savedAt: "2026-01-01T00:00:00Z" }, { name: "no id" }] }));
    writeDrawings(caseMapDrawings("m1"), [shape("x")]);
    expect(caseMapsList().map((e) => [e.kind, e.id, e.name])).toEqual([
      ["cellular", "v1", "Cellular map"],
      ["map", "m1", "Late"],
    ]);
    deleteListEntry(caseMapsList()[1]);
    expect(caseStore.get(CASE_MAPS_KEY)).toBeNull();
    expect(caseStore.get(drawingsKey(caseMapDrawings("m1")))).toBeNull();
  });
});

describe("profile maps", () => {
  const profile = "meta:1234";
  it("copies the view's drawings, and deleting one removes its drawing set but not the case's places", () => {
    writePlaces([newPlace(1, 1)]);
    writeDrawings("location map", [shape("route")]);
    const map = createProfileMap(profile, "locations", "Trips", { center: [1, 2], zoom: 9, header: {}, drawingsKind: "location map" }, { a: 1 });
    expect(readProfileMaps(profile)).toEqual([{ ...map, view: { center: [1, 2], zoom: 9 } }]);
    expect(readDrawings(profileMapDrawings(map.id))).toHaveLength(1);
    deleteListEntry(profileMapsList(profile)[0]);
    expect(readProfileMaps(profile)).toEqual([]);
    expect(caseStore.get(drawingsKey(profileMapDrawings(map.id)))).toBeNull();
    expect(readPlaces()).toHaveLength(1);
  });

  it("keeps an open request until that profile's section takes it, once", () => {
    const heard: unknown[] = [];
    const listen = (e: Event) => heard.push((e as CustomEvent).detail);
    window.addEventListener(OPEN_PROFILE_MAP, listen);
    openProfileMap({ profileKey: profile, mapId: "pmap-1", tool: "locations" });
    window.removeEventListener(OPEN_PROFILE_MAP, listen);
    expect(heard).toEqual([{ profileKey: profile, mapId: "pmap-1", tool: "locations" }]);
    expect(takeProfileMapRequest(profile, "onstar-trips")).toBeNull();
    expect(takeProfileMapRequest(profile, "locations")?.mapId).toBe("pmap-1");
    expect(takeProfileMapRequest(profile, "locations")).toBeNull();
  });
});
