// @vitest-environment node
// Building a case from a large device-extraction import against a plain
// Map-based de-duplication of the same phone-record rows: the builder's join
// of repeated entries should cost little more than de-duplicating the rows.

import { bench, describe } from "vitest";
import { buildCaseFile } from "../model/case/buildCase";
import type { RawData } from "../model/types";

const DEVICES = 100;
const ROWS_PER_ENTRY = 500;

/** 200 entries (each device listed in two files), 100,000 phone-record rows, a quarter of them repeated. */
function largeImport(): RawData {
  const profiles: RawData[] = [];
  let nextId = 0;
  for (let device = 0; device < DEVICES; device += 1) {
    for (let part = 0; part < 2; part += 1) {
      const history: RawData[] = [];
      const notes: RawData[] = [];
      for (let i = 0; i < ROWS_PER_ENTRY / 2; i += 1) {
        // The second file repeats the first half of the first file's rows.
        const n = part === 1 && i < ROWS_PER_ENTRY / 4 ? i : part * ROWS_PER_ENTRY + i;
        history.push({
          id: (nextId += 1),
          time: `2024-01-${String((n % 28) + 1).padStart(2, "0")}T10:00:00Z`,
          kind: "visit",
          url: `https://example.com/${device}/${n}`,
          app: "Safari",
          visit_count: n % 7,
        });
        notes.push({
          id: (nextId += 1),
          time: `2024-02-${String((n % 28) + 1).padStart(2, "0")}T08:00:00Z`,
          title: `Note ${n}`,
          note_text: `text ${device} ${n}`,
          folder: "Notes",
          app: "Notes",
        });
      }
      profiles.push({
        provider: "mobile_device",
        mobile_device_ids: [`DEVICE-${device}`],
        device_names: [`Phone ${device}`],
        sources: [{ file_name: `extraction-${device}-${part}.ufdr` }],
        ufdr_web_history: history,
        ufdr_notes: notes,
      });
    }
  }
  return { ok: true, generated_at: "2025-03-04T05:06:07Z", detected_provider: "mobile_device", profiles };
}

const result = largeImport();

function mapDeduplication(): number {
  const byDevice = new Map<string, Map<string, Map<string, unknown>>>();
  for (const entry of result.profiles as RawData[]) {
    const device = String((entry.mobile_device_ids as string[])[0]);
    const sections = byDevice.get(device) ?? new Map<string, Map<string, unknown>>();
    byDevice.set(device, sections);
    for (const key of ["ufdr_web_history", "ufdr_notes"]) {
      const rows = sections.get(key) ?? new Map<string, unknown>();
      sections.set(key, rows);
      for (const row of entry[key] as RawData[]) {
        const { id: _id, ...fields } = row;
        const identity = JSON.stringify(fields);
        if (!rows.has(identity)) rows.set(identity, row);
      }
    }
  }
  return byDevice.size;
}

describe("a case of 200 profiles with 100,000 phone-record rows", () => {
  bench("buildCaseFile", () => {
    const devices = buildCaseFile(result)?.providers.find((group) => group.key === "mobile_device")?.profiles ?? [];
    const history = devices[0]?.raw.ufdr_web_history;
    if (devices.length !== DEVICES || !Array.isArray(history) || history.length !== (ROWS_PER_ENTRY / 2) * 1.5) {
      throw new Error("the import's devices were not joined");
    }
  });

  bench("Map-based de-duplication of the same rows", () => {
    if (mapDeduplication() !== DEVICES) throw new Error("the rows were not grouped by device");
  });
});
