import { allowMapsThisSession, allowRemoteEmailThisSession, mapsAllowedThisSession, remoteEmailAllowedThisSession } from "./sessionAccess";
import { bookmarkedOnly, setBookmarkedOnly } from "./bookmarkedOnly";
import { caseGeneration, closeCaseState, openCaseState } from "./caseState";
import { caseStore } from "./caseStore";
import { caseProfileNames, nameProfile } from "./profileNames";

beforeEach(() => {
  closeCaseState();
  localStorage.clear();
});

const sessionState = () => ({
  maps: mapsAllowedThisSession(),
  remoteEmail: remoteEmailAllowedThisSession(),
  bookmarkedOnly: bookmarkedOnly(),
});

test.each<[string, () => void]>([
  ["opening a case", () => openCaseState({ "zarvodesk.saved-maps.v1": "[]" })],
  ["closing the case", () => closeCaseState()],
])("%s takes back what was allowed for the session and starts a new generation", (_, change) => {
  allowMapsThisSession(true);
  allowRemoteEmailThisSession(true);
  setBookmarkedOnly(true);
  const before = caseGeneration();
  change();
  expect(sessionState()).toEqual({ maps: false, remoteEmail: false, bookmarkedOnly: false });
  expect(caseGeneration()).toBe(before + 1);
});

test("a case with bad entries is not opened: its state, the session and the generation stay", () => {
  openCaseState({ "zarvodesk.saved-maps.v1": '["kept"]' });
  allowMapsThisSession(true);
  const before = caseGeneration();
  expect(() => openCaseState({ "zarvodesk.saved-maps.v1": "not json" })).toThrow("Invalid case bookmark data.");
  expect(caseStore.get("zarvodesk.saved-maps.v1")).toBe('["kept"]');
  expect(mapsAllowedThisSession()).toBe(true);
  expect(caseGeneration()).toBe(before);
});

test("profile names are kept with the case and the key goes with the last name", () => {
  nameProfile("meta:1", "  The driver  ");
  nameProfile("google:2", "x".repeat(130));
  expect(caseProfileNames()).toEqual({ "meta:1": "The driver", "google:2": "x".repeat(120) });
  nameProfile("meta:1", " ");
  nameProfile("google:2", "");
  expect(caseStore.get("zarvodesk.profile-names.v1")).toBeNull();
  expect(caseStore.collect()).toEqual({});
});

test.each<[string, string]>([
  ["not JSON", "{names"],
  ["not an object", '["meta:1"]'],
  ["blank names", '{"meta:1":"  ","meta:2":7}'],
])("stored profile names that are %s read as none", (_, text) => {
  caseStore.set("zarvodesk.profile-names.v1", text);
  expect(caseProfileNames()).toEqual({});
});
