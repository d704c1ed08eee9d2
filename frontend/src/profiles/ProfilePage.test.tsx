import { render, screen, fireEvent } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { installMockShell, type MockShell } from "../shell/mock";
import { profileOf } from "../test-fixtures/profile";
import { profileSlug, sectionAnchor } from "./anchors";
import { guideReports, guideToOpen, reportRank, searchReports } from "./DataGuideDialog";
import { heroBadge, ProfilePage, type ProfilePageProps } from "./ProfilePage";
import { heldViews } from "../model/readerViews";
import { allowMapsThisSession, endSessionAccess } from "../storage/sessionAccess";
import { OPEN_MAP_ACCESS_PROMPT } from "../maps/mapAccess";
import { appViewId } from "../model/rangeCounts";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
  // jsdom lays nothing out and scrolls nothing.
  Element.prototype.scrollTo ??= () => {};
  vi.stubGlobal(
    "IntersectionObserver",
    class {
      observe() {}
      disconnect() {}
    },
  );
});

const focusLines = () =>
  shell
    .callsOf("append_frontend_diagnostic")
    .map((args) => JSON.parse(args.line as string))
    .filter((line) => line.phase === "sectionFocus");

const profile = profileOf({
  provider: "meta",
  id: "17841400000000001",
  providerLabel: "INSTAGRAM ACCOUNT",
  profileIdLabel: "Instagram ID",
  contact: { name: "Alice" },
  raw: { meta_request: { service: "Instagram" } },
});

function page(overrides: Partial<ProfilePageProps> = {}) {
  const props: ProfilePageProps = {
    profile,
    zone: "UTC",
    onZone: () => {},
    range: { from: "", to: "" },
    focus: null,
    viewRequest: null,
    onVisibleSection: () => {},
    anchors: new Map(),
    views: heldViews(),
    ...overrides,
  };
  return <ProfilePage {...props} />;
}

describe("the profile page's sections", () => {
  test("anchors carry the profile's slug", () => {
    expect(profileSlug("meta", "17841400000000001")).toBe("meta-17841400000000001");
    expect(profileSlug("Google", "Ann.Example@Mail.com")).toBe("google-ann-example-mail-com");
    expect(profileSlug("", "--")).toBe("profile");
    render(page());
    expect(document.getElementById(sectionAnchor("meta", "17841400000000001", "meta-request"))).not.toBeNull();
  });

  test("a key the page lacks writes noSection and scrolls nothing; the same nonce again does nothing", () => {
    const { rerender } = render(page({ focus: { sectionKey: "geofence", nonce: 1 } }));
    expect(focusLines().map((line) => [line.step, line.section])).toEqual([["noSection", "geofence"]]);
    rerender(page({ focus: { sectionKey: "geofence", nonce: 1 } }));
    expect(focusLines()).toHaveLength(1);
    rerender(page({ focus: { sectionKey: "meta-request", nonce: 2 } }));
    expect(focusLines().map((line) => line.step)).toEqual(["noSection", "chosen"]);
  });

  test("a change of the profile's guides closes the reader and forgets its places; drawing the page again keeps them", () => {
    const talking = { ...profile, raw: { ...profile.raw, meta_communications: [{ sent: "2024-01-01T00:00:00Z", body: "hi" }] } };
    const anchors = new Map([["main", { scrollTop: 40, index: -1, messageId: "", sentRaw: "", sentMs: Number.NaN, threadId: "", author: "", body: "", offsetTop: 0 }]]);
    const first = render(page({ profile: talking, anchors }));
    fireEvent.click(screen.getByRole("button", { name: "Open Messages" }));
    expect(document.querySelector<HTMLElement>(".reader-view")!.scrollTop).toBe(40);
    first.unmount();
    const { rerender } = render(page({ profile: talking, anchors }));
    expect(anchors.has("main")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Open Messages" }));
    expect(screen.getByRole("button", { name: "Close Messages" })).toBeTruthy();
    rerender(page({ profile: { ...talking, dataGuide: { source: "new", reports: { A: {} } } }, anchors }));
    expect(anchors.size).toBe(0);
    expect(screen.getByRole("button", { name: "Open Messages" })).toBeTruthy();
  });

  test("a phone's address book is the CONTACTS section, narrowed to the range like its count", () => {
    const phone = profileOf({
      provider: "mobile_device",
      id: "356938035643809",
      raw: {
        mobile_address_book: [
          { display_name: "Bob Example", modified: "2024-03-02T15:04:05Z" },
          { display_name: "Old Friend", modified: "2019-01-01T00:00:00Z" },
          { organization: "Harbour Co" },
        ],
      },
    });
    const { rerender } = render(page({ profile: phone }));
    const contacts = () => screen.getByRole("region", { name: "CONTACTS" });
    const names = () => [...contacts().querySelectorAll("tbody tr")].map((row) => row.children[0].textContent);
    expect(names()).toEqual(["Bob Example", "Harbour Co", "Old Friend"]);
    rerender(page({ profile: phone, range: { from: "2024-01-01T00:00:00", to: "" } }));
    expect(names()).toEqual(["Bob Example", "Harbour Co"]);
    expect(contacts().querySelector(".section-count")!.textContent).toBe("2");
  });

  test("First Seen opens its source dialog", () => {
    render(page({ profile: { ...profile, firstSeen: "2019-05-04T10:11:12Z", firstSeenSource: "records.html: Registration Date" } }));
    fireEvent.click(screen.getByRole("button", { name: "May 4, 2019, 10:11:12 AM UTC" }));
    const dialog = screen.getByRole("dialog", { name: "First Seen Source" });
    expect(dialog.textContent).toContain("Derived from: records.html: Registration Date");
  });
});

test.each([
  [
    "an Apple account with deleted markers",
    { provider: "apple", id: "-123", raw: { apple_deleted_account_markers: ["DSID -123"], dsids: ["-123"] } },
    "Deleted or deactivated account",
  ],
  ["an Apple profile of unknown id", { provider: "apple", id: "unknown" }, "Not an account"],
  [
    "a Google account named only as linked",
    { provider: "google", id: "9", raw: { record_counts: { google_account_target_association: 2, google_activity: 0 } } },
    "Linked account",
  ],
  ["a Google account with records of its own", { provider: "google", id: "9", raw: { record_counts: { google_account_target_association: 2, google_activity: 5 } } }, undefined],
])("the hero's badge for %s", (_, overrides, badge) => {
  expect(heroBadge(profileOf(overrides))?.text).toBe(badge);
});

const guide = (reports: Record<string, unknown>, source = "Return guide") => ({ source, reports });

describe("the data guide", () => {
  test.each([
    ["Account Information", 1],
    ["Public Profile Data", 2],
    ["Device Advertising IDs", 3],
    ["IP Addresses", 4],
    ["Location Data", 5],
    ["Username Change History", 6],
    ["Subscriber Notes", 99],
  ])("%s ranks %i", (name, rank) => expect(reportRank(name)).toBe(rank));

  test("reports come in rank order then by name, their fields by numeric position", () => {
    const reports = guideReports(
      guide({
        Zeta: {},
        "ip logs": {},
        "Account Information": { fields: { b: { header: "Ten", position: "10" }, a: { header: "Two", position: "2" } } },
      }),
    );
    expect(reports.map((r) => r.name)).toEqual(["Account Information", "ip logs", "Zeta"]);
    expect(reports[0].fields.map((f) => f.header)).toEqual(["Two", "Ten"]);
  });

  test("a search keeps a matching report whole, else only its matching notes and fields", () => {
    const reports = guideReports(
      guide({
        "Account Information": { description: "Who holds the account", fields: { a: { header: "Email", position: "1" }, b: { header: "Phone", position: "2" } } },
        Logins: { notes: ["Times are UTC", "Phone logins are separate"], fields: { a: { header: "IP", position: "1", description: "Login address" } } },
      }),
    );
    expect(searchReports(reports, "holds")[0].fields).toHaveLength(2);
    const phone = searchReports(reports, "PHONE");
    expect(phone.map((r) => [r.name, r.fields.map((f) => f.header), r.notes])).toEqual([
      ["Account Information", ["Phone"], []],
      ["Logins", [], ["Phone logins are separate"]],
    ]);
    expect(searchReports(reports, "nothing like it")).toEqual([]);
  });

  test("the return's guide opens when it covers the default, else the default", () => {
    const builtIn = guide({ A: {}, B: {} }, "Built in");
    const covering = guide({ A: {}, B: {}, C: {} });
    const partial = guide({ A: {} });
    expect(guideToOpen({ returnDataGuide: covering, defaultDataGuide: builtIn })).toBe(covering);
    expect(guideToOpen({ returnDataGuide: partial, defaultDataGuide: builtIn })).toBe(builtIn);
    expect(guideToOpen({ returnDataGuide: partial })).toBe(partial);
    expect(guideToOpen({ dataGuide: builtIn })).toBe(builtIn);
    expect(guideToOpen({})).toBeUndefined();
  });

  test("matches are marked as elements, never as HTML", () => {
    const hostile = { ...profile, returnDataGuide: guide({ "<img src=x onerror=alert(1)>": { description: "a <b>bold</b> claim" } }) };
    render(page({ profile: hostile }));
    fireEvent.click(screen.getByRole("button", { name: "Data Guide" }));
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "bold" } });
    const dialog = screen.getByRole("dialog", { name: "INSTAGRAM ACCOUNT Data Guide" });
    expect(dialog.querySelector("img")).toBeNull();
    expect(dialog.querySelector("b")).toBeNull();
    expect([...dialog.querySelectorAll("mark")].map((m) => m.textContent)).toEqual(["bold"]);
  });
});

describe("what the page keeps and asks while the case is open", () => {
  const located = { ...profile, locationRecords: [{ label: "Last Location", latitude: 40.7, longitude: -74, dateTime: "2023-03-05T08:00:00Z" }] };

  test("a page with places asks for map access once until the access is reset, never when it is allowed", () => {
    const asked = vi.fn();
    window.addEventListener(OPEN_MAP_ACCESS_PROMPT, asked);
    endSessionAccess();
    render(page({ profile }));
    expect(asked).not.toHaveBeenCalled();
    const first = render(page({ profile: located }));
    expect(asked).toHaveBeenCalledTimes(1);
    first.unmount();
    render(page({ profile: located }));
    expect(asked).toHaveBeenCalledTimes(1);
    endSessionAccess();
    allowMapsThisSession(true);
    render(page({ profile: located }));
    expect(asked).toHaveBeenCalledTimes(1);
    endSessionAccess();
    render(page({ profile: located }));
    expect(asked).toHaveBeenCalledTimes(2);
    window.removeEventListener(OPEN_MAP_ACCESS_PROMPT, asked);
  });

  test("the reader's sub-views and the view it shows are there again when the profile is opened again", () => {
    const apps = [
      { label: "Instagram", count: 30 },
      { label: "Messenger", count: 10 },
    ];
    const talking = { ...profile, displayName: "Alice", raw: { ...profile.raw, meta_message_store: { path: "/cases/A/Messages.sqlite", count: 40, apps } } };
    const views = heldViews();
    const first = render(page({ profile: talking, views, viewRequest: { nonce: 1, viewId: appViewId("Messenger") } }));
    expect(screen.getByText("Alice - Messenger (10 communications)")).toBeTruthy();
    first.unmount();
    expect(views).toEqual({ active: appViewId("Messenger"), list: [{ id: appViewId("Messenger"), label: "Messenger", count: 10, filterKind: "app", filterValue: "Messenger" }] });
    render(page({ profile: talking, views }));
    expect(screen.getByText("Alice - Messenger (10 communications)")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "All" }));
    fireEvent.click(screen.getByRole("button", { name: "Close Messages" }));
    expect(views.active).toBeNull();
    expect(views.list).toHaveLength(1);
  });

  test("an IP log store moved by a save keeps the rows it gave while it is read at its new place", async () => {
    const answers = new Map<string, Promise<string>>();
    let release = () => {};
    answers.set("/cases/A/ip.sqlite", Promise.resolve(JSON.stringify({ ok: true, total: 1, logs: [{ ip: "24.0.0.7", source: "Registration Ip", time: "2023-03-01T08:00:00Z" }] })));
    answers.set(
      "/cases/B/ip.sqlite",
      new Promise((resolve) => (release = () => resolve(JSON.stringify({ ok: true, total: 1, logs: [{ ip: "24.0.0.7", source: "Moved Copy", time: "2023-03-01T08:00:00Z" }] })))),
    );
    shell.handle("read_ip_log_store_page", ({ path }) => answers.get(path as string));
    shell.handle("attribute_ip_addresses", () => JSON.stringify({ ok: true, results: [] }));
    const logged = (path: string) => ({ ...profile, ipAddresses: [{ ip: "24.0.0.7", type: "Registration", count: 1 }], raw: { ...profile.raw, ip_log_store: { path, count: 1 } } });
    const { rerender } = render(page({ profile: logged("/cases/A/ip.sqlite") }));
    const sources = () => [...document.querySelectorAll('[data-section-key="ip-activity"] tbody td')].map((td) => td.textContent);
    await vi.waitFor(() => expect(sources()).toContain("Registration Ip"));
    rerender(page({ profile: logged("/cases/B/ip.sqlite") }));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(sources()).toContain("Registration Ip");
    expect(sources()).not.toContain("Registration");
    release();
    await vi.waitFor(() => expect(sources()).toContain("Moved Copy"));
  });

  test("a range that leaves the reader nothing returns to the page", () => {
    const talking = { ...profile, raw: { ...profile.raw, meta_communications: [{ sent: "2024-01-01T00:00:00Z", body: "hi" }] } };
    const views = heldViews();
    const { rerender } = render(page({ profile: talking, views }));
    fireEvent.click(screen.getByRole("button", { name: "Open Messages" }));
    expect(views.active).toBe("main");
    rerender(page({ profile: talking, views, range: { from: "2025-01-01T00:00:00", to: "" } }));
    expect(document.querySelector(".profile-hero")).not.toBeNull();
    expect(screen.queryByRole("button", { name: "Close Messages" })).toBeNull();
    expect(views.active).toBeNull();
  });

  test("the locations header notes and the TextNow communications card", () => {
    const meta = { ...located, raw: { ...profile.raw, meta_account_facts: { location_services: "Enabled" } } };
    const { unmount } = render(page({ profile: meta }));
    expect(screen.getByText("Location services active in the user's mobile device: Enabled")).toBeTruthy();
    unmount();
    const textNow = profileOf({
      provider: "textnow",
      id: "alice",
      providerLabel: "TEXTNOW ACCOUNT",
      profileIdLabel: "Username",
      raw: {
        textnow_numbers: ["+15550100001"],
        textnow_messages: [
          { time: "2024-06-02T10:00:00Z", body: "a" },
          { time: "2024-07-02T10:00:00Z", body: "b" },
        ],
        textnow_calls: [{ time: "2024-06-03T10:00:00Z", duration: "5" }],
      },
    });
    render(page({ profile: textNow, range: { from: "2024-06-01T00:00:00", to: "2024-06-30T23:59:59" } }));
    const section = screen.getByRole("region", { name: /TEXTNOW COMMUNICATIONS/ });
    expect(section.textContent).toContain("1 messages");
    expect(section.textContent).toContain("1 calls");
    fireEvent.click(screen.getByRole("button", { name: "Open Communications" }));
    expect(screen.getByRole("button", { name: "Close TextNow Communications" })).toBeTruthy();
  });
});
