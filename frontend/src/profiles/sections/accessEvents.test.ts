// @vitest-environment node
import { describe, expect, it } from "vitest";
import { accessEventsCsv, accessEventsFileName, accessRows, durationText, eventsByDay, localToUtc } from "./accessEvents";

const raw = {
  access_events: [
    {
      event_number: 1003,
      time_local: "2024-03-10T02:30:00",
      time_text: "3/10/2024 2:30:00 AM",
      event_type: "Access Granted",
      door: "Garage, Reader 2",
      credential: "117:40522",
      page: 1,
      logged_before_time: { seconds_earlier: 125, after_event_number: 1002, after_door: "Lobby" },
    },
    {
      event_number: 1002,
      time_local: "2024-03-09T23:59:00",
      time_text: "3/9/2024 11:59:00 PM",
      event_type: "Access Granted",
      door: "Lobby",
      credential: "117:40522",
      page: 1,
      logged_before_time: null,
    },
  ],
};

describe("building local time to UTC", () => {
  it.each([
    ["a winter time in Eastern", "2024-01-15T08:00:00", "America/New_York", "2024-01-15T13:00:00Z"],
    ["a summer time in Eastern", "2024-07-15T08:00:00", "America/New_York", "2024-07-15T12:00:00Z"],
    // 02:30 does not exist that morning; it settles on an instant rather than failing.
    ["02:30 on the spring-forward morning", "2024-03-10T02:30:00", "America/New_York", "2024-03-10T07:30:00Z"],
    ["the hour that repeats in the autumn", "2024-11-03T01:30:00", "America/Chicago", "2024-11-03T06:30:00Z"],
    ["Arizona, which keeps no daylight saving", "2024-07-01T12:00:00", "America/Phoenix", "2024-07-01T19:00:00Z"],
    ["United Kingdom summer time", "2024-06-01T09:00:00", "Europe/London", "2024-06-01T08:00:00Z"],
  ])("%s", (_, local, zone, utc) => {
    expect(localToUtc(local, zone)).toBe(utc);
  });

  it("leaves texts of any other shape unconverted", () => {
    expect(localToUtc("3/10/2024 2:30:00 AM", "America/New_York")).toBeUndefined();
    expect(localToUtc("2024-03-10 02:30", "America/New_York")).toBeUndefined();
  });
});

describe("access event rows and their CSV", () => {
  it("sorts by event number and words the clock note", () => {
    const rows = accessRows(raw, undefined);
    expect(rows.map((row) => row.id)).toEqual(["access-1002", "access-1003"]);
    expect(rows[1].clock).toBe("Timed 2 min 5 s before event #1002 (Lobby), which the system logged first");
    expect(rows[1].time).toBe("3/10/2024 2:30:00 AM");
    expect(rows[1].source_zone).toBe("Building's local time; zone not set");
  });

  it("without a building zone writes the times as written and leaves the UTC column empty", () => {
    const lines = accessEventsCsv(accessRows(raw, undefined), undefined, "America/New_York").split("\n");
    expect(lines[0]).toBe("Event #,Time (as written; zone not set),Time (UTC),Time as written,Event,Door / Reader,Credential,Clock,Report page");
    expect(lines[2]).toBe(
      '1003,3/10/2024 2:30:00 AM,,3/10/2024 2:30:00 AM,Access Granted,"Garage, Reader 2",117:40522,"Timed 2 min 5 s before event #1002 (Lobby), which the system logged first",1',
    );
  });

  it("with a building zone writes the case-zone time and the UTC instant", () => {
    const rows = accessRows(raw, "America/Chicago");
    expect(rows[1].source_zone).toBe("Read as Central");
    const lines = accessEventsCsv(rows, "America/Chicago", "America/New_York").split("\n");
    expect(lines[0].startsWith("Event #,Time (Eastern),Time (UTC),")).toBe(true);
    expect(lines[1].split(",").slice(0, 4)).toEqual(["1002", '"March 10', " 2024", ' 12:59:00 AM EST"']);
    expect(lines[1]).toContain(",2024-03-10T05:59:00Z,3/9/2024 11:59:00 PM,");
  });

  it.each([
    [40, "40 s"],
    [89.4, "89 s"],
    [90, "1 min 30 s"],
    [120, "2 min"],
    [3725, "62 min 5 s"],
  ])("a duration of %s seconds reads %s", (seconds, expected) => {
    expect(durationText(seconds)).toBe(expected);
  });

  it("counts events by local day in date order and names the file from a cleaned id", () => {
    expect(eventsByDay(raw)).toEqual([
      ["3/9/2024", 1],
      ["3/10/2024", 1],
    ]);
    expect(accessEventsFileName("117:40522 / J. Lee")).toBe("access-events-117_40522_J._Lee.csv");
  });
});
