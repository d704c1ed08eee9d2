// @vitest-environment node
import { describe, expect, it } from "vitest";
import { applyCombinations, deviceSuggestion, dismissalOf, mergedDevices, readCombinations } from "./deviceMerge";
import type { DeviceRecord } from "../types";

const HEX = "a".repeat(64);
const row = (fields: Partial<DeviceRecord>): DeviceRecord => ({ id: "", ...fields });

describe("mergedDevices", () => {
  it("joins rows that share an IMEI in other letter case, earlier values first", () => {
    const merged = mergedDevices([
      row({ id: "1", imei: "35ABC", model: "Pixel 7", firstRegistered: "2021-05-01T00:00:00Z", pushTokens: ["t1"] }),
      row({ id: "2", imei: "35abc", model: "Other", make: "Google", firstRegistered: "2020-01-01T00:00:00Z", lastSync: "2023-01-01T00:00:00Z", pushTokens: ["t1", "t2"] }),
    ]);
    expect(merged).toHaveLength(1);
    expect(merged[0]).toMatchObject({
      id: "1",
      model: "Pixel 7",
      make: "Google",
      pushTokens: ["t1", "t2"],
      firstRegistered: "2020-01-01T00:00:00Z",
      familyDeviceFirstSeen: "2020-01-01T00:00:00Z",
      lastConnected: "2023-01-01T00:00:00Z",
    });
  });

  it("joins a chain of three rows, and a row meeting two merged rows joins both", () => {
    const chain = [row({ id: "a", serialNumber: "S1" }), row({ id: "b", udid: "U1" }), row({ id: "c", serialNumber: "s1", udid: "u1" })];
    expect(mergedDevices(chain).map((d) => d.id)).toEqual(["a"]);
    const apart = [row({ id: "a", imei: "1" }), row({ id: "b", imei: "2" }), row({ id: "c", uuid: "x" })];
    expect(mergedDevices(apart).map((d) => d.id)).toEqual(["a", "b", "c"]);
  });
});

describe("deviceSuggestion", () => {
  const phone = row({ id: "p1", modelIdentifier: "iPhone14,2", serialNumber: "F1" });
  const service = row({ id: "svc", deviceId: HEX });
  it.each([
    ["one iPhone and a service row", [phone, service], ["p1", "svc"]],
    ["two iPhone models and a service row", [phone, row({ id: "p2", modelIdentifier: "iPhone15,3", serialNumber: "F2" }), service], undefined],
    ["one model with two serial numbers", [phone, row({ id: "p3", modelIdentifier: "iPhone14,2", serialNumber: "F9" })], undefined],
  ])("%s", (_, rows, keys) => {
    expect(deviceSuggestion(rows, [])?.keys).toEqual(keys);
  });

  it("names the reason, and is not offered once dismissed", () => {
    const suggestion = deviceSuggestion([phone, service], [])!;
    expect(suggestion.text).toBe("These 2 rows may be one device.");
    expect(suggestion.reason).toBe(
      "One row is the only iPhone14,2 on this account; the service device ID (such as Messages in iCloud's) can only belong to it. They share no identifier, so the return does not say they are one device: combining them is your call.",
    );
    expect(deviceSuggestion([phone, service], [dismissalOf(suggestion.keys)])).toBeUndefined();
  });

  it("applies a stored combination: combined row first, the service id as a push token", () => {
    const shown = applyCombinations([row({ id: "other", imei: "9" }), service, phone], { combined: [{ keys: ["svc", "p1"], at: "2024-01-01T00:00:00Z" }], dismissed: [] });
    expect(shown.map((d) => d.id)).toEqual(["p1", "other"]);
    expect(shown[0].pushTokens).toEqual([HEX]);
    expect(shown[0].combinedFrom?.members).toHaveLength(2);
    expect(deviceSuggestion(shown, [])).toBeUndefined();
  });

  it.each(["not json", "[1]", '{"combined": "x"}'])("reads %s as no combinations", (text) => {
    expect(readCombinations(text)).toEqual({ combined: [], dismissed: [] });
  });
});
