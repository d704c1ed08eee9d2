// @vitest-environment node
import { expect, test } from "vitest";
import { profileOf } from "../../test-fixtures/profile";
import { profileIpRows } from "./lyftAccount";
import { inMemoryCounts } from "../rangeCounts";
import { profileSections } from "../sections";

const lyft = (account: unknown, ipAddresses = [] as { ip: string; count: number }[]) => profileOf({ provider: "lyft", id: "77", ipAddresses, raw: { lyft_account: account } });

const JUNE = { from: "2024-06-01T00:00:00", to: "2024-06-30T23:59:59" };
const ipSection = (profile: ReturnType<typeof lyft>) => profileSections(profile).find((s) => s.key === "ip-activity")?.count;

test.each([
  [
    "the account's sign-up IP, timed at the sign-up",
    { signupipaddress: "10.0.0.1", signupdate: "2024-06-03T10:00:00Z" },
    [{ ip: "10.0.0.1", type: "Signup IP", count: 1, dateTime: "2024-06-03T10:00:00Z", firstSeen: "2024-06-03T10:00:00Z", lastSeen: "2024-06-03T10:00:00Z" }],
  ],
  ["an account written as a list", [{ signupipaddress: "10.0.0.2" }], [{ ip: "10.0.0.2", type: "Signup IP", count: 1 }]],
  ["no sign-up IP", { signupdevice: "iPhone" }, []],
])("a Lyft profile without IP rows gets %s", (_, account, rows) => {
  const profile = lyft(account);
  expect(profileIpRows(profile)).toEqual(rows);
  expect(ipSection(profile)).toBe(rows.length > 0 ? 1 : undefined);
});

test("logged IP rows win over the sign-up IP, and the sign-up row counts in a range like any other", () => {
  const logged = lyft({ signupipaddress: "10.0.0.1" }, [{ ip: "198.51.100.1", count: 3 }]);
  expect(profileIpRows(logged).map((row) => row.ip)).toEqual(["198.51.100.1"]);
  expect(inMemoryCounts(lyft({ signupipaddress: "10.0.0.1", signupdate: "2024-06-03T10:00:00Z" }), JUNE)["ip-activity"]).toBe(1);
  expect(inMemoryCounts(lyft({ signupipaddress: "10.0.0.1", signupdate: "2023-01-01T00:00:00Z" }), JUNE)["ip-activity"]).toBe(0);
  expect(profileIpRows(profileOf({ provider: "meta", raw: { lyft_account: { signupipaddress: "10.0.0.1" } } }))).toEqual([]);
});
