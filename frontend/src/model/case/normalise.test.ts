// @vitest-environment node
import { wallTimeInZone } from "../dateText";
import { NORMALISE_CASES, runNormaliseCases } from "./normalise.cases";

// Machine zones with whole, half and quarter hour offsets, both hemispheres'
// daylight saving, and a day-ahead zone: no expected value may move with them.
const MACHINE_ZONES = [
  "UTC",
  "America/Los_Angeles",
  "America/New_York",
  "America/St_Johns",
  "Europe/London",
  "Asia/Kolkata",
  "Asia/Kathmandu",
  "Australia/Lord_Howe",
  "Pacific/Kiritimati",
  "Pacific/Pago_Pago",
];

describe.each(MACHINE_ZONES)("on a machine in %s", (zone) => {
  // Node reads the machine zone from TZ again whenever it is set.
  beforeAll(() => {
    vi.stubEnv("TZ", zone);
  });
  afterAll(() => {
    vi.unstubAllEnvs();
  });

  test("the machine zone is in effect", () => {
    const instant = Date.UTC(2024, 0, 15, 12, 0);
    const wall = wallTimeInZone(instant, zone);
    const local = new Date(instant);
    expect([local.getDate(), local.getHours(), local.getMinutes()]).toEqual([wall?.day, wall?.hour, wall?.minute]);
  });

  test.each(NORMALISE_CASES.map((entry) => [`${entry.group}(${entry.name})`, entry] as const))("%s", (_, { actual, expected }) => {
    expect(actual()).toEqual(expected);
  });
});

test("the page-side runner reports a failing case with what it got", () => {
  const failures = runNormaliseCases([
    { group: "g", name: "passes", actual: () => Number.NaN, expected: Number.NaN },
    { group: "g", name: "fails", actual: () => ({ a: 1 }), expected: { a: 2 } },
    {
      group: "g",
      name: "throws",
      actual: () => {
        throw new Error("boom");
      },
      expected: 1,
    },
  ]);
  expect(failures).toEqual([
    { group: "g", name: "fails", expected: { a: 2 }, actual: { a: 1 } },
    { group: "g", name: "throws", expected: 1, actual: "threw Error: boom" },
  ]);
});
