import { afterEach, describe, expect, it } from "vitest";
import type { LocationRecord, Profile } from "../../model/types";
import { derivedLocations, photoLocation } from "../../model/profile/derivedLocations";
import {
  addStoredPoints,
  casePoints,
  legendAccounts,
  locationCsvRows,
  NO_FILTERS,
  passesFilters,
  pointDetails,
  providerLabel,
  ratingClass,
  readHiddenDataSets,
  recordTime,
  routeDetail,
  timeOrdered,
  timeText,
  writeDataSetHidden,
  type ListedRow,
} from "./locationRecords";

const profile = (over: Partial<Profile> = {}): Profile =>
  ({
    id: "p1",
    provider: "google",
    providerLabel: "Google",
    displayName: "",
    primaryIdentifier: "jo@example.com",
    locationRecords: [],
    raw: {},
    ...over,
  }) as Profile;

describe("derived records", () => {
  it("derives each kind from the profile's lists", () => {
    const raw = {
      flock_reads: [{ plate: "ABC123", capture_camera: "Main St", capture_datetime_utc: "2024-01-02T03:04:05Z", latitude: "40.1", longitude: "-75.2" }],
      lyft_gps_logs: [{ recorded_at_local: "2024-01-02 10:00", latitude: 40, longitude: -75 }],
      apple_reminders: [{ title: "Milk", place: "Shop", proximity: "ARRIVING", radius_metres: 150, last_modified: "2024-02-01T00:00:00Z", latitude: 1, longitude: 2 }],
      apple_calendar_events: [{ summary: "Lunch", address: "1 Main St", start: "2024-03-01T12:00:00Z", latitude: 3, longitude: 4 }],
      google_saved_items: [{ title: "Cafe", created: "2024-04-01T00:00:00Z", latitude: 5, longitude: 6 }, { title: "No place" }],
      media_index: [
        { source_name: "a/b/IMG_9.jpg", photo_metadata: { latitude: 7, longitude: 8, location_source: "GPS", capture_time: "2024-05-01T00:00:00Z" } },
        { photo_metadata: { latitude: "7", longitude: "8" } },
      ],
    };
    const out = derivedLocations(profile({ provider: "leonardo", raw }));
    expect(out.map((r) => [r.label, r.dataSet, r.sourceType])).toEqual([
      ["Plate ABC123 - Main St", "flock", "Leonardo read"],
      ["Lyft GPS log", "lyft-gps", "Lyft GPS log"],
      ["Reminder: Milk: Shop (arriving)", "reminders", "Reminder location (time is when the reminder was last changed)"],
      ["Calendar: Lunch: 1 Main St", "calendar", "Calendar event location (planned, at its start time)"],
      ["Saved: Cafe", "saved-places", "Saved place (time is when it was saved, not a visit)"],
      ["Photo: IMG_9.jpg", "photos", "Media EXIF (GPS)"],
    ]);
    expect(out[0].pageName).toBe("ABC123 - Main St");
    expect(out[1]).toMatchObject({ localDateTime: "2024-01-02 10:00", localTimeNote: "local time" });
    expect(out[2].radiusMeters).toBe(150);
    expect(out[2].calloutFields).toContainEqual({ label: "Radius", value: "150 m" });
  });

  it("leaves photos and calendar events to the stores when the media store is a database", () => {
    const raw = {
      media_store: { path: "/case/media.sqlite" },
      apple_calendar_events: [{ summary: "Lunch", latitude: 3, longitude: 4 }],
      media_index: [{ photo_metadata: { latitude: 7, longitude: 8 } }],
    };
    expect(derivedLocations(profile({ raw }))).toEqual([]);
  });
});

describe("photo locations", () => {
  // A located item as the media store's location read answers it.
  const item = (metadata: Record<string, unknown>, over: Record<string, unknown> = {}) => ({
    media_id: "m1",
    kind: "image",
    source_name: "DCIM/100APPLE/IMG_0042.HEIC",
    date_taken: "2024-05-03T09:00:00Z",
    local_path: "/case/IMG_0042.HEIC",
    thumbnail_path: "/case/thumbs/m1.jpg",
    sent: null,
    photo_metadata: { latitude: 40.5, longitude: -74.25, ...metadata },
    ...over,
  });

  it.each([
    [
      "the original file name, the embedded time and the source",
      item({ original_filename: "beach.heic", embedded_capture_time: "2024-05-01T10:00:00Z", capture_time: "2024-05-02T10:00:00Z", location_source: "GPS" }),
      "Photo: beach.heic",
      "2024-05-01T10:00:00Z",
      "Media EXIF (GPS)",
    ],
    ["the name's last part and the capture time", item({ capture_time: "2024-05-02T10:00:00Z" }), "Photo: IMG_0042.HEIC", "2024-05-02T10:00:00Z", "Media EXIF"],
    ["the date taken", item({}), "Photo: IMG_0042.HEIC", "2024-05-03T09:00:00Z", "Media EXIF"],
    ["the sent time, without a name", item({}, { source_name: "", date_taken: "", sent: "2024-05-04T08:00:00Z" }), "Photo: media", "2024-05-04T08:00:00Z", "Media EXIF"],
  ])("is labelled and timed by %s", (_, photo, label, dateTime, sourceType) => {
    expect(photoLocation(photo)).toEqual({ label, dateTime, latitude: 40.5, longitude: -74.25, sourceType, dataSet: "photos", media: photo });
  });

  it.each([
    ["text coordinates", { latitude: "40.5", longitude: "-74.25" }],
    ["no longitude", { longitude: null }],
    ["a latitude beyond the pole", { latitude: 91 }],
    ["a longitude beyond the date line", { longitude: -180.5 }],
    ["both coordinates 0", { latitude: 0, longitude: 0 }],
  ])("is not placed with %s", (_, metadata) => {
    expect(photoLocation(item(metadata))).toBeUndefined();
  });

  it("keeps the item a derived photo was read from, and gives its file name to the case-wide point's details", () => {
    const photo = item({ original_filename: "beach.heic" });
    const [point] = casePoints([profile({ raw: { media_index: [photo] } })]);
    expect(point).toMatchObject({ kind: "media", media: photo, description: "beach.heic - Media EXIF" });
    expect(pointDetails(point, "UTC")).toContainEqual(["File", "beach.heic"]);
  });
});

describe("filters and order", () => {
  const rated = (rating?: string): LocationRecord => ({ label: "x", latitude: 1, longitude: 1, rating });

  it("lists nothing with no rating ticked, leaves out the unticked and keeps the unrated", () => {
    const none = { ...NO_FILTERS, ratings: new Set<string>() };
    expect([rated("OK"), rated()].filter((r) => passesFilters(r, none))).toEqual([]);
    const ok = { ...NO_FILTERS, ratings: new Set(["OK"]) };
    expect([rated("OK"), rated("Poor"), rated()].map((r) => passesFilters(r, ok))).toEqual([true, false, true]);
  });

  it("applies the search, data sets, date range, radius and sources", () => {
    const r: LocationRecord = { label: "Gym", dateTime: "2024-01-01T00:00:00Z", latitude: 1, longitude: 2, radiusMeters: 500, sourceType: "WIFI" };
    expect(passesFilters(r, { ...NO_FILTERS, search: "gy" })).toBe(true);
    expect(passesFilters(r, { ...NO_FILTERS, search: "park" })).toBe(false);
    expect(passesFilters(r, { ...NO_FILTERS, hiddenSets: new Set(["records"]) })).toBe(false);
    expect(passesFilters(r, { ...NO_FILTERS, maxRadius: 400 })).toBe(false);
    expect(passesFilters({ ...r, radiusMeters: undefined }, { ...NO_FILTERS, maxRadius: 400 })).toBe(true);
    expect(passesFilters(r, { ...NO_FILTERS, hiddenSources: new Set(["Wi-Fi"]) })).toBe(false);
    expect(passesFilters({ ...r, dateTime: undefined }, { ...NO_FILTERS, inRange: () => true })).toBe(false);
  });

  it("puts home and work first whatever their time", () => {
    const row = (label: string, dateTime: string, index: number): ListedRow => {
      const record = { label, dateTime, latitude: 1, longitude: 1 };
      return { record, index, key: String(index), time: recordTime(record) };
    };
    const rows = [row("Cafe", "2024-06-01T00:00:00Z", 0), row("Home", "2019-01-01T00:00:00Z", 1), row("x", "", 2), row("Shop", "2024-07-01T00:00:00Z", 3)];
    expect(timeOrdered(rows, true).map((r) => r.record.label)).toEqual(["Home", "Shop", "Cafe", "x"]);
    expect(timeOrdered(rows, false).map((r) => r.record.label)).toEqual(["Home", "Cafe", "Shop", "x"]);
  });
});

describe("the CSV", () => {
  it("adds the speed columns after the source and the ratings before the position, every row in the given order", () => {
    const record: LocationRecord = {
      label: "Fix",
      dateTime: "2024-01-02T03:04:05Z",
      latitude: "40.1",
      longitude: -75,
      radiusMeters: 12,
      sourceType: "GPS",
      speedKmh: 100,
      headingDegrees: 90,
      gpsHeightMeters: 20,
      rating: "OK",
    };
    const rows = locationCsvRows([{ record, index: 0, key: "k", time: recordTime(record) }], "UTC", "UTC", true);
    expect(rows).toEqual([
      [
        "Date/Time (UTC)",
        "Page Name",
        "Source",
        "Speed (mph)",
        "Heading (degrees)",
        "GPS Height (m, not above sea level)",
        "Rating",
        "Rating Explanation",
        "Latitude",
        "Longitude",
        "Radius",
      ],
      ["January 2, 2024, 3:04:05 AM UTC", "Fix", "GPS", "62.1", "90", "20", "OK", expect.stringMatching(/^Locations relevant/), "40.1", "-75", "12"],
    ]);
    expect(locationCsvRows([], "UTC", undefined, false)[0]).toEqual(["Date/Time", "Page Name", "Source", "Latitude", "Longitude", "Radius"]);
  });
});

describe("time texts", () => {
  it.each([
    [{ dateTime: "2024-01-02T03:04:05Z" }, "January 2, 2024, 3:04:05 AM UTC"],
    [{ dateTime: "sometime 10:00 local" }, "sometime 10:00 local (source time; zone unresolved)"],
    [{ dateTime: "spring of that year" }, "spring of that year"],
    [{ localDateTime: "2024-01-02 10:00" }, "2024-01-02 10:00 (local time)"],
    [{ localDateTime: "2024-01-02 10:00", localTimeNote: "vehicle clock" }, "2024-01-02 10:00 (vehicle clock)"],
    [{}, ""],
  ])("%j reads %j", (record, text) => {
    expect(timeText(record as LocationRecord, "UTC")).toBe(text);
  });
});

describe("data sets and ratings", () => {
  afterEach(() => localStorage.clear());

  it("keeps saved places hidden by default until listed, and forgets the listing when hidden again", () => {
    expect(readHiddenDataSets().has("saved-places")).toBe(true);
    writeDataSetHidden("saved-places", false);
    expect(localStorage.getItem("zarvodesk.location-data-sets-shown.v1")).toBe('["saved-places"]');
    expect(readHiddenDataSets().has("saved-places")).toBe(false);
    writeDataSetHidden("saved-places", true);
    expect(localStorage.getItem("zarvodesk.location-data-sets-shown.v1")).toBe("[]");
    writeDataSetHidden("records", true);
    expect(readHiddenDataSets().has("records")).toBe(false);
  });

  it.each([
    ["Most Reliable", "location-rating-pill location-rating-most-reliable"],
    ["OK", "location-rating-pill location-rating-ok"],
    [undefined, "location-rating-pill location-rating-unknown"],
  ])("%s is styled %s", (rating, cls) => {
    expect(ratingClass(rating)).toBe(cls);
  });
});

describe("case-wide points", () => {
  const jo = (id: string) =>
    profile({
      id,
      provider: "instagram",
      providerLabel: "INSTAGRAM ACCOUNT",
      displayName: "Jo",
      primaryIdentifier: id,
      locationRecords: [{ label: "x", latitude: 10, longitude: 20 }],
    });

  it("leaves out records at 0, 0 or out of range", () => {
    const p = profile({
      locationRecords: [
        { latitude: 0, longitude: 0 },
        { latitude: "91", longitude: 0 },
        { latitude: "45.5", longitude: "-122.6", dateTime: "2024-01-01T00:00:00Z" },
      ],
    });
    const points = casePoints([p]);
    expect(points.map((x) => [x.key, x.latitude, x.time])).toEqual([["google:p1|2", 45.5, Date.UTC(2024, 0, 1)]]);
  });

  it("gives two same-named accounts of one provider their full account texts in the legend", () => {
    const points = casePoints([jo("111"), jo("222"), profile({ displayName: "Jo", primaryIdentifier: "333", locationRecords: [{ latitude: 1, longitude: 1 }] })]);
    expect(legendAccounts(points).map((e) => [e.label, e.color, e.provider])).toEqual([
      ["Jo (111)", "#2563eb", "Instagram"],
      ["Jo (222)", "#dc2626", "Instagram"],
      ["Jo", "#16a34a", "Google"],
    ]);
  });

  it("drops stored points that repeat a listed one to 5 decimals and the second", () => {
    const p = profile({ locationRecords: [{ latitude: 1.000001, longitude: 2, dateTime: "2024-01-01T00:00:00.200Z" }] });
    const points = casePoints([p]);
    addStoredPoints(
      points,
      p,
      [
        { latitude: 1.000002, longitude: 2, dateTime: "2024-01-01T00:00:00.900Z" },
        { latitude: 1.1, longitude: 2, dateTime: "2024-01-01T00:00:00Z", dataSet: "photos", label: "IMG.jpg" },
      ],
      new Set(),
    );
    expect(points.map((x) => x.key)).toEqual(["google:p1|0", "google:p1|store-1"]);
    expect(points[1].description).toBe("IMG.jpg - Media EXIF");
  });

  it.each([
    ["INSTAGRAM ACCOUNT", "Instagram"],
    ["PINGER (TEXTFREE)", "Pinger (TextFree)"],
    ["ACME CARRIER", "Acme Carrier"],
    ["Some Vehicle", "Some"],
  ])("provider %s is labelled %s", (name, label) => {
    expect(providerLabel(name)).toBe(label);
  });

  it("details drop empty rows and exact repeats", () => {
    const p = profile({
      locationRecords: [
        {
          label: "Gym - GPS",
          sourceType: "GPS",
          rating: "OK",
          latitude: 1,
          longitude: 2,
          sourceDb: "a.db",
          sourceRowId: "4",
          calloutFields: [{ label: "What", value: "Gym - GPS" }],
        },
      ],
    });
    const [point] = casePoints([p]);
    expect(pointDetails(point, "UTC")).toEqual([
      ["What", "Gym - GPS"],
      ["Reliability", "OK - Locations relevant to analytics or personalization; the timestamp may not be the time the device was there."],
      ["Coordinates", "1.000000, 2.000000"],
      ["Data set", "Location records"],
      ["Recorded in", "DB a.db, row 4"],
      ["Account", "jo@example.com"],
    ]);
  });
});

describe("vehicle records", () => {
  const event: LocationRecord = {
    label: "Destination",
    what: "Destination",
    pageName: "Set 42",
    latitude: "",
    longitude: "",
    recordedIn: ["Events"],
    localDateTime: "2024-03-01 08:00:00",
    localTimeNote: "vehicle clock",
  };
  const waypoint: LocationRecord = {
    label: "Home",
    pageName: "Waypoint",
    sourceType: "Vehicle locations",
    latitude: "42.5",
    longitude: "-83.25",
    dateTime: "2024-03-01T12:00:00Z",
    routeName: "RCALC_1",
    recordedIn: ["Locations", "Events"],
    routeRecord: {
      File: "route1.xml",
      DateTimeUtc: "2024-03-01T11:59:00Z",
      StartTime: "2024-03-01 07:00:00",
      TotalDistance: "12.5 mi",
      Points: [{ DateTimeUtc: "2024-03-01T12:00:00Z", Latitude: "42.123456", Longitude: "-83.654321" }, { Latitude: "x" }],
    },
  };

  it("lists what, detail, route and tables in the CSV, without a position when there is none", () => {
    const rows = locationCsvRows(
      [event, waypoint].map((record, index) => ({ record, index, key: String(index), time: recordTime(record) })),
      "UTC",
      "UTC",
      false,
      true,
    );
    expect(rows).toEqual([
      ["Date/Time (UTC)", "What", "Place / Detail", "Route", "Recorded in", "Source", "Latitude", "Longitude", "Radius"],
      ["2024-03-01 08:00:00 (vehicle clock)", "Destination", "Set 42", "", "Events", "", "", "", ""],
      ["March 1, 2024, 12:00:00 PM UTC", "Waypoint", "Home", "RCALC_1", "Locations, Events", "Vehicle locations", "42.5", "-83.25", ""],
    ]);
  });

  it("opens a route as its record and numbered track points", () => {
    expect(routeDetail(waypoint.routeRecord!, "UTC")).toEqual({
      fields: [
        ["Route file", "route1.xml"],
        ["Calculated", "March 1, 2024, 11:59:00 AM UTC"],
        ["Track starts", "2024-03-01 07:00:00 (vehicle clock)"],
        ["Distance", "12.5 mi"],
      ],
      points: ["1. March 1, 2024, 12:00:00 PM UTC - 42.12346, -83.65432", "2. no time - no position"],
      count: "2 track points, mapped with the rest",
    });
    expect(routeDetail({ Points: [{ DateTime: "2024-03-01 07:00:00", Latitude: 1, Longitude: 2 }] }, "UTC").count).toBe("1 track point, mapped with the rest");
  });

  it("searches label, what, route, source, page name and coordinates", () => {
    const search = (text: string) => [event, waypoint].filter((r) => passesFilters(r, { ...NO_FILTERS, search: text })).map((r) => r.label);
    expect(search("rcalc")).toEqual(["Home"]);
    expect(search("set 42")).toEqual(["Destination"]);
    expect(search("-83.25")).toEqual(["Home"]);
    expect(search("nowhere")).toEqual([]);
  });
});
