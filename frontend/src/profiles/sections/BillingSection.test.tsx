import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { billingHoldsData } from "../../model/profile/billing";
import type { BillingProfile } from "../../model/types";
import { profileOf } from "../../test-fixtures/profile";
import { BillingSection } from "./BillingSection";

const headers = () => screen.getAllByRole("columnheader").map((th) => th.textContent?.replace(/[▲▼▴▾]/g, "").trim());

describe("billing profiles", () => {
  it.each([
    [{ recordType: "profile", phoneNumbers: [], dateAdded: "2020-01-02" }, true],
    [{ phoneNumbers: ["", " "] }, false],
    [{ phoneNumbers: ["+15550100"] }, true],
    [{ recordType: "profile", phoneNumbers: [] }, false],
    [{ phoneNumbers: [], email: "pay@example.com" }, true],
  ] as [BillingProfile, boolean][])("%j holds data: %s", (billing, holds) => {
    expect(billingHoldsData(billing)).toBe(holds);
  });

  it("shows a profile with only its date added, and not one with nothing", () => {
    const profile = profileOf({ provider: "meta", billingProfiles: [{ recordType: "profile", phoneNumbers: [], dateAdded: "2020-01-02T03:04:05Z" }, { phoneNumbers: [] }] });
    render(<BillingSection profile={profile} zone="UTC" />);
    expect(screen.getAllByRole("row")).toHaveLength(2);
    expect(screen.getByText("January 2, 2020, 3:04:05 AM UTC").getAttribute("title")).toBe("Observed created/date-added values in source billing records");
  });

  it("keeps Profile / Product and Billing Address off a Google profile, and shows each filled column", () => {
    const billing: BillingProfile = {
      phoneNumbers: [],
      billingName: "Alice Example",
      billingAddress: "1 Main St, Springfield",
      profileId: "p-1",
      product: "Store",
      cardType: "VISA",
      accountNumber: "4111111111111234",
    };
    const { unmount } = render(<BillingSection profile={profileOf({ provider: "google", billingProfiles: [billing] })} zone="UTC" />);
    expect(headers()).toEqual(["Account Holder", "Card", "Account Number", "Billing Name"]);
    expect(screen.getByText("1234")).toBeTruthy();
    unmount();
    render(<BillingSection profile={profileOf({ provider: "meta", billingProfiles: [billing] })} zone="UTC" />);
    expect(headers()).toEqual(["Account Holder", "Card", "Account Number", "Billing Name", "Billing Address", "Profile / Product"]);
    expect(screen.getByText("p-1 / Store")).toBeTruthy();
  });

  it("says when there is none", () => {
    render(<BillingSection profile={profileOf({ billingProfiles: [{ phoneNumbers: [] }] })} zone="UTC" />);
    expect(screen.getByText("No billing profiles found.")).toBeTruthy();
  });
});
