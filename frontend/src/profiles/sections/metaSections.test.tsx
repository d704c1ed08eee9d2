import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, test } from "vitest";
import { installMockShell, type MockShell } from "../../shell/mock";
import { profileOf } from "../../test-fixtures/profile";
import { FOUND, lookUpFromMenu, show } from "../../test/instagramLookup";
import { lookedUpProfile, lookupCase } from "../../providers/instagramLookup";
import { googleIdentity, metaIdentity } from "../heroIdentity";
import { photoFile } from "../profilePhoto";
import { ProfilePhoto } from "../ProfilePhoto";
import { metaNames } from "../../model/profile/contact";
import { profileSections } from "../../model/sections";
import { MetaBasicInfo } from "./ContactSection";
import { MetaAccountFacts, StoredLookups } from "./MetaAccountFactsSection";
import { MetaActivitiesSection } from "./MetaActivitiesSection";
import { encryptedRows, mediaLists, noteRows, otherPanels, searchRows } from "./metaActivities";
import { decodeCharacterReferences, endDateText, factLabel, keptEvidence, orderedFactRows, platformFrames, readFacts } from "./metaFacts";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
});

const meta = (raw: Record<string, unknown>, extra: Parameters<typeof profileOf>[0] = {}) =>
  profileOf({ provider: "meta", providerLabel: "META", profileIdLabel: "Instagram ID", id: "1784", raw, ...extra });

describe("Meta account facts", () => {
  test("fact labels: the named keys, Threads prefixes and capitalised words", () => {
    const cases: [string, string][] = [
      ["instagram_profile_url", "Profile"],
      ["registration_ip", "Registration IP"],
      ["referenced_name", "Name Used Elsewhere In Return"],
      ["threads_registration_date", "Threads Registration Date"],
      ["location_services", "Location Services"],
    ];
    for (const [key, label] of cases) expect(factLabel(key)).toBe(label);
  });

  test("a Facebook-only profile's main frame is Facebook and its threads_ facts sit under Threads", () => {
    const profile = meta({ services: ["Facebook"], meta_account_facts: { full_name: "Dave", threads_bio: "hi", website: "https://x.example" } });
    const frames = platformFrames(profile, readFacts(profile.raw.meta_account_facts, false));
    expect(frames.map((frame) => [frame.platform, frame.rows.map((row) => row.key)])).toEqual([
      ["Facebook", ["full_name"]],
      ["Threads", ["threads_bio"]],
    ]);
    // Both services: Instagram leads.
    const both = meta({ services: ["Facebook", "Instagram"], meta_account_facts: { full_name: "Dave" } });
    expect(platformFrames(both, readFacts(both.raw.meta_account_facts, false))[0].platform).toBe("Instagram");
  });

  test("the page reference, linked accounts and empty values leave the facts; a live lookup gains its profile address", () => {
    const input = readFacts(
      {
        vanity_name: "alice",
        bio: "",
        source_locations: ["a.zip!records.html"],
        linked_accounts: ["No responsive records located", { service: "Facebook", identifier: "1000", time: "2023-01-01T00:00:00Z" }],
      },
      true,
    );
    expect(input.facts).toEqual({ vanity_name: "alice", instagram_profile_url: "https://www.instagram.com/alice/" });
    expect(input.pageReference).toEqual(["a.zip!records.html"]);
    expect(input.linked).toEqual([{ service: "Facebook", identifier: "1000", linked: "2023-01-01T00:00:00Z" }]);
  });

  test("account end dates read as the account's state with the end date and reason", () => {
    const time = (value: unknown) => `<${String(value)}>`;
    const cases: [unknown, string][] = [
      [{ account_still_active: "false" }, "Account no longer active"],
      [{ account_still_active: "true", time: "2024-01-01", reason: "user" }, "Account still active; End date: <2024-01-01>; Reason: user"],
      [{}, "Not provided"],
      ["2024-02-02", "Account still active: 2024-02-02"],
    ];
    for (const [value, text] of cases) expect(endDateText(value, time)).toBe(text);
  });

  test("evidence: two identical records show once, a bare one and the activity kinds are left out", () => {
    const record = { artifact_type: "login", time: "2023-01-01T00:00:00Z", source_section: "Logins", raw_fields: { Ip: "1.2.3.4" } };
    const kept = keptEvidence([
      record,
      { ...record },
      { artifact_type: "note_only", raw_fields: { Note: "x" } },
      { artifact_type: "flag", raw_fields: { "Account Status": "on" } },
      { artifact_type: "encrypted_connection", time: "2023-01-01T00:00:00Z", raw_fields: {} },
    ]);
    expect(kept.map((r) => r.artifact_type)).toEqual(["login", "flag"]);
  });

  test("read-receipt and privacy rows go after the vanity name and its end dates, else before the first end date, else last", () => {
    const receipt = { action_type: "read_receipts", value: "true" };
    const keys = (facts: [string, unknown][]) => orderedFactRows(facts, [receipt]).map((row) => row.label);
    expect(
      keys([
        ["full_name", "A"],
        ["vanity_name", "a"],
        ["bio", "b"],
        ["account_end_date", {}],
      ]),
    ).toEqual(["Full Name", "Vanity Name", "Account End Date", "Account Read Receipts", "Bio"]);
    expect(
      keys([
        ["full_name", "A"],
        ["account_end_date", {}],
      ]),
    ).toEqual(["Full Name", "Account Read Receipts", "Account End Date"]);
    expect(keys([["full_name", "A"]])).toEqual(["Full Name", "Account Read Receipts"]);
  });

  test("character references are decoded as text, never as markup", () => {
    expect(decodeCharacterReferences("Tom &amp; Jerry &#8211; &lt;b&gt;")).toBe("Tom & Jerry – <b>");
    expect(decodeCharacterReferences("<img src=x onerror=alert(1)>&amp;")).toBe("<img src=x onerror=alert(1)>&");
  });

  test("the section shows frames, evidence, change history and linked accounts", () => {
    const profile = meta({
      services: ["Instagram"],
      meta_account_actions: [
        { action_type: "email_change", platform: "Instagram", value: "new@example.com", time: "2023-02-01T00:00:00Z", raw_fields: { Action: "Added" } },
        { action_type: "password_change", platform: "Instagram", time: "2023-03-01T00:00:00Z" },
      ],
      meta_identity_changes: [{ change_type: "name", old_value: "", new_value: "Alice", time: "2023-01-01T00:00:00Z", platform: "Instagram" }],
      meta_account_evidence: [{ artifact_type: "login_activity", time: "2023-04-01T00:00:00Z", platform: "Facebook", raw_fields: { Ip: "1.2.3.4", Port: "80" } }],
    });
    render(
      <MetaAccountFacts
        profile={profile}
        zone="UTC"
        facts={{ vanity_name: "alice", website: "https://a.example", linked_accounts: [{ service: "Facebook", identifier: "100" }] }}
        live={false}
      />,
    );
    const instagram = document.querySelector('[data-platform="Instagram"]') as HTMLElement;
    expect(within(instagram).getByText("alice")).toBeTruthy();
    expect(within(instagram).getByText("- to Alice")).toBeTruthy();
    expect(within(instagram).getByText("new@example.com")).toBeTruthy();
    expect(within(instagram).getByRole("heading", { name: /Password Changes/ })).toBeTruthy();
    const facebook = document.querySelector('[data-platform="Facebook"]') as HTMLElement;
    expect(within(facebook).getByText("Login Activity")).toBeTruthy();
    expect(within(facebook).getByText("Ip: 1.2.3.4; Port: 80")).toBeTruthy();
    expect(screen.getByRole("heading", { name: /Linked Accounts/ })).toBeTruthy();
    // The website is BASIC INFO's.
    expect(document.body.textContent).not.toContain("a.example");
    // A fact with no source of its own cites the page.
    expect(within(instagram).getByText("alice").closest("dd")?.getAttribute("title")).toContain("Page-level provenance was recorded for this account section, not for this field.");
  });
});

test("each stored live lookup shows under its own title, newest first, with the profile address of its username", () => {
  const profile = meta({
    services: ["Instagram"],
    live_profile_lookups: [
      { looked_up_at: "2024-01-01T00:00:00Z", fields: { username: "alice", follower_count: "10" } },
      { looked_up_at: "2024-03-01T00:00:00Z", fields: { username: "alice2" } },
    ],
  });
  render(<StoredLookups profile={profile} zone="UTC" />);
  expect(screen.getAllByRole("heading", { level: 4, name: /^Live Instagram Lookup/ }).map((h) => h.textContent)).toEqual([
    "Live Instagram Lookup — March 1, 2024, 12:00:00 AM UTC",
    "Live Instagram Lookup — January 1, 2024, 12:00:00 AM UTC",
  ]);
  expect(screen.getByRole("link", { name: "https://www.instagram.com/alice2/" })).toBeTruthy();
  expect(screen.getByText("10")).toBeTruthy();
});

test("a lookup's card shows the facts it was read into, its account numbers as lookup controls and no other number", async () => {
  shell.handle("lookup_instagram_profile", () => JSON.stringify(FOUND));
  const id = "17841400000000077";
  const user = { pk: id, id, username: "JaneD", follower_count: "123456" };
  const found = lookedUpProfile(lookupCase({ ...FOUND, profileId: id, lookedUpAt: "", json: { user } })!)!;
  show(true, <StoredLookups profile={found} zone="UTC" />);
  expect(screen.getByRole("heading", { level: 4, name: /^Live Instagram Lookup/ }).textContent).toBe("Live Instagram Lookup — Capture time unavailable");
  const fact = (key: string) => document.querySelector(`[data-fact="${key}"]`)!;
  expect([fact("instagram_id"), fact("lookup_http_status"), fact("follower_count")].map((row) => row.textContent)).toEqual([
    `Instagram Id${id}`,
    "Lookup Http Status200",
    "Follower Count123456",
  ]);
  const controls = [...document.querySelectorAll(".stored-lookup .instagram-id")];
  expect(controls.map((control) => [control.closest("[data-fact]")?.getAttribute("data-fact"), control.textContent])).toEqual([
    ["instagram_id", id],
    ["pk", id],
    ["id", id],
  ]);
  await lookUpFromMenu(fact("instagram_id").querySelector(".instagram-id")!);
  expect(shell.callsOf("lookup_instagram_profile")).toEqual([{ profileId: id }]);
});

describe("Meta identity and photo", () => {
  test("the heading is the vanity name, else the name, else the id line; the name and id under it", () => {
    const vanity = metaIdentity(meta({ meta_account_facts: { vanity_name: "alice.example", full_name: "Alice Example", bio: "Hi" } }, { contact: { name: "Alice Example" } }));
    expect(vanity).toEqual({ heading: "alice.example", headingTitle: "Vanity name", name: "Alice Example", bio: "Hi", idLine: "Instagram ID 1784" });
    const referenced = metaIdentity(meta({ meta_account_facts: { referenced_name: "al" } }));
    expect(referenced.headingTitle).toBe("Name this return uses for this account elsewhere");
    expect(metaIdentity(meta({})).heading).toBe("Instagram ID 1784");
    expect(metaIdentity(meta({})).idLine).toBeUndefined();
  });

  test("a primary identifier shows only when it says something new for the provider", () => {
    const contact = { emails: ["a@example.com"], phoneNumbers: ["+1 555 010 0001"] };
    expect(metaIdentity(meta({}, { contact, primaryIdentifier: "a@example.com" })).primary).toBeUndefined();
    expect(metaIdentity(meta({}, { contact, primaryIdentifier: "5550100001" })).primary).toBeUndefined();
    expect(metaIdentity(meta({}, { contact, primaryIdentifier: "other@example.com" })).primary).toBe("other@example.com");
    const google = googleIdentity(profileOf({ id: "99", primaryIdentifier: "pat@gmail.com", contact: { names: ["Pat"], emails: ["pat@gmail.com"] } }));
    expect(google).toEqual({ heading: "pat@gmail.com", headingTitle: "Account address", name: "Pat", idLine: "GAIA ID 99" });
    expect(googleIdentity(profileOf({ id: "99", contact: { names: ["Pat"] } })).heading).toBe("Pat");
  });

  test("the picture record is matched to its media entry; the archive falls back on the profile's ZIP", () => {
    const profile = meta({
      sources: [{ file: "/r/return.zip!Instagram/records.html" }],
      meta_media_index: [{ media_id: "m1", source_name: "pp.jpg", archive_member: "Instagram/linked_media/PP.JPG", type: "image/jpeg" }],
    });
    expect(photoFile(profile, { source_name: "pp.jpg" })).toEqual({
      localPath: "",
      archiveSource: "/r/return.zip",
      archiveMember: "Instagram/linked_media/PP.JPG",
      sourceName: "pp.jpg",
      type: "image/jpeg",
      extension: "jpg",
    });
    expect(photoFile(profile, undefined)).toBeUndefined();
  });

  test("the photo is a data URL, a loopback address when too large, else unavailable; never a file address", async () => {
    const file = { localPath: "", archiveSource: "/r.zip", archiveMember: "p.png", sourceName: "p.png", type: "image/png", extension: "png" };
    shell.handle("ensure_local_media_path", () => "/tmp/p.png");
    shell.handle("read_media_data_url_if_under", () => "data:image/png;base64,AAAA");
    const { unmount } = render(<ProfilePhoto file={file} />);
    expect(screen.getByText("Loading image...")).toBeTruthy();
    await waitFor(() => expect(screen.getByRole("img", { name: "Profile photo" }).getAttribute("src")).toBe("data:image/png;base64,AAAA"));
    unmount();

    shell.handle("read_media_data_url_if_under", () => {
      throw "Media file is too large for inline preview: 9.0 MB";
    });
    shell.handle("register_streaming_media_url", () => "http://127.0.0.1:4000/media/ab/p.png");
    const second = render(<ProfilePhoto file={file} />);
    await waitFor(() => expect(screen.getByRole("img", { name: "Profile photo" }).getAttribute("src")).toBe("http://127.0.0.1:4000/media/ab/p.png"));
    second.unmount();

    shell.handle("register_streaming_media_url", () => "file:///tmp/p.png");
    render(<ProfilePhoto file={file} />);
    await waitFor(() => expect(screen.getByText("Image unavailable")).toBeTruthy());
    expect(shell.callsOf("ensure_local_media_path")[0]).toEqual({ localPath: null, archiveSource: "/r.zip", archiveMember: "p.png" });
  });

  test("the expanded photo opens in the system's viewer, and says so when it cannot", async () => {
    const file = { localPath: "", archiveSource: "/r.zip", archiveMember: "p.png", sourceName: "p.png", type: "image/png", extension: "png" };
    shell.handle("ensure_local_media_path", () => "/tmp/p.png");
    shell.handle("read_media_data_url_if_under", () => "data:image/png;base64,AAAA");
    shell.handle("prepare_media_for_native_open", () => "/tmp/open/ab.png");
    shell.handle("open_with_system", () => {
      throw "No application is registered for this file.";
    });
    render(<ProfilePhoto file={file} />);
    fireEvent.click(await screen.findByRole("button", { name: "Profile photo" }));
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    await screen.findByText(/^p\.png could not be opened: No application is registered for this file\.$/);
    expect(shell.callsOf("open_with_system").map((call) => call.target)).toContain("/tmp/open/ab.png");
  });
});

describe("Meta basic info", () => {
  test("the name record's full name with alternates, else the contact's names without the field words", () => {
    expect(metaNames(meta({ meta_account_facts: { first: "Alice", last: "Example", alternate_name: "Ali" } }))).toEqual(["Alice Example", "Ali"]);
    expect(metaNames(meta({}, { contact: { names: ["Name", "Alice E"] } }))).toEqual(["Alice E"]);
  });

  test("rows with values only; a value without its own sources cites the profile source", () => {
    const profile = meta(
      { meta_account_facts: { full_name: "Alice Example", website: ["https://a.example"], source_locations: ["r.zip!records.html"] } },
      { contact: { dateOfBirth: "1990-01-02", emails: ["a@example.com"], emailDetails: { "a@example.com": { associations: [], sources: ["Emails (records.html)"] } } } },
    );
    render(<MetaBasicInfo profile={profile} zone="UTC" />);
    const labels = [...document.querySelectorAll("dt")].map((dt) => dt.textContent);
    expect(labels).toEqual(["Name", "DOB", "Emails", "Website"]);
    expect(screen.getByText("a@example.com").closest("li")?.getAttribute("title")).toBe("Sources:\nEmails (records.html)");
    const name = screen.getByText("Alice Example").closest("li")?.getAttribute("title") ?? "";
    expect(name).toContain("Profile source: Source location unavailable");
    expect(name).toContain("Field-specific provenance was not recorded for this extraction.");
    expect(name).toContain("r.zip!records.html");
  });
});

describe("Meta activities", () => {
  test("media lists with Threads joined, searches with their platform, other dated lists as panels", () => {
    const groups = {
      likes: [{ value: "post-1", dates: ["2023-01-02T00:00:00Z"], platform: "Instagram" }],
      threads_liked_posts: [{ value: "https://threads.example/p/1", dates: ["2023-01-01T00:00:00Z"], platform: "Threads", raw_fields: { "Shared To": "story" } }],
      saved_media: [{ value: "x", dates: [], raw_fields: { "Saved Time": "2023-05-01T00:00:00Z" } }],
      searches: [
        { value: "pizza near me", dates: ["2023-05-05T05:05:05Z"] },
        { value: "no date", dates: [] },
      ],
      "Threads Keyword Searches": [{ value: "soup", dates: ["2023-05-06T00:00:00Z"] }],
      ad_interests: [
        { value: "Cats", dates: ["2023-02-01T00:00:00Z", "2022-01-01T00:00:00Z"] },
        { value: "Dogs", dates: ["2021-01-01T00:00:00Z"] },
      ],
      name_changes: [{ value: "old", dates: ["2023-01-01T00:00:00Z"] }],
    };
    const lists = mediaLists(groups);
    expect(lists.map((list) => [list.title, list.rows.length])).toEqual([
      ["Saved Media", 1],
      ["Likes", 2],
    ]);
    expect(lists[0].rows[0]).toMatchObject({ media: "Saved media", time: "2023-05-01T00:00:00Z" });
    expect(lists[1].rows[1]).toMatchObject({ platform: "Threads; shared: story", url: "https://threads.example/p/1" });
    expect(searchRows(groups).map((row) => [row.value, row.platform])).toEqual([
      ["pizza near me", "Instagram"],
      ["soup", "Threads"],
    ]);
    const panels = otherPanels(groups);
    expect(panels.map((panel) => [panel.title, panel.rows.map((row) => row.value)])).toEqual([["Ad Interests", ["Dogs", "Cats"]]]);
    expect(panels[0].rows[1].dates).toEqual(["2022-01-01T00:00:00Z", "2023-02-01T00:00:00Z"]);
  });

  test("a note whose text is ID or says nothing is not listed; encrypted records show device, name and participants", () => {
    expect(noteRows([{ text: "ID" }, { text: "No responsive records located" }, { text: "" }, { text: "Buy milk" }]).map((n) => n.text)).toEqual(["Buy milk"]);
    const { connections, groups } = encryptedRows([
      { artifact_type: "encrypted_connection", time: "t", raw_fields: { Model: "Pixel 8", "Last Connected IP": "1.2.3.4" } },
      { artifact_type: "encrypted_group_info", raw_fields: { Subject: "Team", Participants: "a, b", Size: "2" } },
    ]);
    expect(connections[0]).toMatchObject({ device: "Pixel 8", ip: "1.2.3.4", participants: "- ()" });
    expect(groups[0]).toMatchObject({ name: "Team", participants: "a, b (2)" });
  });

  test("the section reads its groups from the store and lists the searches", async () => {
    shell.handle("read_record_store_page", () => ({
      records: [{ bucket: "searches", record: { value: "pizza near me", dates: ["2023-05-05T05:05:05Z"], platform: "Instagram" } }],
      total: 1,
    }));
    const profile = meta({
      activity_aggregates: {},
      activity_aggregates_store: { field: "activity_aggregates", path: "/case/stores/aggregates.sqlite", count: 1, format: "sqlite" },
      meta_notes: [{ text: "ID" }, { text: "Groceries", date_created: "2023-06-01T00:00:00Z" }],
    });
    render(<MetaActivitiesSection profile={profile} zone="UTC" />);
    expect(screen.getByText("Groceries")).toBeTruthy();
    expect(screen.queryByText("ID")).toBeNull();
    await waitFor(() => expect(screen.getByText("pizza near me")).toBeTruthy());
    expect(screen.getByRole("heading", { name: /Searches/ })).toBeTruthy();
    // The filter matches the text or a date as the return wrote it.
    const filter = screen.getByRole("searchbox", { name: "Filter searches" });
    fireEvent.change(filter, { target: { value: "2023-05-05" } });
    expect(screen.getByText("pizza near me")).toBeTruthy();
    fireEvent.change(filter, { target: { value: "sushi" } });
    expect(screen.getByText("No searches match the current filter.")).toBeTruthy();
  });
});

test("a found profile's BASIC INFO counts the values it shows: its one name, not the name again and the username", () => {
  const profile = lookedUpProfile(lookupCase(FOUND)!)!;
  const { container } = render(<MetaBasicInfo profile={profile} zone="UTC" />);
  expect([...container.querySelectorAll("dt")].map((dt) => dt.textContent)).toEqual(["Name"]);
  expect(profileSections(profile).find((s) => s.key === "contact")?.count).toBe(1);
  // A birth date and a phone (given twice) are shown, and counted, once each.
  const fuller = { ...profile, contact: { ...profile.contact, dateOfBirth: "1990-02-03", phoneNumbers: ["+15551234567", "+15551234567"] } };
  const again = render(<MetaBasicInfo profile={fuller} zone="UTC" />);
  expect([...again.container.querySelectorAll("dt")].map((dt) => dt.textContent)).toEqual(["Name", "DOB", "Phones"]);
  expect(profileSections(fuller).find((s) => s.key === "contact")?.count).toBe(3);
});
