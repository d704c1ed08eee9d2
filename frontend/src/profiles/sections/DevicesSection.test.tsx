import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { caseStore } from "../../storage/caseStore";
import { combinationsKey } from "../../model/profile/deviceMerge";
import type { DeviceRecord } from "../../model/types";
import { profileOf } from "../../test-fixtures/profile";
import { DevicesSection, deviceModelText, pushTokenKinds } from "./DevicesSection";

const HEX = "b".repeat(64);
const devices: DeviceRecord[] = [
  { id: "p1", modelIdentifier: "iPhone14,2", serialNumber: "F1", lastConnected: "2024-02-01T00:00:00Z" },
  { id: "svc", deviceId: HEX },
];
const profile = profileOf({ provider: "apple", id: "dsid-1", devices });

beforeEach(() => caseStore.clear());

describe("DevicesSection", () => {
  it("combines the suggested rows, separates them, and keeps the choice in the case", () => {
    const { unmount } = render(<DevicesSection profile={profile} zone="UTC" />);
    expect(screen.getByText("These 2 rows may be one device.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Combine" }));
    expect(screen.getByText("Combined").getAttribute("title")).toBe("Combined by you from rows the return keeps apart");
    expect(screen.queryByText("These 2 rows may be one device.")).toBeNull();
    expect(JSON.parse(caseStore.get(combinationsKey("apple", "dsid-1"))!).combined[0].keys).toEqual(["p1", "svc"]);
    fireEvent.click(screen.getAllByRole("button", { name: /^Expand/ })[0]);
    expect(screen.getByText(/from 2 rows the return keeps apart/)).toBeTruthy();
    expect(screen.getByText(/Includes the Messages in iCloud device ID/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Separate" }));
    expect(screen.queryByText("Combined")).toBeNull();
    unmount();
    render(<DevicesSection profile={profile} zone="UTC" />);
    expect(screen.queryByText("These 2 rows may be one device.")).toBeNull();
    expect(screen.getAllByRole("row")).toHaveLength(3);
  });

  it.each([
    ["discord", "last week UTC"],
    ["google", "last week"],
  ])("a %s time that cannot be read shows as %s", (provider, shown) => {
    render(<DevicesSection profile={profileOf({ provider, devices: [{ id: "d1", model: "Phone", lastConnected: "last week" }] })} zone="UTC" />);
    expect(screen.getByText(shown)).toBeTruthy();
  });

  it.each([
    [{ pushTokens: [HEX, "x:APA91bzz"] }, "Apple (APNs) / Google (FCM)"],
    [{ pushTokens: ["opaque"], osType: "android" }, "Android"],
    [{ pushTokens: ["opaque"], osType: "tizen" }, "Tizen"],
    [{ pushTokens: ["opaque"] }, "Yes"],
    [{}, "No"],
  ] as [Partial<DeviceRecord>, string][])("push token kinds of %j", (fields, kinds) => {
    expect(pushTokenKinds({ id: "", ...fields })).toBe(kinds);
  });

  it("breaks ties of the chosen order by the model text, reversed when descending", () => {
    const same = "2024-03-01T00:00:00Z";
    const tied = profileOf({
      provider: "google",
      devices: [
        { id: "c", model: "Galaxy", lastConnected: same },
        { id: "e", model: "Alpha" },
        { id: "b", model: "pixel 9", lastConnected: same },
        { id: "a", model: "Pixel 10", lastConnected: same },
        { id: "d", model: "Zenfone" },
      ],
    });
    render(<DevicesSection profile={tied} zone="UTC" />);
    const models = () =>
      screen
        .getAllByRole("row")
        .slice(1)
        .map((row) => row.querySelectorAll("td")[2]?.textContent);
    // Newest first: the dated rows by model descending, the undated ones last, also by model descending.
    expect(models()).toEqual(["Pixel 10", "pixel 9", "Galaxy", "Zenfone", "Alpha"]);
    fireEvent.click(screen.getByRole("button", { name: /^Make/ }));
    expect(models()).toEqual(["Alpha", "Galaxy", "pixel 9", "Pixel 10", "Zenfone"]);
  });

  it("writes advertising-id types out and names model codes", () => {
    expect(deviceModelText({ id: "", kind: "IDFA" })).toBe("IDFA (Identifier for Advertisers)");
    expect(deviceModelText({ id: "", modelIdentifier: "iPhone14,2" })).toMatch(/^iPhone 13 Pro \(iPhone14,2\)$/);
  });
});
