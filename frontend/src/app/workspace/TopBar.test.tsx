import { act, fireEvent, render, screen } from "@testing-library/react";
import type { Profile } from "../../model/types";
import { profileOf } from "../../test-fixtures/profile";
import { bookmarkedOnly, setBookmarkedOnly } from "../../storage/bookmarkedOnly";
import { BetaBadge, TopBar } from "./TopBar";
import { breadcrumb, viewTitle, type View } from "./views";

const profile = (fields: Partial<Profile>) => profileOf({ id: "1784", profileIdLabel: "Account ID", ...fields });

test.each<[string, View, string, string]>([
  ["the dashboard", { type: "dashboard" }, "Case / Dashboard", "Dashboard"],
  ["content search", { type: "content-search" }, "Case / Content Search", "Content Search"],
  ["the review list", { type: "content-review" }, "Case / Marked for Review", "Marked for Review"],
  ["locations", { type: "locations" }, "Case / Locations across profiles", "Locations across profiles"],
  [
    "a named profile",
    { type: "profile", providerName: "meta", profile: profile({ displayName: "Ana Ruiz", primaryIdentifier: "ana@example.org" }) },
    "Case / META / Account ID 1784",
    "Ana Ruiz",
  ],
  [
    "a profile known by its identifier",
    { type: "profile", providerName: "google", profile: profile({ displayName: "", primaryIdentifier: "ana@example.org" }) },
    "Case / GOOGLE / Account ID 1784",
    "ana@example.org",
  ],
  [
    "a profile known by its id alone",
    { type: "profile", providerName: "snapchat", profile: profile({ displayName: "", primaryIdentifier: "" }) },
    "Case / SNAPCHAT / Account ID 1784",
    "1784",
  ],
])("%s is named %j, titled %j", (_, view, crumb, title) => {
  expect(breadcrumb(view)).toBe(crumb);
  expect(viewTitle(view)).toBe(title);
});

test("the top bar shows the bookmarked-only chip while the filter is on, and the chip switches it off", () => {
  const onDashboard = vi.fn();
  render(
    <TopBar
      view={{ type: "locations" }}
      badges={<BetaBadge version="0.2.1" />}
      theme="dark"
      onTheme={() => {}}
      onDashboard={onDashboard}
      onExport={() => {}}
      saveButton={{ label: "Save Case", disabled: false, onClick: () => {} }}
    />,
  );
  expect(screen.queryByText(/Bookmarked Artifacts/)).toBeNull();
  act(() => setBookmarkedOnly(true));
  const chip = screen.getByRole("button", { name: /Bookmarked Artifacts/ });
  expect(chip.title).toBe("Only bookmarked evidence is shown. Click to show everything.");
  fireEvent.click(chip);
  expect(bookmarkedOnly()).toBe(false);
  expect(screen.queryByText(/Bookmarked Artifacts/)).toBeNull();
  fireEvent.click(screen.getByRole("button", { name: "Return to Dashboard" }));
  expect(onDashboard).toHaveBeenCalled();
  expect(screen.getByText("Beta").title).toBe("Beta version 0.2.1");
});
