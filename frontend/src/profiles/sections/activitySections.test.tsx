import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, test } from "vitest";
import type { MachineCookie } from "../../model/types";
import { installMockShell } from "../../shell/mock";
import { discordRangeTest, DiscordActivitySection } from "./DiscordActivitySection";
import { cookieDateRange, cookieTime, MachineCookiesSection } from "./MachineCookiesSection";
import { MetaRelationshipsSection, relationshipAccount, relationshipHover, relationshipTypeName } from "./MetaRelationshipsSection";
import { profileOf } from "../../test-fixtures/profile";

beforeEach(() => {
  installMockShell();
});

const cookie = (fields: Partial<MachineCookie>): MachineCookie => ({ cookie: "c1", seen: [], ...fields });

describe("machine cookies", () => {
  test.each<[string, Partial<MachineCookie>, string]>([
    ["seen once", { seen: ["2023-03-01 08:00:00 UTC"] }, "March 1, 2023, 8:00:00 AM UTC"],
    ["first seen equal to the one seen time", { firstSeen: "2023-03-01 08:00:00 UTC", seen: ["2023-03-01 08:00:00 UTC"] }, "March 1, 2023, 8:00:00 AM UTC"],
    ["seen twice", { seen: ["2023-03-05 08:00:00 UTC", "2023-03-01 08:00:00 UTC"] }, "March 1, 2023, 8:00:00 AM UTC - March 5, 2023, 8:00:00 AM UTC"],
    ["times that do not read", { seen: ["early", "late"] }, "early - late"],
    ["no time", {}, "-"],
  ])("a cookie %s", (_, fields, range) => expect(cookieDateRange(cookie(fields), "UTC")).toBe(range));

  test("a cookie's time is its latest; the row opens to every seen time", () => {
    const seen = ["2023-03-01 08:00:00 UTC", "2023-03-05 08:00:00 UTC"];
    expect(cookieTime(cookie({ firstSeen: "2023-02-01 08:00:00 UTC", seen }))).toBe(Date.parse("2023-03-05T08:00:00Z"));
    render(<MachineCookiesSection cookies={[cookie({ cookie: "cookie-abc", seen })]} zone="UTC" />);
    expect(screen.getByText("cookie-abc")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Expand cookie-abc" }));
    expect(document.querySelector(".cookie-times")?.textContent).toBe("March 1, 2023, 8:00:00 AM UTC\nMarch 5, 2023, 8:00:00 AM UTC");
  });
});

describe("Discord activity", () => {
  test("the tables show the return's records and their sources, with no note of ours among them", () => {
    const { container } = render(
      <DiscordActivitySection
        zone="UTC"
        raw={{
          discord_relationships: [{ username: "bob", user_id: "7", relationship: "friend", source: "Relationships (relationships_1.csv)" }],
          discord_message_transactions: [
            { timestamp: "2024-01-01T00:00:00Z", username: "me", user_id: "1", ip: "203.0.113.1", device: "iPhone", word_count: 2, num_attachments: 0 },
          ],
          discord_deleted_messages: [{ timestamp: "2024-01-02T00:00:00Z", message_id: "222", channel_id: "9", word_count: 3, num_attachments: 0 }],
          discord_voice_video: [{ timestamp: "2024-01-03T00:00:00Z", user_id: "5", channel_id: "9", event_type: "call_start", main_user: "5" }],
          meta_communications: [{ id: "222" }],
        }}
      />,
    );
    expect(screen.getByText("Relationships (relationships_1.csv)")).toBeTruthy();
    expect(screen.getByText("call_start / main user 5")).toBeTruthy();
    expect(screen.getByText("3 words / 0 attachments")).toBeTruthy();
    expect(container.textContent).not.toMatch(/deduplication|relationships csv|loaded communications/i);
    fireEvent.change(screen.getByRole("searchbox", { name: "Search activity" }), { target: { value: "call_" } });
    expect(screen.queryByText("3 words / 0 attachments")).toBeNull();
  });

  test.each([
    ["a row without a time passes a bound", {}, { start: "2024-01-01T00:00", end: "" }, true],
    ["an unreadable time passes without bounds", { timestamp: "soon" }, { start: "", end: "" }, true],
    ["an unreadable time fails a bound", { timestamp: "soon" }, { start: "2024-01-01T00:00", end: "" }, false],
    ["a time before the start fails", { timestamp: "2023-12-31T00:00:00Z" }, { start: "2024-01-01T00:00", end: "" }, false],
    ["a time inside passes", { timestamp: "2024-01-05T00:00:00Z" }, { start: "2024-01-01T00:00", end: "2024-01-31T23:59:59" }, true],
  ])("%s", (_, row, bounds, passes) => expect(discordRangeTest(bounds, "UTC")(row)).toBe(passes));
});

describe("Meta relationships", () => {
  test.each([
    ["friend", "Friends"],
    ["privacy_block", "Privacy Blocks"],
    ["close_friend", "Close Friend"],
    ["follow_request_sent", "Follow Request Sent"],
  ])("the type %s reads %s", (kind, name) => expect(relationshipTypeName(kind)).toBe(name));

  test.each([
    [
      "where it was and was not found, with its source",
      { source: "records.html", source_presence: { present_in: ["preservation-2/records.html"], missing_from: ["records.html"] }, raw_fields: { a: 1 } },
      "PRESENT: Preservation-2.\nNOT PRESENT: Preservation-1, records.html.\nSource: records.html",
    ],
    ["its source alone", { source: "records.html", raw_fields: { a: 1 } }, "Source: records.html"],
    ["else its raw fields", { raw_fields: { a: 1 } }, '{"a":1}'],
    ["else nothing", {}, ""],
  ])("a row's hover: %s", (_, row, hover) => expect(relationshipHover(row)).toBe(hover));

  test("the account falls back through the named parties; search and type narrow the rows", () => {
    expect(relationshipAccount({ blocker: " ", recipient: "bob" })).toBe("bob");
    expect(relationshipAccount({})).toBe("Unknown");
    const raw = {
      meta_relationships: [
        { kind: "friend", person: "Ann", time: "2023-01-01 00:00:00 UTC" },
        { kind: "privacy_block", blocked: "Zed", time: "2023-01-02 00:00:00 UTC", platform: "Instagram" },
      ],
    };
    render(<MetaRelationshipsSection profile={profileOf({ raw })} zone="UTC" />);
    expect(screen.getByText("2 of 2")).toBeTruthy();
    fireEvent.change(screen.getByRole("combobox", { name: "Type" }), { target: { value: "privacy_block" } });
    expect(screen.getByText("1 of 2")).toBeTruthy();
    expect(screen.getByText("Zed")).toBeTruthy();
    expect(screen.queryByText("Ann")).toBeNull();
    fireEvent.change(screen.getByRole("combobox", { name: "Type" }), { target: { value: "" } });
    fireEvent.change(screen.getByRole("searchbox", { name: "Search" }), { target: { value: "ann" } });
    expect(screen.getByText("1 of 2")).toBeTruthy();
  });
});
