import { renderHook, waitFor } from "@testing-library/react";
import { beforeEach, expect, test } from "vitest";
import { installMockShell, type MockShell } from "../shell/mock";
import { profileOf } from "../test-fixtures/profile";
import { calendarLocation, clearStoredLocations, useStoredLocations, withWaitingLocations } from "./storedLocations";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
  clearStoredLocations();
});

const photo = (name: string, latitude: unknown, longitude: unknown, time = "2024-05-01T10:00:00Z") => ({
  media_id: name,
  source_name: name,
  date_taken: "2024-05-02",
  photo_metadata: { latitude, longitude, capture_time: time },
});

const profile = profileOf({
  provider: "snapchat",
  id: "ann",
  locationRecords: [{ label: "Photo: IMG_1.jpg", dateTime: "2024-05-01T10:00:00Z", latitude: 40.5, longitude: -74.25 }],
  raw: { media_store: { path: "/c/media.sqlite", count: 3 } },
});

test("the store's photo locations are read once for every view and joined in without the ones the profile holds", async () => {
  shell.handle("read_media_store_locations", () => JSON.stringify([photo("IMG_1.jpg", 40.5, -74.25), photo("IMG_2.jpg", 41, -73), photo("IMG_3.jpg", "", "")]));
  const index = renderHook(() => useStoredLocations(profile));
  const page = renderHook(() => useStoredLocations(profile));
  await waitFor(() => expect(page.result.current.profile.locationRecords).toHaveLength(2));
  expect(page.result.current.profile.locationRecords.map((r) => r.label)).toEqual(["Photo: IMG_1.jpg", "Photo: IMG_2.jpg"]);
  // The joined photo keeps its item as the store answered it, for its picture.
  expect(page.result.current.profile.locationRecords[1].media).toEqual(photo("IMG_2.jpg", 41, -73));
  expect(index.result.current.profile.locationRecords).toHaveLength(2);
  expect(shell.callsOf("read_media_store_locations")).toEqual([{ path: "/c/media.sqlite" }, { path: "/c/media.sqlite", limit: 1 }]);
  expect(page.result.current.failed).toEqual({ photos: false, calendar: false });
});

test("a failed read leaves the profile's own records and says so", async () => {
  shell.handle("read_media_store_locations", () => {
    throw "Failed to query media locations: no such table: media_items";
  });
  const { result } = renderHook(() => useStoredLocations(profile));
  await waitFor(() => expect(result.current.failed.photos).toBe(true));
  expect(result.current.profile).toBe(profile);
});

const calendarProfile = (raw: Record<string, unknown>) =>
  profileOf({
    provider: "apple",
    id: "dsid-1",
    raw: { apple_calendar_events_store: { path: "/c/calendar.sqlite", field: "apple_calendar_events", count: 3 }, ...raw },
  });

test.each([
  [
    "a place and coordinates",
    { start: "2024-05-03T09:00:00Z", summary: "Dentist", location: "Main St Clinic", latitude: 40.1, longitude: -75 },
    { label: "Calendar: Dentist: Main St Clinic", dateTime: "2024-05-03T09:00:00Z", latitude: 40.1, longitude: -75 },
  ],
  ["only an address", { summary: "Lunch", address: "1 Elm Rd", latitude: "40.2", longitude: "-75.1" }, { label: "Calendar: Lunch: 1 Elm Rd", latitude: 40.2 }],
  ["no coordinates", { summary: "Call", location: "Phone" }, undefined],
])("a calendar event with %s", (_, row, expected) => {
  const record = calendarLocation(row);
  if (expected === undefined) expect(record).toBeUndefined();
  else expect(record).toMatchObject({ ...expected, sourceType: "Calendar event location (planned, at its start time)" });
});

test("the calendar store's located events join the photo locations; a store that fails is named on its own", async () => {
  const events = [{ start: "2024-05-03T09:00:00Z", summary: "Dentist", latitude: 40.1, longitude: -75 }, { summary: "Call" }];
  shell.handle("read_record_store_page", () => JSON.stringify({ records: events.map((record) => ({ bucket: "", record })), total: 2 }));
  shell.handle("read_media_store_locations", () => JSON.stringify([photo("IMG_9.jpg", 41, -73)]));
  const both = renderHook(() => useStoredLocations(calendarProfile({ media_store: { path: "/c/media.sqlite", count: 1 } })));
  await waitFor(() => expect(both.result.current.profile.locationRecords.map((r) => r.label)).toEqual(["Photo: IMG_9.jpg", "Calendar: Dentist"]));
  expect(both.result.current.failed).toEqual({ photos: false, calendar: false });

  shell.handle("read_record_store_page", () => {
    throw "Failed to open the case store";
  });
  const broken = renderHook(() => useStoredLocations(calendarProfile({ apple_calendar_events_store: { path: "/c/other.sqlite", field: "apple_calendar_events", count: 3 } })));
  await waitFor(() => expect(broken.result.current.failed).toEqual({ photos: false, calendar: true }));
  expect(shell.callsOf("read_media_store_locations").filter((args) => args.limit === undefined)).toHaveLength(1);
});

test("while the whole read runs, a store that holds any located item (asked once with limit 1) shows a waiting locations entry", async () => {
  let finish: (reply: string) => void = () => {};
  const whole = new Promise<string>((resolve) => (finish = resolve));
  shell.handle("read_media_store_locations", (args) => (args.limit === 1 ? JSON.stringify([photo("IMG_2.jpg", 41, -73)]) : whole));
  const bare = { ...profile, locationRecords: [] };
  const index = renderHook(() => useStoredLocations(bare));
  const page = renderHook(() => useStoredLocations(bare));
  await waitFor(() => expect(page.result.current.waiting).toBe(true));
  expect(index.result.current.waiting).toBe(true);
  const sections: { key: string; label: string; count: number; pending?: boolean }[] = [
    { key: "contact", label: "Basic Info", count: 1 },
    { key: "media", label: "Media", count: 3 },
  ];
  const listed = withWaitingLocations(sections, bare, true);
  expect(listed.map((s) => [s.key, s.pending])).toEqual([
    ["contact", undefined],
    ["locations", true],
    ["media", undefined],
  ]);
  finish(JSON.stringify([photo("IMG_2.jpg", 41, -73)]));
  await waitFor(() => expect(page.result.current.waiting).toBe(false));
  expect(page.result.current.profile.locationRecords).toHaveLength(1);
  expect(shell.callsOf("read_media_store_locations")).toEqual([{ path: "/c/media.sqlite" }, { path: "/c/media.sqlite", limit: 1 }]);
});
