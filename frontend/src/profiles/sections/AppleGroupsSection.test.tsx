import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, test } from "vitest";
import type { ActivityAggregate } from "../../model/types";
import { installMockShell } from "../../shell/mock";
import { profileOf } from "../../test-fixtures/profile";
import { AggregatedActivitySection, dateSpan } from "./AggregatedActivitySection";
import { APPLE_GROUP_SPECS, appleRow } from "./appleGroups";
import { AppleGroupsSection } from "./AppleGroupsSection";

beforeEach(() => {
  installMockShell();
});

const headings = () => screen.queryAllByRole("heading").map((heading) => heading.textContent ?? "");

describe("Apple record groups", () => {
  test("there are 30 groups, each over its own list", () => {
    expect(APPLE_GROUP_SPECS).toHaveLength(30);
    expect(new Set(APPLE_GROUP_SPECS.map((spec) => spec.field)).size).toBe(30);
    expect(APPLE_GROUP_SPECS[0].title).toBe("APPLE ACCOUNT DETAILS");
    expect(APPLE_GROUP_SPECS[29].title).toBe("BACKUP MAIL SYNC METADATA");
  });

  test("empty groups show nothing, the others show in order, a store-backed one with its store's total", () => {
    const profile = profileOf({
      provider: "apple",
      raw: {
        apple_backup_email: [{ received: "2024-01-01T00:00:00Z", mailbox: "INBOX" }],
        apple_notes: [],
        apple_icloud_logs: [],
        apple_icloud_logs_store: { field: "apple_icloud_logs", path: "/case/stores/icloud_logs.sqlite", count: 1234 },
        apple_account_facts: [{ apple_id: "pat@example.com", apple_id_created: "2019-05-01T12:00:00Z" }],
      },
    });
    render(<AppleGroupsSection profile={profile} zone="UTC" />);
    const shown = headings();
    expect(shown.map((title) => title.replace(/\s*[\d,]+.*$/, ""))).toEqual(["APPLE ACCOUNT DETAILS", "ICLOUD SERVICE LOGS", "BACKUP MAIL SYNC METADATA"]);
    expect(shown[1]).toContain("1,234");
    expect(screen.queryByText(/APPLE NOTES/)).toBeNull();
    expect(document.body.textContent).toContain("May 1, 2019");
  });

  test("device model codes are named and backup times shown in the zone", () => {
    const row = appleRow(
      { hardware: "iPhone15,2", model: "iPad13,1", product_type: "unknown", backups: "2024-01-01T10:00:00Z, 2024-02-01T10:00:00Z", device_name: "iPhone15,2" },
      "UTC",
    );
    expect(row.hardware).toBe("iPhone 14 Pro (iPhone15,2)");
    expect(row.model).toMatch(/^iPad Air .*\(iPad13,1\)$/);
    expect(row.product_type).toBe("unknown");
    expect(row.device_name).toBe("iPhone15,2");
    expect(row.backups).toBe("January 1, 2024, 10:00:00 AM UTC; February 1, 2024, 10:00:00 AM UTC");
  });
});

describe("aggregated activity", () => {
  const aggregates: ActivityAggregate[] = [
    {
      title: "Searches",
      rows: [
        {
          value: "pizza near me",
          dates: ["2024-01-05T10:00:00Z", "2024-01-01T10:00:00Z"],
          types: [],
          source_presence: { present_in: ["records.html"], missing_from: ["preservation-1/index.html"] },
        },
        { value: "tacos", dates: ["2024-01-03T10:00:00Z"], types: [] },
      ],
    },
    { title: "Logins", rows: [{ value: "web", dates: ["someday"], types: [] }] },
  ];

  test.each([
    [["2024-01-05T10:00:00Z", "2024-01-01T10:00:00Z"], "January 1, 2024, 10:00:00 AM UTC - January 5, 2024, 10:00:00 AM UTC"],
    [["2024-01-05T10:00:00Z", "not a date"], "January 5, 2024, 10:00:00 AM UTC"],
    [["not a date"], "Unknown date"],
  ])("the dates %j span %j", (dates, span) => expect(dateSpan({ value: "v", dates, types: [] }, "UTC")).toBe(span));

  test("is folded to a tally by default; open, each value has its span, its dates newest first and its presence", () => {
    render(<AggregatedActivitySection aggregates={aggregates} zone="UTC" />);
    expect(screen.getByRole("heading", { name: /AGGREGATED ACTIVITY/ }).textContent).toContain("3");
    expect(screen.getByText("Searches (2) · Logins (1)")).toBeTruthy();
    expect(screen.queryByText("pizza near me")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Expand" }));
    const searches = screen.getByRole("group", { name: "Searches" });
    const pizza = within(searches).getByText("pizza near me").closest("li") as HTMLElement;
    expect(pizza.title).toContain("PRESENT: records.html.");
    expect(within(searches).getAllByRole("button", { name: "Expand" })).toHaveLength(1);
    fireEvent.click(within(pizza).getByRole("button", { name: "Expand" }));
    expect(pizza.textContent).toContain("January 5, 2024, 10:00:00 AM UTC; January 1, 2024, 10:00:00 AM UTC");
    expect(screen.getByRole("group", { name: "Logins" }).textContent).toContain("Unknown date");
  });

  test("shows nothing without rows", () => {
    const { container } = render(<AggregatedActivitySection aggregates={[{ title: "Empty", rows: [] }]} zone="UTC" />);
    expect(container.textContent).toBe("");
  });
});
