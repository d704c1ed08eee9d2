import { beforeEach, describe, expect, test } from "vitest";
import { installMockShell, type MockShell } from "../shell/mock";
import { profileOf } from "../test-fixtures/profile";
import { findSharedIps, ipProfileInput, longDuration, shortDuration, ipUseSummary, worthComparing } from "./sharedIps";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
});

const hana = profileOf({
  id: "1",
  provider: "meta",
  providerLabel: "FACEBOOK",
  displayName: "Hana",
  ipAddresses: [
    { ip: "24.0.0.9", count: 1, type: "Login", firstSeen: "2024-03-04T05:06:07Z", lastSeen: "2024-03-05T05:06:07Z" },
    { ip: "24.0.0.10", count: 1, sourceDetail: "Registration" },
  ],
});
const ivan = profileOf({
  id: "2",
  provider: "google",
  displayName: "Ivan",
  raw: { ip_log_store: { path: "/case/ip.sqlite", count: 9 } },
  ipAddresses: [{ ip: "24.0.0.9", count: 1 }],
});

describe("what the comparison is given", () => {
  test("a profile's rows, with a second event at a last sighting that differs; a store stands in for its rows", () => {
    expect(ipProfileInput(hana)).toEqual({
      key: "meta:1",
      store_path: null,
      events: [
        { ip: "24.0.0.9", time: Date.UTC(2024, 2, 4, 5, 6, 7) / 1000, source: "Login" },
        { ip: "24.0.0.9", time: Date.UTC(2024, 2, 5, 5, 6, 7) / 1000, source: "Login" },
        { ip: "24.0.0.10", time: null, source: "Registration" },
      ],
    });
    expect(ipProfileInput(ivan)).toEqual({ key: "google:2", store_path: "/case/ip.sqlite", events: [] });
  });

  test("fewer than two profiles with IP data are not compared", () => {
    const bare = profileOf({ id: "3" });
    expect(worthComparing([hana].map(ipProfileInput))).toBe(false);
    expect(worthComparing([hana, bare].map(ipProfileInput))).toBe(false);
    expect(worthComparing([hana, ivan].map(ipProfileInput))).toBe(true);
  });
});

const shared = (ip: string, keys: string[]) => ({
  ip,
  profiles: keys.map((key) => ({ key, count: 2, first: 100, last: 200, uses: [{ time: 100, source: "Login" }] })),
  closest_gap_seconds: 5,
  closest: { first_key: keys[0], first_time: 100, second_key: keys[1] ?? keys[0], second_time: 105 },
});

describe("the shared addresses", () => {
  test("become IP connections with their uses and operators; an address of one case profile is left out", async () => {
    shell.handle("find_shared_ip_addresses", () =>
      JSON.stringify({ shared: [shared("24.0.0.9", ["meta:1", "google:2"]), shared("24.0.0.11", ["meta:1", "other:9"])], unreadable: ["google:2"] }),
    );
    shell.handle("attribute_ip_addresses", () =>
      JSON.stringify({ operators: [{ organization: "Example Wireless", kind: "Cellular", ips: ["24.0.0.9"], count: 1, unique_ips: 1 }] }),
    );
    const found = await findSharedIps([hana, ivan]);
    expect(shell.callsOf("attribute_ip_addresses")).toEqual([{ addresses: ["24.0.0.9", "24.0.0.11"] }]);
    expect(found.unreadable).toBe(1);
    expect(found.connections).toEqual([
      {
        id: "ip:24.0.0.9",
        type: "ip",
        label: "Shared IP",
        value: "24.0.0.9",
        profileRefs: [expect.objectContaining({ displayName: "Hana" }), expect.objectContaining({ displayName: "Ivan" })],
        ip: {
          uses: {
            "meta:1": { count: 2, first: 100, last: 200, listed: [{ time: 100, source: "Login" }] },
            "google:2": { count: 2, first: 100, last: 200, listed: [{ time: 100, source: "Login" }] },
          },
          closestGapSeconds: 5,
          closest: { firstKey: "meta:1", firstTime: 100, secondKey: "google:2", secondTime: 105 },
          operator: "Example Wireless",
          operatorKind: "Cellular",
        },
      },
    ]);
  });

  test("a failed attribution only leaves the operators out; a failed comparison rejects", async () => {
    shell.handle("find_shared_ip_addresses", () => JSON.stringify({ shared: [shared("24.0.0.9", ["meta:1", "google:2"])], unreadable: [] }));
    shell.handle("attribute_ip_addresses", () => {
      throw "no database";
    });
    const [connection] = (await findSharedIps([hana, ivan])).connections;
    expect(connection.ip).toMatchObject({ operator: "", operatorKind: "", closestGapSeconds: 5 });
    shell.handle("find_shared_ip_addresses", () => {
      throw "Failed to compare IP addresses: bad";
    });
    await expect(findSharedIps([hana, ivan])).rejects.toBeDefined();
  });
});

test.each([
  [0.4, "the same second", "under a second"],
  [1, "1 sec", "1 second"],
  [59, "59 sec", "59 seconds"],
  [90, "2 min", "2 minutes"],
  [3600, "1 hr", "1 hour"],
  [172_799, "48 hr", "48 hours"],
  [172_800, "2 days", "2 days"],
])("a gap of %d s reads %j and %j", (gap, short, long) => {
  expect(shortDuration(gap)).toBe(short);
  expect(longDuration(gap)).toBe(long);
});

test.each([
  [{ count: 1, first: null, last: null, listed: [] }, "1 use"],
  [{ count: 2, first: 1709528767, last: 1709528800, listed: [] }, "2 uses, Mar 4, 2024 UTC"],
  [{ count: 3, first: 1709528767, last: 1712207167, listed: [] }, "3 uses, Mar 4, 2024 – Apr 4, 2024 UTC"],
])("a use summary reads %j", (uses, text) => expect(ipUseSummary(uses)).toBe(text));
