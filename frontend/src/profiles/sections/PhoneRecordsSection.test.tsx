import { render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { NO_RANGE_RESULT, type RangeResult } from "../../model/rangeCounts";
import { installMockShell } from "../../shell/mock";
import { profileOf } from "../../test-fixtures/profile";
import { PhoneRecordsSection } from "./PhoneRecordsSection";

beforeEach(() => {
  installMockShell();
  vi.stubGlobal(
    "IntersectionObserver",
    class {
      observe() {}
      disconnect() {}
    },
  );
});

const phone = (raw: Record<string, unknown>) => profileOf({ provider: "mobile_device", id: "356938035643809", contact: { name: "Alice's Phone" }, raw });
const searches = [{ time: "2024-04-01T10:00:00Z", query: "ferry times", app: "Chrome" }];
const web = [
  { time: "2024-04-01T09:00:00Z", title: "Ferry", url: "https://ferry.example/", app: "Chrome" },
  { time: "2024-05-01T09:00:00Z", title: "Harbour", url: "https://harbour.example/", app: "Chrome" },
];
const draw = (raw: Record<string, unknown>, result: RangeResult = NO_RANGE_RESULT, range = { from: "", to: "" }) =>
  render(<PhoneRecordsSection profile={phone(raw)} zone="UTC" range={range} result={result} />);

describe("the phone records card", () => {
  test("one group has no jump bar; several have one, with their counts", async () => {
    const { unmount } = draw({ ufdr_searches: searches });
    expect(screen.queryByRole("navigation", { name: "Phone record groups" })).toBeNull();
    expect(screen.getByRole("heading", { name: "Searches 1" })).toBeTruthy();
    unmount();
    draw({ ufdr_searches: searches, ufdr_web_history: web });
    const jumps = await screen.findByRole("navigation", { name: "Phone record groups" });
    expect(
      within(jumps)
        .getAllByRole("button")
        .map((button) => button.textContent),
    ).toEqual(["Web History 2", "Searches 1"]);
  });

  test("a range hides a group with none in it and counts the others exactly", async () => {
    const range = { from: "2024-05-01T00:00:00", to: "2024-05-31T23:59:59" };
    draw({ ufdr_searches: searches, ufdr_web_history: web }, { ...NO_RANGE_RESULT, ranged: true }, range);
    expect(await screen.findByRole("heading", { name: "Web History 1" })).toBeTruthy();
    expect(screen.queryByRole("heading", { name: /^Searches/ })).toBeNull();
    expect(screen.queryByRole("navigation", { name: "Phone record groups" })).toBeNull();
  });

  test("a store group with no rows read yet is its table still: the status line and an export that waits", () => {
    draw({ ufdr_notifications_store: { path: "/stores/notifications.sqlite", field: "ufdr_notifications", count: 5 } });
    expect(screen.getByRole("heading", { name: "Notifications 5" })).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("Loading 5 records... Search and filters cover the first 0 until they arrive.");
    const exporter = screen.getByRole("button", { name: "Export CSV" }) as HTMLButtonElement;
    expect(exporter.disabled).toBe(true);
    expect(exporter.title).toBe("Reading every record from the store - Export CSV will be available when they have loaded");
  });

  test("an inline group offers its export with the table's title, and the coverage block lists its lines", () => {
    draw({ ufdr_web_history: web, mobile_device_extraction: { coverage: { records_decoded: 2 } } });
    expect(screen.getByRole("button", { name: "Export CSV" }).getAttribute("title")).toBe("Every record the search and filters leave, not only this page, as the table shows them");
    expect(screen.getByText("What this extraction holds, and what Zarvo read from it")).toBeTruthy();
    expect(screen.getByText("The report holds 2 decoded records, and every one was read.")).toBeTruthy();
  });
});
