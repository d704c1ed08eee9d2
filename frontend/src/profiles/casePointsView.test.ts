import { renderHook, waitFor } from "@testing-library/react";
import { beforeEach, expect, test } from "vitest";
import { installMockShell, type MockShell } from "../shell/mock";
import { profileOf } from "../test-fixtures/profile";
import { useCasePoints } from "./casePointsView";
import { clearStoredLocations } from "./storedLocations";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
  clearStoredLocations();
});

const withStore = (id: string, path: string) =>
  profileOf({
    provider: "snapchat",
    providerLabel: "SNAPCHAT ACCOUNT",
    id,
    displayName: id,
    primaryIdentifier: `${id}-id`,
    locationRecords: [{ label: "Home", dateTime: "2024-05-01T10:00:00Z", latitude: 40.5, longitude: -74.25 }],
    raw: { media_store: { path, count: 2 } },
  });

test("the stores' photos join the points as they land, repeats dropped, and a store that fails is named", async () => {
  shell.handle("read_media_store_locations", (args) => {
    if (args.path === "/bad.sqlite") throw new Error("database disk image is malformed");
    return JSON.stringify([
      { source_name: "IMG_1.jpg", photo_metadata: { latitude: 40.5, longitude: -74.25, capture_time: "2024-05-01T10:00:00.400Z" } },
      { source_name: "IMG_2.jpg", photo_metadata: { latitude: 41, longitude: -73, capture_time: "2024-05-02T10:00:00Z" } },
    ]);
  });
  const profiles = [withStore("ann", "/good.sqlite"), withStore("bob", "/bad.sqlite")];
  const { result } = renderHook(() => useCasePoints(profiles));
  expect(result.current.points.map((p) => p.key)).toEqual(["snapchat:ann|0", "snapchat:bob|0"]);
  expect(result.current.reading).toBe(true);
  await waitFor(() => expect(result.current.reading).toBe(false));
  expect(result.current.points.map((p) => [p.key, p.description])).toEqual([
    ["snapchat:ann|0", "Home"],
    ["snapchat:bob|0", "Home"],
    ["snapchat:ann|store-1", "IMG_2.jpg - Media EXIF"],
  ]);
  expect(result.current.failed).toEqual(["Snapchat bob (bob-id)"]);
});
