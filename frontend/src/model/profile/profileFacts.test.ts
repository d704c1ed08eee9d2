// @vitest-environment node
import { PROFILE_FACT_CASES } from "./profileFacts.cases";

// A zone west of UTC, one east of it with a half-hour offset, and one a day
// ahead: no expected value may move with the machine's zone.
describe.each(["UTC", "America/Los_Angeles", "Asia/Kolkata", "Pacific/Kiritimati"])("on a machine in %s", (zone) => {
  beforeAll(() => {
    vi.stubEnv("TZ", zone);
  });
  afterAll(() => {
    vi.unstubAllEnvs();
  });

  test.each(PROFILE_FACT_CASES.map((entry) => [`${entry.group}(${entry.name})`, entry] as const))("%s", (_, { actual, expected }) => {
    expect(actual()).toEqual(expected);
  });
});
