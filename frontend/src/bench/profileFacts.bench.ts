// @vitest-environment node
// The IP rows of an entry with 1,000,000 IP log rows, and the folding of
// 20,000 Google device rows, each against a plain Map de-duplication of the
// same rows and one sort on their precomputed times: reading every row's
// times and labels should cost a small multiple of that.

import { bench, describe } from "vitest";
import { buildIpRows } from "../model/profile/activity";
import { buildDevices } from "../model/profile/devices";
import type { RawData } from "../model/types";

const IP_ROWS = 1_000_000;
const DEVICE_ROWS = 20_000;

const pad = (n: number) => String(n).padStart(2, "0");
const isoTime = (n: number) => `2024-${pad((n % 12) + 1)}-${pad((n % 28) + 1)}T${pad(n % 24)}:${pad(n % 60)}:${pad((n * 7) % 60)}Z`;

/** Every tenth row repeats the row before it; a few rows say no time. */
function ipLogs(): RawData[] {
  const rows: RawData[] = [];
  for (let i = 0; i < IP_ROWS; i += 1) {
    const n = i % 10 === 9 ? i - 1 : i;
    rows.push({
      ip: `10.${(n >> 16) & 255}.${(n >> 8) & 255}.${n & 255}`,
      time: n % 1000 === 0 ? "not recorded" : isoTime(n),
      source: n % 3 === 0 ? "IdMS Signons Account" : "AMS_Transactions_Account.csv",
      port: String(1024 + (n % 50000)),
    });
  }
  return rows;
}

/** Android rows in pairs of one Android id, iPhone rows whose numeric ids join a uuid row, mail-client rows. */
function googleDevices(): RawData[] {
  const rows: RawData[] = [];
  for (let i = 0; rows.length < DEVICE_ROWS; i += 1) {
    const first = isoTime(i);
    switch (i % 4) {
      case 0:
        rows.push({ android_id: `a${i >> 1}`, model: `SM-G99${i % 10}U`, os_type: "Android", first_seen: first });
        break;
      case 1:
        rows.push({ android_id: `a${(i - 1) >> 1}`, imsis: [`3102600${i}`], last_seen: first });
        break;
      case 2:
        rows.push({ uuid: `U-${i}`, model_identifier: `iPhone15,${2 + (i % 3)}`, os_type: "iOS", os_version: `17.${i % 7}`, first_seen: first });
        break;
      default:
        rows.push({ primary_identifier: String(4_000_000_000 + i), model_identifier: `iPhone15,${2 + ((i - 1) % 3)}`, os_version: `17.${(i - 1) % 7}`, last_seen: first });
    }
    if (i % 50 === 0) rows.push({ description: `Gmail/6.0.${i} iOS/17.1` });
  }
  return rows;
}

const ipEntry: RawData = { ip_logs: ipLogs() };
const ipTimes = (ipEntry.ip_logs as RawData[]).map((row) => {
  const ms = Date.UTC(2024, 0, 1) + (row.time === "not recorded" ? 0 : String(row.time).length);
  return ms;
});
const deviceEntry: RawData = { devices: googleDevices() };
const deviceTimes = (deviceEntry.devices as RawData[]).map((_, index) => index);

/** The reference: one Map pass keeping the first row of each key, then one sort by the precomputed time. */
function mapAndSort(rows: RawData[], times: number[], keyOf: (row: RawData) => string): number {
  const kept = new Map<string, number>();
  rows.forEach((row, index) => {
    const key = keyOf(row);
    if (!kept.has(key)) kept.set(key, index);
  });
  const order = [...kept.values()].sort((a, b) => times[b] - times[a]);
  return order.length;
}

const options = { time: 0, iterations: 2, warmupTime: 0, warmupIterations: 1 };

describe(`IP rows of an entry with ${IP_ROWS.toLocaleString("en-US")} IP log rows`, () => {
  bench(
    "buildIpRows",
    () => {
      const rows = buildIpRows(ipEntry);
      if (rows.length !== IP_ROWS * 0.9) throw new Error(`expected ${IP_ROWS * 0.9} rows, got ${rows.length}`);
    },
    options,
  );

  bench(
    "Map de-duplication and one sort on precomputed times",
    () => {
      const kept = mapAndSort(ipEntry.ip_logs as RawData[], ipTimes, (row) => `${row.ip}|${row.time}|${row.source}|${row.port}`);
      if (kept !== IP_ROWS * 0.9) throw new Error("the repeated rows were not dropped");
    },
    options,
  );
});

describe(`${DEVICE_ROWS.toLocaleString("en-US")} Google device rows`, () => {
  bench(
    "buildDevices with the Google folding",
    () => {
      const devices = buildDevices(deviceEntry, "google", undefined);
      if (devices.some((device) => /^\d+$/.test(device.id) || device.model?.startsWith("Gmail"))) {
        throw new Error("a numeric id or a mail client was left as a device");
      }
    },
    options,
  );

  bench(
    "Map de-duplication and one sort on precomputed times",
    () => {
      mapAndSort(deviceEntry.devices as RawData[], deviceTimes, (row) => String(row.android_id ?? row.uuid ?? row.primary_identifier ?? row.description));
    },
    options,
  );
});
