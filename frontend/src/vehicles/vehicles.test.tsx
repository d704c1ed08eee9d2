import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  attachedDevices,
  berlaTime,
  contactMatches,
  contacts,
  contactsCsv,
  contactsFileName,
  macText,
  places,
  readingCount,
  speedText,
  timeBasisText,
  vehicleCard,
  velocityLogs,
} from "./berla";
import { readMapState } from "./OnStarTripMap";
import { estimatedDropoff, gpsCsv, gpsPoints, mappableRides, playbackStepMs, rideCard, rideGpsFileName, tripPoints } from "./lyftTrips";
import { clockTimes, durationText, localClockText, milesText, mphText, tripNotes, tripsOf, type Trip } from "./onstarTrips";
import { useClockPlayback, useStepPlayback } from "./playback";

describe("Lyft rides", () => {
  const ride = {
    id: "R:1/2",
    rider_name: "Pat Doe",
    ride_requested: "2024-05-01T14:00:00Z",
    ride_start: "2024-05-01T14:09:00Z",
    ride_end: "2024-05-01T14:30:00Z",
    status: "dropped_off",
    requested_pickup_location: "100 Main St, Springfield, IL, United States",
    requested_pickup_latitude: "39.8",
    requested_pickup_longitude: -89.6,
    pickup_location: "",
    pickup_latitude: 39.80012,
    pickup_longitude: -89.60034,
    dropoff_latitude: 39.9,
    dropoff_longitude: -89.5,
    dropoff_location: "9 Elm St, USA",
    gps_logs: [
      { datetime_utc: "2024-05-01T14:10:00Z", latitude: "39.81", longitude: "-89.59" },
      { datetime_utc: "", recorded_at_local: "2024-05-01 09:11:00", latitude: 39.82, longitude: -89.58 },
      { datetime_utc: "2024-05-01T14:12:00Z", latitude: "", longitude: "-89.57" },
    ],
  };

  it("places the points with both coordinates, without the country, and a position where the address is empty", () => {
    const points = tripPoints(ride);
    expect(points.map((p) => [p.role, p.group, p.address, p.markerColor, p.dateTime])).toEqual([
      ["Requested Pickup", "requested", "100 Main St, Springfield, IL", "#16a34a", "2024-05-01T14:00:00Z"],
      ["Actual Pickup", "actual", "39.800120, -89.600340", "#16a34a", "2024-05-01T14:09:00Z"],
      ["Actual Drop-off", "actual", "9 Elm St", "#dc2626", "2024-05-01T14:30:00Z"],
    ]);
    expect(points[0].key).toBe("R:1/2|Requested Pickup|39.8|-89.6|100 Main St, Springfield, IL");
    expect(tripPoints({ id: "x", pickup_latitude: "n/a", pickup_longitude: 1 })).toEqual([]);
    const estimate = estimatedDropoff({ requested_destination_location: "5 Oak Ave, U.S.A." }, 40, -89);
    expect([estimate.role, estimate.address, estimate.estimateNote]).toEqual([
      "Requested Drop-off",
      "5 Oak Ave",
      "Location is an estimate based on the requested destination address entered.",
    ]);
  });

  it("keeps GPS rows with both coordinates, timed by UTC else the local record", () => {
    expect(gpsPoints(ride)).toEqual([
      { lat: 39.81, lng: -89.59, dateTime: "2024-05-01T14:10:00Z" },
      { lat: 39.82, lng: -89.58, dateTime: "2024-05-01 09:11:00" },
    ]);
    // A ride with a GPS log but no pickup coordinates can still be mapped.
    expect(mappableRides([{ id: "late", ride_requested: "2024-06-01T00:00:00Z", gps_logs: ride.gps_logs }, ride, { id: "none" }]).map((r) => r.id)).toEqual(["R:1/2", "late"]);
  });

  it.each([
    [420, 1, 15],
    [10, 1, 420],
    [10, 5, 84],
    [1000, 5, 15],
  ])("%i GPS points at %ix step every %i ms", (points, speed, ms) => expect(playbackStepMs(points, speed)).toBe(ms));

  it("shows a canceled ride's cancel time, and leaves out empty rows", () => {
    const card = rideCard({ id: "c1", status: "Canceled by rider", cancelled_at: "2024-05-01T14:02:00Z", rider_name: "Pat" }, "UTC");
    const trip = card.find((g) => g.title === "Trip");
    expect(trip?.rows).toEqual([{ label: "Canceled", value: "May 1, 2024, 2:02:00 PM UTC" }]);
    expect(card.find((g) => g.title === "Payment")?.rows).toEqual([{ label: "Transaction ID", value: "c1" }]);
    expect(card.find((g) => g.title === "Passenger")?.rows).toEqual([{ label: "Name", value: "Pat" }]);
  });

  it("writes the GPS CSV with the zone in its header and names the file without characters a path refuses", () => {
    const csv = gpsCsv([{ datetime_utc: "2024-05-01T14:10:00Z", latitude: "39.81", longitude: "-89.59", recorded_at_local: "May 1, 9:10" }, { latitude: "1" }], "America/Chicago");
    expect(csv.split("\n")).toEqual([
      "Date/Time (Central),datetime_utc,latitude,longitude,recorded_at_local",
      '"May 1, 2024, 9:10:00 AM CDT",2024-05-01T14:10:00Z,39.81,-89.59,"May 1, 9:10"',
      ",,1,,",
    ]);
    expect(rideGpsFileName(ride)).toBe("lyft-trip-R 1 2.csv");
    expect(rideGpsFileName({ id: "" })).toBe("lyft-trip-gps.csv");
  });
});

describe("OnStar trips", () => {
  const trip = (extra: Partial<Trip>): Trip => ({
    trip: 2,
    startUtc: "2024-03-01T13:00:00Z",
    endUtc: "2024-03-01T14:25:00Z",
    utcOffset: "-05:00",
    singleFix: false,
    startMarked: true,
    endMarked: true,
    ...extra,
  });

  it("reads durations, miles and speeds, and leaves a trip ending before it starts without a duration", () => {
    expect(durationText("2024-03-01T13:00:00Z", "2024-03-01T14:25:00Z")).toBe("1 h 25 min");
    expect(durationText("2024-03-01T13:00:00Z", "2024-03-01T13:07:00Z")).toBe("7 min");
    expect(durationText("2024-03-01T13:00:00Z", "2024-03-01T12:59:00Z")).toBe("");
    expect(durationText("2024-03-01T13:00:00Z", "")).toBe("");
    expect(milesText(16093.44)).toBe("10.0 mi");
    expect(mphText(100)).toBe("62.1 mph");
  });

  it.each([
    ["-05:00", "Vehicle's local clock: March 1, 2024, 8:00:00 AM (UTC-5)"],
    ["+0530", "Vehicle's local clock: March 1, 2024, 6:30:00 PM (UTC+5:30)"],
    ["-4", "Vehicle's local clock: March 1, 2024, 9:00:00 AM (UTC-4)"],
    ["local", undefined],
  ])("reads the offset %s", (offset, expected) => expect(localClockText("2024-03-01T13:00:00Z", offset)).toBe(expected));

  it.each([
    [{ singleFix: true, duringTrip: 1, startMarked: false }, "One fix, logged during Trip 1"],
    [{ singleFix: true }, "One fix, no drive"],
    [{ duringTrip: 1, endMarked: false }, "Logged during Trip 1; No end marker (S2)"],
    [{ previousTrip: 1, fromPreviousM: 3218.7, fromPreviousS: 1500 }, "Began 2.0 mi from where Trip 1 ended, 25 min later (moved unrecorded, or a slow GPS start)"],
    [{ previousTrip: 1, fromPreviousM: 999, fromPreviousS: 10 }, ""],
    [
      { previousTrip: 1, fromPreviousM: 5000, fromPreviousS: 7200, startMarked: false },
      "Began 3.1 mi from where Trip 1 ended, 2.0 h later (moved unrecorded, or a slow GPS start); No start marker (S1)",
    ],
    [{ previousTrip: 1, fromPreviousM: 5000, fromPreviousS: 3 * 86400 }, "Began 3.1 mi from where Trip 1 ended, 3.0 days later (moved unrecorded, or a slow GPS start)"],
  ])("notes %j", (extra, expected) => expect(tripNotes(trip(extra))).toBe(expected));

  it("reads trip rows as the parser writes them", () => {
    const [row] = tripsOf({
      onstar_trips: [
        {
          trip: 3,
          start_utc: "2024-03-01T13:00:00Z",
          single_fix: false,
          during_trip: null,
          start_marked: true,
          end_marked: false,
          start_latitude: "42.1",
          start_longitude: "-83.2",
        },
      ],
    });
    expect(row.trip).toBe(3);
    expect(row.duringTrip).toBeUndefined();
    expect(row.start).toEqual([42.1, -83.2]);
    expect(row.endMarked).toBe(false);
  });
});

describe("playback", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("steps one point per step, stops at the last, and starts again from there; the slider pauses", () => {
    const { result } = renderHook(() => useStepPlayback(420, playbackStepMs(420, 1)));
    act(() => result.current.toggle());
    act(() => void vi.advanceTimersByTime(15 * 10));
    expect(result.current.cursor).toBe(10);
    act(() => void vi.advanceTimersByTime(15 * 500));
    expect([result.current.cursor, result.current.playing]).toEqual([419, false]);
    act(() => result.current.toggle());
    expect([result.current.cursor, result.current.playing]).toEqual([0, true]);
    act(() => result.current.seek(200));
    act(() => void vi.advanceTimersByTime(1000));
    expect([result.current.cursor, result.current.playing]).toEqual([200, false]);

    const slow = renderHook(() => useStepPlayback(10, playbackStepMs(10, 1)));
    act(() => slow.result.current.toggle());
    act(() => void vi.advanceTimersByTime(419));
    expect(slow.result.current.cursor).toBe(0);
    act(() => void vi.advanceTimersByTime(1));
    expect(slow.result.current.cursor).toBe(1);
  });

  it("plays fixes a minute apart a minute per fix at 1x, and jumps a 30-minute gap", () => {
    const start = Date.UTC(2024, 2, 1, 13);
    const at = (min: number) => new Date(start + min * 60_000).toISOString();
    // Five fixes a minute apart, then the vehicle off for 30 minutes, then three more.
    const times = clockTimes([0, 1, 2, 3, 4, 34, 35, 36].map(at));
    const { result } = renderHook(() => useClockPlayback(times, 1));
    act(() => result.current.toggle());
    act(() => void vi.advanceTimersByTime(59_950));
    expect(result.current.cursor).toBe(0);
    act(() => void vi.advanceTimersByTime(100));
    expect(result.current.cursor).toBe(1);
    act(() => void vi.advanceTimersByTime(3 * 60_000 - 51));
    expect(result.current.cursor).toBe(3);
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current.cursor).toBe(4);
    // The next tick jumps the gap: not 30 minutes of real time.
    act(() => void vi.advanceTimersByTime(50));
    expect(result.current.cursor).toBe(5);
    expect(result.current.clock).toBeGreaterThanOrEqual(times[5]);
    act(() => void vi.advanceTimersByTime(2 * 60_000 + 100));
    expect([result.current.cursor, result.current.playing]).toEqual([7, false]);
  });

  it("keeps clock times in order and puts an unreadable one a second after the one before", () => {
    expect(Array.from(clockTimes(["2024-03-01T13:00:10Z", "2024-03-01T13:00:05Z", "garbled"]))).toEqual([
      Date.UTC(2024, 2, 1, 13, 0, 10),
      Date.UTC(2024, 2, 1, 13, 0, 10),
      Date.UTC(2024, 2, 1, 13, 0, 11),
    ]);
  });
});

describe("Berla evidence", () => {
  const raw = {
    berla_attached_devices: [
      { DeviceName: "Pat's Phone", UniqueNumber: "001122334455", UniqueNumberType: "Bluetooth Address", InterfaceType: "Bluetooth" },
      { DeviceName: "No id", UniqueNumber: "", UniqueNumberType: "IMEI" },
      { DeviceName: "alpha", UniqueNumber: "356938035643809", UniqueNumberType: "imei", InterfaceType: "USB" },
    ],
    berla_contacts: [
      { Name: "Sam", PhoneNumbers: ["(555) 010-0101", "555-010-0101", "555 010 0202"], DeviceIdentifier: "00-11-22-33-44-55_FAV" },
      { FirstName: "Lee", LastName: "Ray", PhoneNumber: "555, 010", DeviceIdentifier: "AA-BB-CC-DD-EE-FF_Cached" },
      { Company: "Acme", Emails: ["a@acme.test"], DeviceIdentifier: "SIM-7", Deleted: true },
    ],
  };

  it("writes MACs with colons, names identifier types and sorts devices by name", () => {
    expect(macText("aabbccddeeff")).toBe("AA:BB:CC:DD:EE:FF");
    expect(macText("12345")).toBeUndefined();
    expect(attachedDevices(raw).map((d) => [d.name, d.identifier, d.type])).toEqual([
      ["alpha", "356938035643809", "IMEI"],
      ["Pat's Phone", "00:11:22:33:44:55", "Bluetooth MAC"],
    ]);
  });

  it("names where a contact came from by the attached device its identifier matches", () => {
    expect(contacts(raw).map((c) => [c.name, c.from, c.deleted])).toEqual([
      ["Sam", "Pat's Phone (favorites)", false],
      ["Lee Ray", "AA:BB:CC:DD:EE:FF (phonebook)", false],
      ["Acme", "SIM-7", true],
    ]);
  });

  it("writes one row per distinct name and number, with a byte-order mark and CR LF", () => {
    const { text, rows } = contactsCsv(contacts(raw));
    expect(rows).toBe(3);
    expect(text).toBe('\uFEFFName,Phone Number\r\nSam,(555) 010-0101\r\nSam,555 010 0202\r\nLee Ray,"555, 010"\r\n');
    expect(contactsFileName("VIN:1/2")).toBe("VIN 1 2-contacts.csv");
    expect(contactsFileName("")).toBe("berla-contacts.csv");
  });

  it.each([
    [{ DateTime: "2024-03-01 08:00:00", DateTimeUtc: "2024-03-01T13:00:00Z" }, "March 1, 2024, 1:00:00 PM UTC"],
    [{ DateTime: "2024-03-01 08:00:00", TimestampType: "UTC" }, "March 1, 2024, 8:00:00 AM UTC"],
    [{ DateTime: "2024-03-01 08:00:00", TimestampType: "Local" }, "2024-03-01 08:00:00 (vehicle clock)"],
    [{ DateTime: "2024-03-01 08:00:00" }, "2024-03-01 08:00:00 (vehicle clock)"],
  ])("shows the time of %j", (row, expected) => expect(berlaTime(row, "DateTime", "UTC")).toBe(expected));

  it("says how the vehicle's times were read", () => {
    expect(timeBasisText({})).toBe("Vehicle times are shown as the vehicle recorded them; the vehicle's time zone was not established.");
    expect(timeBasisText({ berla_time_basis: { zone: "America/Detroit", coordinates: 12, gps_checked: 4, gps_agree: 4, adjusted_restored: 0 } })).toBe(
      "Vehicle times are converted from the vehicle's clock using America/Detroit, established from 12 recorded coordinate(s) and checked against 4 GPS UTC readings, 4 of which agree. Shown in the time zone selected above.",
    );
    expect(timeBasisText({ berla_time_basis: { zone: "", reason: "No GPS fixes." } })).toBe("Vehicle times are shown as the vehicle recorded them, not converted. No GPS fixes.");
  });

  it("lists locations and track points when the report has no place list, each with its route", () => {
    const list = places({
      berla_locations: [{ Name: "", Latitude: "42.123456", Longitude: "-83.1", RouteName: "rcalc_3 home", RouteRecord: { File: "r3.xml" } }],
      berla_trackpoints: [
        { TrackName: "Track RCALC_3", Latitude: "42.2", Longitude: "-83.2" },
        { TrackName: "Other", Latitude: "1", Longitude: "2" },
      ],
    });
    expect(list.map((p) => [p.place, p.role, p.route, p.recordedIn])).toEqual([
      ["42.12346, -83.10000", "Waypoint", "RCALC_3", "Locations"],
      ["Track RCALC_3", "Track point", "RCALC_3", "Trackpoints"],
      ["Other", "Track point", "", "Trackpoints"],
    ]);
    expect(list[0].trackPoints).toHaveLength(1);
  });
});

describe("the Berla vehicle card", () => {
  it("takes the last meaningful metadata value, else the infotainment module's maker with its note", () => {
    const metadata = [
      { Name: "Vehicle VIN", ValueDisplay: "1FT000" },
      { Name: "EnteredVIN", ValueDisplay: "(not entered)" },
      { Name: "ECU", ValueDisplay: "SYNC 3" },
      { Name: "VehicleManufacturer", ValueDisplay: "Unknown" },
    ];
    const devices = [
      { DeviceType: "Phone", Model: "X" },
      { DeviceType: "ECU", Manufacturer: "Harman", Model: "APIM" },
    ];
    expect(vehicleCard({ berla_metadata: metadata, berla_devices: devices })).toEqual([
      { label: "VIN", value: "1FT000" },
      { label: "Vehicle Manufacturer", value: "Harman", note: "From the infotainment module's record; the report names no vehicle manufacturer." },
      { label: "ECU", value: "SYNC 3" },
      { label: "ECU Model", value: "APIM" },
    ]);
    expect(vehicleCard({ berla_vehicle: { VIN: "2G1" }, berla_metadata: [{ Name: "Make", ValueDisplay: "Ford" }] }).slice(0, 2)).toEqual([
      { label: "VIN", value: "2G1" },
      { label: "Vehicle Manufacturer", value: "Ford" },
    ]);
  });
});

describe("Berla searches and speed logs", () => {
  it.each([
    ["sam", true],
    ["0101", true],
    ["555.010.0202", true],
    ["55-50", true],
    ["5-0", false],
    ["acme.test", false],
  ])("the contact search %s matches: %s", (query, expected) => {
    const [sam] = contacts({ berla_contacts: [{ Name: "Sam", PhoneNumbers: ["(555) 010-0101", "555 010 0202"] }] });
    expect(contactMatches(sam, query)).toBe(expected);
  });

  it("counts a log's readings, else its own count, and writes speeds with one decimal and their unit", () => {
    const logs = velocityLogs({
      berla_velocity_logs: [
        { Name: "Log 1", Count: "9" },
        { Name: "Log 2", Count: "4" },
      ],
      berla_velocity_points: [
        { LogName: "Log 1", Speed: "31.25", Unit: "km/h" },
        { LogName: "Log 1", Speed: "30" },
      ],
    });
    expect(logs.map(readingCount)).toEqual(["2", "4"]);
    expect(logs[0].readings.map(speedText)).toEqual(["31.3 km/h", "30.0 mph"]);
  });
});

describe("a saved OnStar map's state", () => {
  it("reads back its trips and settings, and refuses a state without trips", () => {
    expect(readMapState({ trips: [2, "x", 3], settings: { labels: false, display: { time: false, latlng: true }, hidden: ["trip-2", 4] } })).toEqual({
      trips: [2, 3],
      settings: { labels: false, display: { time: false, latlng: true }, labelChoices: {}, hidden: ["trip-2"] },
    });
    expect(readMapState({ trips: [1] })?.settings).toEqual({ labels: true, display: { time: true, latlng: false }, labelChoices: {}, hidden: [] });
    expect(readMapState({ settings: {} })).toBeNull();
    expect(readMapState("broken")).toBeNull();
  });
});
