import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { createCaseMap } from "../../maps/savedMaps";
import { profileKey, startCaseTemplate } from "../../model/caseFile";
import type { CaseFile, Profile } from "../../model/types";
import { installMockShell } from "../../shell/mock";
import { profileOf } from "../../test-fixtures/profile";
import { flush } from "../../test/flush";
import { setBookmarkedOnly } from "../../storage/bookmarkedOnly";
import { ConfirmHost } from "../../ui/dialogs/ConfirmHost";
import { caseStore } from "../../storage/caseStore";
import { DASHBOARD, type View } from "../workspace/views";
import { CaseSidebar } from "./CaseSidebar";

const alice = profileOf({ provider: "meta", id: "1", displayName: "alice", profileIdLabel: "Instagram ID", raw: { meta_account_facts: { username: "alice" } } });
const bob = profileOf({ provider: "meta", id: "2", displayName: "bob", profileIdLabel: "Instagram ID", raw: { meta_account_facts: { username: "bob" } } });
const carol = profileOf({ provider: "google", id: "3", displayName: "carol", profileIdLabel: "GAIA ID" });

function caseOf(profiles: Profile[]): CaseFile {
  const template = startCaseTemplate();
  return { ...template, providers: template.providers.map((g) => ({ ...g, profiles: profiles.filter((p) => p.provider === g.key) })) };
}

const calls = { view: [] as View[], zone: [] as string[], maps: [] as string[], towerDumps: [] as string[] };

function Harness({ start, next }: { start: CaseFile; next?: CaseFile }) {
  const [caseFile, setCaseFile] = useState(start);
  const [view, setView] = useState<View>(DASHBOARD);
  const [parsed, setParsed] = useState({ keys: new Set<string>() as ReadonlySet<string>, parse: 0 });
  const [dates, setDates] = useState({ start: "", end: "" });
  return (
    <>
      <ConfirmHost />
      {next && (
        <button
          type="button"
          onClick={() => {
            setCaseFile(next);
            setParsed({ keys: new Set(next.providers.flatMap((g) => g.profiles.map(profileKey)).filter((k) => k !== profileKey(alice))), parse: 1 });
          }}
        >
          parse
        </button>
      )}
      <CaseSidebar
        caseFile={caseFile}
        view={view}
        onView={(v) => {
          calls.view.push(v);
          setView(v);
        }}
        onEditDetails={() => {}}
        onZone={(zone) => calls.zone.push(zone)}
        onRemoveProfile={() => {}}
        onReparseProfile={() => {}}
        reparsing={new Set()}
        newlyParsed={parsed}
        onSettings={() => {}}
        onHelp={() => {}}
        onAbout={() => {}}
        onOpenCaseMap={(id) => calls.maps.push(id)}
        onMapDeleted={() => {}}
        start={dates.start}
        end={dates.end}
        onDates={(start, end) => setDates({ start, end })}
        onSection={() => {}}
        visibleSection=""
        onContentSearch={() => {}}
        onDeleteSearchResults={() => {}}
        onDeleteReviewList={() => {}}
        onOpenTowerDump={(id) => calls.towerDumps.push(id)}
      />
    </>
  );
}

beforeEach(() => {
  localStorage.clear();
  caseStore.clear();
  installMockShell();
  calls.view = [];
  calls.zone = [];
  calls.maps = [];
  calls.towerDumps = [];
  act(() => setBookmarkedOnly(false));
});

const labels = () => [...document.querySelectorAll(".profile-label")].map((e) => e.textContent);

test("groups by provider name, and the time zone choice is handed on", () => {
  render(<Harness start={caseOf([bob, carol, alice])} />);
  expect(screen.getAllByRole("region").map((r) => r.getAttribute("aria-label"))).toEqual(["GOOGLE", "META"]);
  expect(labels()).toEqual(["carol", "alice", "bob"]);
  fireEvent.change(screen.getByLabelText("Date filter timezone"), { target: { value: "America/Chicago" } });
  expect(calls.zone).toEqual(["America/Chicago"]);
});

test("new profiles the search leaves out are listed, and Clear Filter shows them", async () => {
  render(<Harness start={caseOf([alice])} next={caseOf([alice, bob, carol])} />);
  fireEvent.change(screen.getByRole("searchbox", { name: "Search" }), { target: { value: "ali" } });
  fireEvent.click(screen.getByRole("button", { name: "parse" }));
  await act(flush);
  const dialog = screen.getByRole("dialog", { name: "New Profiles Hidden by Filter" });
  expect(dialog.textContent).toContain("2 newly parsed profiles are hidden by the current filter.");
  expect(dialog.textContent).toContain("Current filter: search “ali”");
  fireEvent.click(within(dialog).getByRole("button", { name: "Clear Filter" }));
  expect(labels()).toEqual(["carol", "alice", "bob"]);
  expect((screen.getByRole("searchbox", { name: "Search" }) as HTMLInputElement).value).toBe("");
});

test("Bookmarked Artifacts counts the case's bookmarks and moves off a profile that has none", async () => {
  render(<Harness start={caseOf([alice, bob, carol])} />);
  const button = () => screen.getByRole("button", { name: /Bookmarked Artifacts/ }) as HTMLButtonElement;
  expect(button().disabled).toBe(true);
  expect(button().title).toBe("Nothing in this case is bookmarked yet.");
  act(() => caseStore.set("zarvodesk.communication-bookmarks.v1:meta:2", JSON.stringify({ bookmarks: { m1: ["important"], m2: ["important"] } })));
  expect(button().textContent).toBe("Bookmarked Artifacts 2");
  fireEvent.click(screen.getByText("alice"));
  fireEvent.click(button());
  expect(calls.view.at(-1)).toMatchObject({ type: "profile", profile: { id: "2" } });
  expect(labels()).toEqual(["bob"]);
});

test("a saved case map opens from its card and is deleted after the question", async () => {
  const map = createCaseMap("Scene", [40, -74], 12, "map");
  render(<Harness start={caseOf([alice])} />);
  const maps = screen.getByRole("region", { name: "Saved Maps" });
  fireEvent.click(within(maps).getByText("Scene"));
  expect(calls.maps).toEqual([map.id]);
  fireEvent.contextMenu(within(maps).getByText("Scene"));
  fireEvent.click(screen.getByRole("menuitem", { name: "Delete Map" }));
  const question = await screen.findByRole("alertdialog", { name: "Delete Map?" });
  expect(question.textContent).toContain('Delete the map "Scene" and the shapes drawn on it? Places stay on the case\'s other maps. This cannot be undone.');
  await act(async () => fireEvent.click(within(question).getByRole("button", { name: "Delete Map" })));
  expect(screen.queryByRole("region", { name: "Saved Maps" })).toBeNull();
});

test("tower dumps: a card per operation before the TD/AS group, brought up to date, and deleted after the question", async () => {
  const shell = installMockShell();
  // The kept card is older than what the store holds now.
  shell.handle("tower_dump", ({ args }) => ({
    files: [{ carrier: "att" }, { carrier: "tmobile" }],
    sections: [
      { carrier: "att", from_utc: "2024-03-01T14:00:00Z", to_utc: "2024-03-01T15:00:00Z" },
      { carrier: "tmobile", from_utc: "2024-03-01T13:30:00Z", to_utc: "2024-03-01T14:30:00Z" },
    ],
    locations: [
      { latitude: 33.7, longitude: -84.3 },
      { latitude: 33.8, longitude: -84.4 },
    ],
    totals: { records: (args as { store: string }).store === "/d/a.sqlite" ? 8 : 0 },
  }));
  const key = "zarvodesk.tower-dump.v1";
  caseStore.set(key, JSON.stringify({ store: "/d/a.sqlite" }));
  caseStore.set(`${key}:card`, JSON.stringify({ carriers: ["att"], from: "2024-03-01T14:00:00Z", to: "", files: 1, records: 5, locations: 1 }));
  caseStore.set(`${key}:op:b`, JSON.stringify({ store: "/d/b.sqlite" }));
  caseStore.set(`${key}:op:b:places`, "{}");
  caseStore.set(`${key}:operations`, JSON.stringify(["first", "b"]));
  const att = profileOf({ provider: "att", id: "15550100001", displayName: "15550100001", profileIdLabel: "Number" });
  const saved = profileOf({ provider: "tdas", id: "d1", displayName: "d1", profileIdLabel: "Device" });
  const start = caseOf([alice]);
  const group = (key: string, displayName: string, profile: Profile) => ({ key, displayName, icon: "", profiles: [profile] });
  render(
    <Harness
      start={{
        ...start,
        providers: [...start.providers, group("tdas", "TD / AS RESULTS", saved), group("att", "AT&T", att)],
        caseDetails: { ...start.caseDetails, timeZone: "America/New_York" },
      }}
    />,
  );
  const section = () => screen.queryByRole("region", { name: "Tower Dump & Area Search" });
  const order = screen.getAllByRole("region").map((r) => r.getAttribute("aria-label"));
  expect(order.indexOf("Tower Dump & Area Search")).toBe(order.indexOf("TD / AS RESULTS") - 1);
  expect(order.indexOf("AT&T")).toBeLessThan(order.indexOf("Tower Dump & Area Search"));
  const cards = () => [...section()!.querySelectorAll(".tower-dump-card")].map((c) => [...c.children].map((e) => e.textContent));
  // The kept card at once; the operation still being read has none and is not asked about.
  expect(cards()).toEqual([
    ["AT&T", "From 03/01/2024 9:00 AM EST", "To -", "1 file · 5 records · 1 location"],
    ["Tower dump", "From -", "To -", "Reading… · 0 locations"],
  ]);
  await act(flush);
  expect(shell.callsOf("tower_dump")).toEqual([{ action: "describe", args: { store: "/d/a.sqlite" } }]);
  expect(cards()[0]).toEqual(["AT&T, T-Mobile", "From 03/01/2024 8:30 AM EST", "To 03/01/2024 10:00 AM EST", "2 files · 8 records · 2 locations"]);
  expect(section()!.querySelector("h3")!.textContent).toBe("Tower Dump &Area Search 2");

  fireEvent.click(screen.getByText("AT&T, T-Mobile"));
  expect(calls.towerDumps).toEqual(["first"]);
  fireEvent.contextMenu(screen.getByText("AT&T, T-Mobile"));
  fireEvent.click(screen.getByRole("menuitem", { name: "Delete Tower Dump…" }));
  const question = await screen.findByRole("alertdialog", { name: "Delete Tower Dump?" });
  expect(question.textContent).toContain(
    "Delete this tower dump (AT&T, T-Mobile, from 03/01/2024 8:30 AM EST to 03/01/2024 10:00 AM EST) from the case? Its locations, candidates and placemarkers go with it. Profiles already saved in Cellular Analysis from it stay, and the carriers' files are not touched.",
  );
  await act(async () => fireEvent.click(within(question).getByRole("button", { name: "Delete Tower Dump" })));
  expect(caseStore.get(key)).toBeNull();
  expect(caseStore.get(`${key}:card`)).toBeNull();
  expect(cards().map((c) => c[0])).toEqual(["Tower dump"]);

  fireEvent.contextMenu(screen.getByText("Tower dump"));
  fireEvent.click(screen.getByRole("menuitem", { name: "Delete Tower Dump…" }));
  const last = await screen.findByRole("alertdialog", { name: "Delete Tower Dump?" });
  expect(last.textContent).toContain("Delete this tower dump (tower dump, from - to -) from the case?");
  await act(async () => fireEvent.click(within(last).getByRole("button", { name: "Delete Tower Dump" })));
  expect(section()).toBeNull();
  expect(Object.keys(caseStore.collect()).filter((k) => k.includes("tower-dump"))).toEqual([]);
});
