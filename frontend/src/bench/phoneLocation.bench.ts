// @vitest-environment node
// The country and region of 100,000 phone numbers (area codes, other
// countries and numbers no library parses) against the phone-number
// library parsing the same numbers alone.

import { parsePhoneNumberFromString } from "libphonenumber-js";
import { bench, describe } from "vitest";
import { phoneLocation } from "../model/profile/phoneLocation";

const COUNT = 100_000;
const AREAS = ["416", "212", "902", "999", "800", "604", "305"];
const numbers = Array.from({ length: COUNT }, (_, i) => {
  const line = String(i % 10_000).padStart(4, "0");
  switch (i % 4) {
    case 0:
      return `(${AREAS[i % AREAS.length]}) 555-${line}`;
    case 1:
      return `+44 20 7946 ${line}`;
    case 2:
      return `+33 1 23 45 ${line.slice(0, 2)} ${line.slice(2)}`;
    default:
      return `Mobile +1 ${AREAS[i % AREAS.length]} 555 ${line} (verified on 2020-01-02)`;
  }
});

describe("country and region of 100,000 phone numbers", () => {
  bench("phoneLocation", () => {
    let located = 0;
    for (const number of numbers) if (phoneLocation(number).location) located++;
    if (located !== COUNT) throw new Error(`only ${located} numbers were located`);
  });

  bench("libphonenumber-js parsing alone", () => {
    let parsed = 0;
    for (const number of numbers) {
      const digits = number.split("(verified")[0].replace(/\D/g, "");
      if (parsePhoneNumberFromString(digits.length === 10 ? digits : `+${digits}`, digits.length === 10 ? "US" : undefined)) parsed++;
    }
    if (parsed === 0) throw new Error("nothing parsed");
  });
});
