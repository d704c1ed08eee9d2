// @vitest-environment node
import { beforeEach, expect, test } from "vitest";
import { blankWorkspace } from "../model/caseFile";
import type { CaseFile } from "../model/types";
import { installMockShell, type MockShell } from "../shell/mock";
import { recordingReporter } from "../test-fixtures/reporter";
import { profileOf } from "../test-fixtures/profile";
import { exportIps } from "./exportIps";

let shell: MockShell;
let written: { path: string; content: string }[];
const { runner, reports } = recordingReporter();

const caseFile: CaseFile = {
  ...blankWorkspace(),
  providers: [
    {
      key: "meta",
      displayName: "Meta",
      icon: "",
      profiles: [
        profileOf({
          id: "42",
          displayName: "Alice",
          profileIdLabel: "Account ID",
          ipAddresses: [
            { ip: "10.0.0.5", port: "443", dateTime: "2024-01-05T10:00:00Z", count: 1 },
            { ip: "2001:db8::1", dateTime: "2024-01-06T10:00:00Z", count: 1 },
          ],
        }),
      ],
    },
  ],
};

beforeEach(() => {
  shell = installMockShell();
  written = [];
  reports.length = 0;
  shell.handleShell("dialog_save", () => "/out/ips.csv");
  shell.handle("write_text_file", (args) => {
    written.push(args as { path: string; content: string });
    return null;
  });
});

test("attributes the addresses without their ports, then saves the quoted sheet in the zone", async () => {
  shell.handle("attribute_ip_addresses", () =>
    JSON.stringify({
      operators: [
        { organization: "Example Net", ips: ["10.0.0.5"] },
        { organization: "V6 Net", ips: ["2001:db8::1"] },
      ],
    }),
  );
  await exportIps(caseFile, runner, { value: "America/New_York", label: "Eastern" });
  expect(shell.callsOf("attribute_ip_addresses")).toEqual([{ addresses: ["10.0.0.5", "2001:db8::1"] }]);
  expect(shell.shellCalls.find((call) => call.operation === "dialog_save")?.args).toMatchObject({
    defaultPath: "zarvodesk-ip-export.csv",
    filters: [{ name: "CSV files", extensions: ["csv"] }],
  });
  expect(written[0].content).toBe(
    [
      '"Date/Time (Eastern)","Date/Time (UTC)","IP","ISP / Network Operator","Return Source","Record Detail","Profile ID (Name / Account #)"',
      '"January 5, 2024, 5:00:00 AM EST","January 5, 2024, 10:00:00 AM UTC","10.0.0.5:443","Example Net","Meta","","Alice / Account ID: 42"',
      '"January 6, 2024, 5:00:00 AM EST","January 6, 2024, 10:00:00 AM UTC","2001:db8::1","V6 Net","Meta","","Alice / Account ID: 42"',
    ].join("\r\n"),
  );
  expect(reports).toEqual(["start Exporting IP Addresses / Building CSV export from all parsed profiles...", "finish", "success All IPs CSV exported successfully. /out/ips.csv"]);
});

test("a failed attribution still writes the sheet, with an empty operator column", async () => {
  shell.handle("attribute_ip_addresses", () => {
    throw "no database";
  });
  await exportIps(caseFile, runner, { value: "UTC", label: "UTC" });
  expect(written[0].content.split("\r\n")[1]).toBe('"January 5, 2024, 10:00:00 AM UTC","10.0.0.5:443","","Meta","","Alice / Account ID: 42"');
  expect(reports.at(-1)).toBe("success All IPs CSV exported successfully. /out/ips.csv");
});

test("without the ASN database the sheet is written and its message names the file that would fill the column", async () => {
  shell.handle("attribute_ip_addresses", () => JSON.stringify({ database_available: false, operators: [] }));
  await exportIps(caseFile, runner, { value: "UTC", label: "UTC" });
  expect(written[0].content.split("\r\n")[1]).toBe('"January 5, 2024, 10:00:00 AM UTC","10.0.0.5:443","","Meta","","Alice / Account ID: 42"');
  expect(reports.at(-1)).toBe(
    "success All IPs CSV exported successfully. No ASN database is installed with Zarvo, so the network operator column is " +
      "empty. Put one at resources/geoip/dbip-asn-lite.mmdb beside the program and start Zarvo again. /out/ips.csv",
  );
});

const withIpLog: CaseFile = {
  ...caseFile,
  providers: [{ ...caseFile.providers[0], profiles: [{ ...caseFile.providers[0].profiles[0], raw: { ip_log_store: { path: "/ips.sqlite" } } }] }],
};

test.each<[string, CaseFile, () => void, string[]]>([
  [
    "a store that cannot be read",
    withIpLog,
    () => shell.handle("read_ip_log_store_page", () => JSON.stringify({ ok: false, error: "Store busy" })),
    ["finish", "failure The IP log for Alice could not be read, so this export would be incomplete. Nothing was written. Store busy"],
  ],
  ["a cancelled save dialog", caseFile, () => shell.handleShell("dialog_save", () => null), ["finish"]],
])("%s writes nothing", async (_, chosen, arrange, ending) => {
  shell.handle("attribute_ip_addresses", () => JSON.stringify({ operators: [] }));
  arrange();
  await exportIps(chosen, runner, { value: "UTC", label: "UTC" });
  expect(written).toEqual([]);
  expect(reports.slice(1)).toEqual(ending);
});
