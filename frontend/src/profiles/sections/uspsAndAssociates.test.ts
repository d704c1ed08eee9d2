// @vitest-environment node
import { describe, expect, it } from "vitest";
import { associateRows, associatesCsv, associatesFileName } from "./associates";
import { ipDetailRows, timeAsGiven, trackingEventRows, trackingEventsCsv, uspsFileName } from "./uspsTracking";

describe("USPS parcel tracking", () => {
  it("names the flags of an IP detail, and None when no flag is set", () => {
    const rows = ipDetailRows({
      usps_ip_details: [
        {
          ip: "198.51.100.7",
          org: "Example Cable",
          anonymous: "false",
          anon_vpn: "false",
          tor_exit_node: false,
          latitude: "41.88",
          longitude: "-87.63",
          accuracy_km: "20",
          city: "Chicago",
          region: "IL",
          country: "US",
        },
        { ip: "203.0.113.9", as_org: "Hosting Co", anon_vpn: "true", hosting_provider: true, latitude: "1", longitude: "2" },
      ],
    });
    expect(rows[0]).toMatchObject({ isp: "Example Cable", flags: "None", place: "Chicago, IL, US", position: "41.88, -87.63 (±20 km)" });
    expect(rows[1]).toMatchObject({ isp: "Hosting Co", flags: "VPN, Hosting", position: "1, 2" });
  });

  it("writes the tracking events with the time as given in Central and a final line break", () => {
    const rows = trackingEventRows({
      usps_events: [
        {
          date_time_utc: "2024-03-01T14:05:00Z",
          date_time_central: "03/01/2024 08:05:00",
          tracking_number: "9400 1000",
          requester: "a@example.org",
          geo_city_state: "Chicago, IL",
          geo_zip: "60601",
          geo_plus4: "1234",
          source_id: "web",
        },
        { date_time_utc: "2024-07-01T14:05:00Z", date_time_central: "07/01/2024 09:05:00", tracking_number: "9400 1001" },
      ],
    });
    expect(rows[0].geolocation).toBe("Chicago, IL 60601-1234");
    expect(timeAsGiven(rows[0])).toBe("03/01/2024 08:05:00 CST");
    expect(timeAsGiven(rows[1])).toBe("07/01/2024 09:05:00 CDT");
    const csv = trackingEventsCsv(rows);
    const lines = csv.split("\n");
    expect(lines[0]).toBe("Date/Time (UTC),Tracking Number,Tracked By,USPS User ID,ISP,Connection,VPN / TOR,Geolocation,Via,Transaction,Time as Given");
    expect(lines[1]).toBe('"March 1, 2024, 2:05:00 PM UTC",9400 1000,a@example.org,,,,,"Chicago, IL 60601-1234",web,,03/01/2024 08:05:00 CST');
    expect(csv.endsWith("CDT\n")).toBe(true);
  });
});

describe("associates", () => {
  it("joins names, addresses, line and details, and writes the CSV with LF between lines", () => {
    const rows = associateRows({
      associates: [
        {
          label: "+15550100001",
          names: ["Ann Lee", "A. Lee"],
          addresses: [
            { text: "1 Main St, Springfield", street_level: true },
            { text: "Springfield, IL", street_level: false },
          ],
          carrier: "Example Wireless",
          line_type: "Mobile",
          line_status: "Active",
          emails: ["ann@example.org"],
          details: [{ label: "Age", value: "41" }],
        },
      ],
    });
    expect(rows[0]).toEqual({
      number: "+15550100001",
      names: "Ann Lee; A. Lee",
      addresses: "1 Main St, Springfield; Springfield, IL (no street address)",
      carrier: "Example Wireless",
      line: "Mobile, Active",
      emails: "ann@example.org",
      details: "Age: 41",
    });
    expect(associatesCsv(rows)).toBe(
      'Number,Names,Addresses,Carrier,Line,Email,Other details\n+15550100001,Ann Lee; A. Lee,"1 Main St, Springfield; Springfield, IL (no street address)",Example Wireless,"Mobile, Active",ann@example.org,Age: 41',
    );
  });
});

describe("file names made from record text", () => {
  it.each([
    ["a vendor with a slash and colon", () => associatesFileName("Acme/Data: Search"), "Acme Data Search associates.csv"],
    ["a vendor with a quote and trailing dots", () => associatesFileName('"Acme" Inc...'), "Acme Inc associates.csv"],
    ["an address with a slash", () => uspsFileName("12 Oak St / Apt 4, Chicago", "u1"), "USPS Parcel Tracking - 12 Oak St Apt 4, Chicago.csv"],
    ["no address: the profile id", () => uspsFileName("", "user:7"), "USPS Parcel Tracking - user 7.csv"],
  ])("%s", (_, name, expected) => {
    expect(name()).toBe(expected);
  });
});
