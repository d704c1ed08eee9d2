import { render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { profileOf } from "../../test-fixtures/profile";
import { profileSections } from "../../model/sections";
import { DevicesSection } from "./DevicesSection";
import { AccountAssociations, SnapchatContact, SnapchatPublicProfile, XActivity } from "./SocialSections";
import { declaredPlace, snapchatConversationDetails, snapchatDevices, tiedAccounts, tweetSourceName, xAccountAddress, xAccountId } from "../../model/profile/socialAccounts";

describe("declared places", () => {
  it.each([
    ["40.7128, -74.0060", { latitude: 40.7128, longitude: -74.006 }],
    ["-33.9,151.2", { latitude: -33.9, longitude: 151.2 }],
    ["0, 0", undefined],
    ["91, 10", undefined],
    ["10, -180.5", undefined],
    ["Toronto", undefined],
    ["40.7, -74.0, 3", undefined],
  ])("%s reads as %o", (text, place) => expect(declaredPlace(text)).toEqual(place));

  it("offers Map It for a mappable place only, and shows a place given as 0, 0 as one without coordinates", () => {
    const onMapPlace = vi.fn();
    const profile = profileOf({
      provider: "snapchat",
      id: "u-1",
      raw: { snapchat_account: { user_id: "u-1", username: "jo", home: "0, 0", work: "43.65, -79.38" } },
    });
    render(<SnapchatContact profile={profile} zone="UTC" onMapPlace={onMapPlace} />);
    const home = screen.getByText("Home").closest(".contact-row") as HTMLElement;
    expect(within(home).getByText("No coordinates").getAttribute("title")).toBe('The return gives "0, 0": no coordinates');
    expect(home.textContent).not.toContain("0, 0");
    expect(within(home).queryByRole("button", { name: "Map It" })).toBeNull();
    const work = screen.getByText("Work").closest(".contact-row") as HTMLElement;
    const button = within(work).getByRole("button", { name: "Map It" });
    expect(button.getAttribute("title")).toBe("Map the work the account holder declared");
    button.click();
    expect(onMapPlace).toHaveBeenCalledWith(
      expect.objectContaining({ title: "Snapchat Work", latitude: 43.65, longitude: -79.38, label: "Work (declared by the account holder)", source: "User declared work" }),
    );
  });
});

describe("accounts tied to a Snapchat account", () => {
  const profile = profileOf({
    provider: "snapchat",
    id: "u-1",
    raw: { snapchat_usernames: ["Jo.Snap"], snapchat_account: { username: "jo.snap" } },
  });
  const device = [
    { username: "JO.SNAP", user_id: "u-1", device_id: "D1" },
    { username: "other1", user_id: "u-2", device_id: "D1" },
    { username: "", user_id: "u-9", device_id: "D1" },
  ];
  const cloud = [
    { username: "Other1", user_id: "u-2", device_id: "C1" },
    { username: "third", user_id: "u-3", device_id: "C1" },
  ];

  it("names every other account once with each way it logged in, never the account's own names", () => {
    expect(tiedAccounts(profile, device, cloud)).toEqual([
      { username: "other1", userId: "u-2", ways: ["the same device", "the same cloud account"] },
      { username: "third", userId: "u-3", ways: ["the same cloud account"] },
    ]);
  });

  it("shows the alert and one table per account, the target marked and the unnamed grouped", () => {
    render(
      <AccountAssociations profile={profileOf({ ...profile, raw: { ...profile.raw, snapchat_device_associations: device, snapchat_cloud_associations: cloud } })} zone="UTC" />,
    );
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain("⚠ 2 other accounts are tied to this one");
    expect(alert.textContent).toContain("other1 (u-2): logged in on the same device and on the same cloud account");
    expect(alert.textContent).not.toContain("JO.SNAP");
    expect(screen.getAllByText(/^Associated account /).map((node) => node.textContent)).toEqual([
      "Associated account JO.SNAP 1",
      "Associated account other1 1",
      "Associated account Unnamed account 1",
      "Associated account Other1 1",
      "Associated account third 1",
    ]);
    expect(screen.getAllByText(/target account/)).toHaveLength(1);
  });

  it("with only the account's own rows raises no alert", () => {
    render(<AccountAssociations profile={profileOf({ ...profile, raw: { ...profile.raw, snapchat_device_associations: device.slice(0, 1) } })} zone="UTC" />);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("Snapchat details and devices", () => {
  it("keys each conversation's non-empty details by its id", () => {
    const details = snapchatConversationDetails({
      snapchat_conversations: [{ conversation_id: "c-1", creator: "jo", type: "group", title: "", streak_count: 4, feed_visibility: "visible" }, { creator: "no id" }],
    });
    expect([...details]).toEqual([["c-1", ["Creator: jo", "Type: group", "Streak Count: 4", "Visibility: visible"]]]);
  });

  it("makes a device of each record and of the user device, by the first id it has", () => {
    const devices = snapchatDevices({
      devices: [
        { device_token: "tok-1", device_type: "iPhone", first_seen: "2024-01-01T00:00:00Z" },
        { primary_identifier: ["P-1", "P-2"], hardware_model: "SM-G9", deletion: "2024-03-01T00:00:00Z" },
      ],
      snapchat_user_device: { advertising_id: ["AD-1"] },
    });
    expect(devices.map((d) => [d.id, d.kind, d.model, d.pushTokens, d.firstRegistered, d.lastConnected])).toEqual([
      ["tok-1", "iPhone", "iPhone", ["tok-1"], "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z"],
      ["P-1", "SM-G9", "SM-G9", undefined, undefined, "2024-03-01T00:00:00Z"],
      ["snapchat-device-3", "Snapchat device", "Snapchat device", undefined, undefined, undefined],
    ]);
    expect(devices[2].advertisingId).toBe("AD-1");
  });
});

describe("what the Snapchat section index lists is what the sections draw", () => {
  // As the back end writes an account: the user profile always holds the contact's names.
  const snapchat = (raw: Record<string, unknown>) =>
    profileOf({ provider: "snapchat", id: "u-1", raw: { snapchat_user_profile: { display_name: "Jo", username: "jo", birthdate: "2001-02-03" }, ...raw } });
  const listed = (profile: ReturnType<typeof snapchat>, key: string) => profileSections(profile).find((link) => link.key === key)?.count;

  it.each([
    ["an empty public profile", {}, undefined],
    ["one of only blanks and dashes", { display_name: " ", location: "-" }, undefined],
    ["one with a stated location", { location: "New York" }, 1],
  ])("%s", (_, stated, count) => {
    const profile = snapchat({ snapchat_public_profile: stated });
    expect(listed(profile, "public-profile")).toBe(count);
    const { container } = render(<SnapchatPublicProfile profile={profile} zone="UTC" />);
    expect(container.textContent !== "").toBe(count !== undefined);
  });

  it("counts the devices the section lists: a push token's device and the advertising id's", () => {
    const profile = snapchat({
      devices: [{ device_token: "tok-abc", push_tokens: ["tok-abc"], device_type: "IPHONE", model: "iPhone14,2", os: "iOS", version: "17.1" }],
      snapchat_user_device: { advertising_id: ["AD-1234"] },
    });
    render(<DevicesSection profile={profile} zone="UTC" />);
    const rows = screen.getAllByRole("row").slice(1);
    expect(listed(profile, "devices")).toBe(rows.length);
    expect(rows.length).toBe(2);
    // The push token's column names the token's system, never its version.
    expect(rows.map((row) => row.querySelectorAll("td")[3]?.textContent ?? "").sort()).toEqual(["No", "iOS"]);
  });
});

describe("X accounts", () => {
  it.each([
    ['<a href="https://mobile.example" rel="nofollow">Web App</a>', "Web App"],
    ['<a href="https://x.example/download">Tweets &amp; Co</a>', "Tweets & Co"],
    ['<a href="https://x.example"><img src="x" onerror="alert(1)"></a>', undefined],
    ["Web App", "Web App"],
    ["<3 client", "<3 client"],
    [undefined, undefined],
  ])("the source %s names the client %s", (source, name) => expect(tweetSourceName(source)).toBe(name));

  it("shows a tweet's source as its client's name, never as markup", () => {
    const source = '<a href="https://mobile.example" rel="nofollow">Web App</a>';
    const { container } = render(<XActivity profile={profileOf({ provider: "x", id: "x-1", raw: { x_tweets: [{ tweet_id: "t1", source }] } })} zone="UTC" />);
    const cell = container.querySelectorAll("tbody td")[2];
    expect(cell.textContent).toBe("Web App");
    expect(cell.querySelector("a")).toBeNull();
  });

  it.each([
    [["", "https://twitter.com/intent/user?user_id=1234567"], "1234567"],
    [["user_id=12345"], "user_id=12345"],
    [["987654321"], "987654321"],
    [[undefined, undefined], undefined],
  ])("%o gives the account id %s", (values, id) => expect(xAccountId(...values)).toBe(id));

  it("addresses an account by handle, else by id", () => {
    expect(xAccountAddress("@jo_x", "1")).toBe("https://x.com/jo_x");
    expect(xAccountAddress(undefined, "1234567")).toBe("https://x.com/intent/user?user_id=1234567");
  });

  it("shows the following account of a link ending in user_id=1234567, and searches the rows past ten", () => {
    const following = [
      { account_id: "", user_link: "https://twitter.com/intent/user?user_id=1234567" },
      ...Array.from({ length: 10 }, (_, i) => ({ account_id: `55500000${i}`, user_link: "" })),
    ];
    const profile = profileOf({
      provider: "x",
      id: "x-1",
      raw: { x_following: following, x_tweets: [{ tweet_id: "t1", mentions: [{ id: "42", screen_name: "pal", name: "Pal" }] }] },
    });
    render(<XActivity profile={profile} zone="UTC" />);
    expect(screen.getByRole("button", { name: "1234567" })).toBeTruthy();
    expect(screen.getByRole("searchbox", { name: "Search following" })).toBeTruthy();
    expect(screen.getByText("11 accounts")).toBeTruthy();
    expect(screen.getByRole("button", { name: "@pal" }).getAttribute("title")).toBe("Pal");
    expect(screen.getByText("Favorites: 0")).toBeTruthy();
  });
});
