import { describe, expect, test } from "vitest";
import type { Profile } from "../../model/types";
import { sharedBannerLines, sharedHardwareText, sharedWith } from "./sharedHardware";

const profile = (provider: string, id: string, raw: Record<string, unknown>): Profile =>
  ({ provider, id, displayName: id, raw: { phone_number: id, ...raw } }) as unknown as Profile;

describe("shared SIMs and phones", () => {
  test.each([
    // [case, this profile, the other, shared IMSIs, shared IMEI ids]
    [
      "one IMSI on two AT&T numbers",
      profile("att", "15550101234", { imsi: "310410123456789" }),
      profile("att", "15550109999", { imsis: ["310410123456789"] }),
      ["310410123456789"],
      [],
    ],
    ["one IMSI on AT&T and Verizon numbers", profile("att", "15550101234", { imsi: "310410123456789" }), profile("verizon", "15550109999", { imsi: "310410123456789" }), [], []],
    [
      "one IMEI across carriers",
      profile("att", "15550101234", { imei: "351234567890123" }),
      profile("tmobile", "15550109999", { imeis: ["351234567890123"] }),
      [],
      ["351234567890123"],
    ],
    [
      "15 and 16 digits of one phone, the longer reported",
      profile("att", "15550101234", { imei: "35 1234 5678 9012 3" }),
      profile("tmobile", "15550109999", { devices: [{ imei: "35 1234 5678 9012 34" }] }),
      [],
      ["3512345678901234"],
    ],
    ["the same number twice", profile("att", "15550101234", { imsi: "310410123456789" }), profile("att", "1 555 010 1234", { imsi: "310410123456789" }), null, null],
    [
      "a profile known by its IMSI",
      profile("att", "15550101234", { identified_by: "imsi", imsi: "310410123456789" }),
      profile("att", "15550109999", { imsi: "310410123456789" }),
      null,
      null,
    ],
    ["an IMSI of 13 digits", profile("att", "15550101234", { imsi: "3104101234567" }), profile("att", "15550109999", { imsi: "3104101234567" }), null, null],
  ])("%s", (_name, mine, other, imsis, imeis) => {
    const shared = sharedWith(mine, [mine, other]);
    if (imsis === null || imeis === null) return expect(shared).toEqual([]);
    if (imsis.length === 0 && imeis.length === 0) return expect(shared).toEqual([]);
    expect(shared).toHaveLength(1);
    expect(shared[0].imsis).toEqual(imsis);
    expect(shared[0].imeis.map((i) => i.id)).toEqual(imeis);
  });

  test("a phone's dates are the earliest and latest of its devices on each number, and the text names what is shared", () => {
    const mine = profile("att", "15550101234", {
      phone_label: "Target A",
      imsi: "310410123456789",
      devices: [
        { imei: "351234567890123", first_seen: "2024-02-01", last_seen: "2024-02-10" },
        { imei: "3512345678901299", firstSeen: "2024-01-15", lastSeen: "2024-03-01" },
      ],
    });
    const other = profile("att", "15550109999", {
      imsis: ["310410123456789", "310410000000001"],
      imeis: ["351234567890120", "359999999999999"],
      devices: [{ imei: "359999999999999", first_seen: "2023-12-01" }],
    });
    const mineToo = { ...mine, raw: { ...mine.raw, imeis: ["359999999999991"] } } as Profile;
    const [entry] = sharedWith(mineToo, [other]);
    expect(entry.otherLabel).toBe("(555) 010-9999");
    expect(entry.imeis).toEqual([
      { id: "351234567890123", firstSeen: "2024-01-15", lastSeen: "2024-03-01", otherFirstSeen: undefined, otherLastSeen: undefined },
      { id: "359999999999991", firstSeen: undefined, lastSeen: undefined, otherFirstSeen: "2023-12-01", otherLastSeen: undefined },
    ]);
    expect(sharedHardwareText(entry)).toBe("(555) 010-9999 shares IMSI 310410123456789 and 2 IMEIs");
    expect(sharedHardwareText({ ...entry, imsis: ["1", "2"], imeis: entry.imeis.slice(0, 1) })).toBe("(555) 010-9999 shares IMSIs 1, 2 and IMEI 351234567890123");
  });
});

test("the map's banner names each sharing pair once, both numbers first", () => {
  const a = profile("att", "15550101111", { phone_label: "A", imsi: "310410123456789", imei: "351234567890123" });
  const b = profile("att", "15550102222", { phone_label: "B", imsi: "310410123456789" });
  const c = profile("tmobile", "15550103333", { phone_label: "C", imei: "351234567890123" });
  const d = profile("verizon", "15550104444", { phone_label: "D", imsi: "310410123456789" });
  expect(sharedBannerLines([a, b, c, d])).toEqual(["A and B share IMSI 310410123456789", "A and C share IMEI 351234567890123"]);
});
