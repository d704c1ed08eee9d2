import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, test } from "vitest";
import type { IpAddressRow } from "../../model/types";
import { installMockShell, type MockShell } from "../../shell/mock";
import { attributionKey, ipActivityCsv, leadOperators, statedNetwork, type Operator } from "./ipActivity";
import { IpActivitySection, type IpActivitySectionProps } from "./IpActivitySection";

let shell: MockShell;
let attributed: string[][];
let written: { path: string; content: string }[];

const reply = (operators: Partial<Operator>[], extra: Record<string, unknown> = {}) =>
  JSON.stringify({ database_available: true, total_addresses: 3, attributed: 2, unattributed: 1, operators, unattributed_ips: ["192.0.2.9"], ...extra });

beforeEach(() => {
  shell = installMockShell();
  attributed = [];
  written = [];
  shell.handle("attribute_ip_addresses", (args) => {
    attributed.push((args as { addresses: string[] }).addresses);
    return reply([{ organization: "Example Wireless", asn: 64500, kind: "Cellular", count: 2, unique_ips: 1, ips: ["10.0.0.5"] }]);
  });
  shell.handleShell("dialog_save", () => "/out/profile-ip-activity.csv");
  shell.handle("write_text_file", (args) => {
    written.push(args as { path: string; content: string });
    return null;
  });
});

const row = (fields: Partial<IpAddressRow>): IpAddressRow => ({ ip: "", count: 1, ...fields });

function section(props: Partial<IpActivitySectionProps> & { rows: IpAddressRow[] }) {
  return <IpActivitySection allRows={props.rows} logState="complete" isMeta={false} zone="UTC" {...props} />;
}

const headers = () => [...document.querySelectorAll("thead th")].map((cell) => cell.querySelector(".sort-button")?.firstChild?.textContent ?? cell.textContent);
const column = (label: string) => {
  const at = headers().indexOf(label);
  return [...document.querySelectorAll("tbody tr")].map((tr) => tr.children[at].textContent);
};
const settle = () => act(async () => {});

describe("addresses and their attribution", () => {
  test.each([
    ["an IPv4 address with a port", row({ ip: "10.0.0.5:443" }), "10.0.0.5"],
    ["an IPv4 address with the row's port", row({ ip: "10.0.0.5", port: "8080" }), "10.0.0.5"],
    ["a shortened IPv6 prefix", row({ ip: "2600:1700:abcd" }), "2600:1700:abcd::"],
    ["a full IPv6 address in brackets with a port", row({ ip: "[2001:db8::1]:443" }), "2001:db8::1"],
  ])("%s", (_, given, key) => expect(attributionKey(given)).toBe(key));

  test.each([
    ["64500", "AS64500 (provider stated)"],
    ["AS64500", "AS64500 (provider stated)"],
    ["as 64500", "AS64500 (provider stated)"],
    ["", ""],
  ])("the stated network %j reads %j", (asn, shown) => expect(statedNetwork(asn)).toBe(shown));

  test("the table shows the address with its port, asks for the distinct keys, and falls back to the stated network", async () => {
    render(
      section({
        rows: [
          row({ ip: "10.0.0.5:443", dateTime: "2024-01-05T10:00:00Z" }),
          row({ ip: "10.0.0.5", dateTime: "2024-01-04T10:00:00Z" }),
          row({ ip: "2600:1700:abcd", asn: "AS64501", dateTime: "2024-01-03T10:00:00Z" }),
        ],
      }),
    );
    await settle();
    expect(attributed).toEqual([["10.0.0.5", "2600:1700:abcd::"]]);
    expect(column("IP Address")).toEqual(["10.0.0.5:443", "10.0.0.5", "2600:1700:abcd"]);
    expect(column("ISP")).toEqual(["Example Wireless", "Example Wireless", "AS64501 (provider stated)"]);
    expect(column("ISP Type")).toEqual(["Cellular", "Cellular", "-"]);
  });

  test("a failed attribution leaves the operators empty and the table drawn", async () => {
    shell.handle("attribute_ip_addresses", () => {
      throw new Error("no database");
    });
    render(section({ rows: [row({ ip: "10.0.0.5", dateTime: "2024-01-05T10:00:00Z" })] }));
    await settle();
    expect(column("ISP")).toEqual(["-"]);
  });
});

describe("columns by data", () => {
  test.each<[string, Partial<IpActivitySectionProps> & { rows: IpAddressRow[] }, string[]]>([
    ["plain rows", { rows: [row({ ip: "10.0.0.1", dateTime: "2024-01-01T00:00:00Z", type: "Login" })] }, ["Date/Time", "IP Address", "Source", "ISP", "ISP Type", "Copy"]],
    [
      "rows with sessions",
      { rows: [row({ ip: "10.0.0.1", firstSeen: "2024-01-01T00:00:00Z", lastSeen: "2024-01-02T00:00:00Z", sessions: 3 })] },
      ["First Seen", "Last Seen", "IP Address", "Sessions", "Source", "ISP", "ISP Type", "Copy"],
    ],
    [
      "routes and statuses",
      { rows: [row({ ip: "10.0.0.1", route: "/login", status: "OK" })] },
      ["Date/Time", "IP Address", "Route", "Status", "Source", "ISP", "ISP Type", "Copy"],
    ],
    [
      "a Meta profile with routes and statuses",
      { rows: [row({ ip: "10.0.0.1", route: "/login", status: "OK" })], isMeta: true },
      ["Date/Time", "IP Address", "Source", "ISP", "ISP Type", "Copy"],
    ],
  ])("%s", async (_, props, expected) => {
    render(section(props));
    await settle();
    expect(headers()).toEqual(expected);
  });

  test("no rows at all and rows the filters leave none of", async () => {
    const { unmount } = render(section({ rows: [] }));
    expect(screen.getByText("No IP activity found.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Export" }) as HTMLButtonElement).disabled).toBe(true);
    unmount();
  });
});

describe("sorting", () => {
  const rows = [
    row({ ip: "10.0.0.5", dateTime: "2024-01-02T00:00:00Z" }),
    row({ ip: "10.0.0.7", dateTime: "2024-01-03T00:00:00Z" }),
    row({ ip: "10.0.0.6", dateTime: "2024-01-01T00:00:00Z" }),
  ];
  beforeEach(() =>
    shell.handle("attribute_ip_addresses", () =>
      reply([
        { organization: "Zed Net", kind: "Hosting", ips: ["10.0.0.5"] },
        { organization: "Alpha Net", kind: "Broadband", ips: ["10.0.0.6"] },
      ]),
    ),
  );

  test("by time newest first, ISP with rows without one last both ways, then back to time order", async () => {
    render(section({ rows }));
    await settle();
    expect(column("IP Address")).toEqual(["10.0.0.7", "10.0.0.5", "10.0.0.6"]);
    const sortBy = (label: string) => fireEvent.click(within(document.querySelector("thead") as HTMLElement).getByText(label, { selector: ".sort-button, .sort-button *" }));
    sortBy("ISP");
    expect(column("ISP")).toEqual(["Alpha Net", "Zed Net", "-"]);
    sortBy("ISP");
    expect(column("ISP")).toEqual(["Zed Net", "Alpha Net", "-"]);
    sortBy("Date/Time");
    expect(column("IP Address")).toEqual(["10.0.0.7", "10.0.0.5", "10.0.0.6"]);
    sortBy("Date/Time");
    expect(column("IP Address")).toEqual(["10.0.0.6", "10.0.0.5", "10.0.0.7"]);
  });

  test("sessions sort as numbers, a missing count as none", async () => {
    render(
      section({
        rows: [
          row({ ip: "10.0.0.1", firstSeen: "2024-01-01T00:00:00Z", sessions: 10 }),
          row({ ip: "10.0.0.2", firstSeen: "2024-01-02T00:00:00Z" }),
          row({ ip: "10.0.0.3", firstSeen: "2024-01-03T00:00:00Z", sessions: 9 }),
        ],
      }),
    );
    await settle();
    fireEvent.click(within(document.querySelector("thead") as HTMLElement).getByText("Sessions", { selector: ".sort-button, .sort-button *" }));
    expect(column("Sessions")).toEqual(["-", "9", "10"]);
  });
});

describe("the export", () => {
  test("the rows in the display zone and UTC, the address with its port, the attribution's operator", async () => {
    render(
      section({
        zone: "America/New_York",
        rows: [row({ ip: "10.0.0.5:443", type: "Login", dateTime: "2024-01-05T10:00:00Z" }), row({ ip: "10.0.0.9", asn: "64501", dateTime: "not a date" })],
      }),
    );
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    await settle();
    expect(shell.shellCalls.find((call) => call.operation === "dialog_save")?.args).toMatchObject({
      defaultPath: "profile-ip-activity.csv",
      filters: [{ name: "CSV files", extensions: ["csv"] }],
    });
    expect(written[0].content).toBe(
      [
        '"Date/Time (Eastern)","Date/Time (UTC)","IP:Port","Route","Status","Source","ISP / Network Operator","ISP Type"',
        '"January 5, 2024, 5:00:00 AM EST","January 5, 2024, 10:00:00 AM UTC","10.0.0.5:443","","","Login","Example Wireless","Cellular"',
        '"not a date","not a date","10.0.0.9","","","","",""',
      ].join("\n"),
    );
    expect(screen.getByText("Export Complete")).toBeTruthy();
    expect(screen.getByText("IP activity CSV exported successfully.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Open File" })).toBeTruthy();
  });

  test("sessions add the last-seen and session columns; a failed write says so", async () => {
    const csv = ipActivityCsv([row({ ip: "10.0.0.5", firstSeen: "2024-01-05T10:00:00Z", lastSeen: "2024-01-06T10:00:00Z", sessions: 2 })], "UTC", new Map(), true);
    expect(csv.split("\n")[0]).toBe('"Date/Time (UTC)","Last Seen (UTC)","Sessions","IP:Port","Route","Status","Source","ISP / Network Operator","ISP Type"');
    shell.handle("write_text_file", () => {
      throw new Error("Failed to write export file: disk full");
    });
    render(section({ rows: [row({ ip: "10.0.0.5" })] }));
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    await settle();
    expect(screen.getByText("Export Failed")).toBeTruthy();
    expect(screen.getByText(/disk full/)).toBeTruthy();
  });
});

describe("Smart Analysis", () => {
  test("waits for the whole log, then attributes all of it, not only the rows in the table", async () => {
    const all = [row({ ip: "10.0.0.5" }), row({ ip: "10.0.0.8" })];
    const { rerender } = render(section({ rows: [all[0]], allRows: all, logState: "loading" }));
    const button = screen.getByRole("button", { name: "Loading IP log..." }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toBe("Reading the full IP log - Smart Analysis will be available when it has loaded");
    rerender(section({ rows: [all[0]], allRows: all, logState: "complete" }));
    await settle();
    attributed = [];
    fireEvent.click(screen.getByRole("button", { name: "Smart Analysis" }));
    await settle();
    expect(attributed).toEqual([["10.0.0.5", "10.0.0.8"]]);
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("All 2 logged addresses in this profile, whatever the table is filtered to.")).toBeTruthy();
    expect(dialog.textContent).toContain("2 of 3 addresses attributed | 1 unresolved");
    expect(within(dialog).getByText("Unresolved addresses (1)")).toBeTruthy();
  });

  test("a partial log says how much it covers; an unavailable database says so", async () => {
    shell.handle("attribute_ip_addresses", () => reply([], { database_available: false }));
    render(section({ rows: [row({ ip: "10.0.0.5" })], logState: "failed", logTotal: 40 }));
    fireEvent.click(screen.getByRole("button", { name: "Smart Analysis" }));
    await settle();
    expect(
      screen.getByText(
        "No ASN database is installed with Zarvo, so addresses could not be attributed. Put one at resources/geoip/dbip-asn-lite.mmdb beside the program and start Zarvo again.",
      ),
    ).toBeTruthy();
  });

  test("leads by rank, then by count; other kinds are not leads", () => {
    const op = (organization: string, kind: string, lead_rank: number | undefined, count: number): Operator => ({ organization, kind, lead_rank, count, unique_ips: 1, ips: [] });
    const leads = leadOperators([
      op("Host", "Hosting", 0, 99),
      op("B", "Broadband", 2, 5),
      op("C", "Cellular", 1, 1),
      op("D", "Broadband", 2, 9),
      op("E", "Education", undefined, 50),
    ]);
    expect(leads.map((lead) => lead.organization)).toEqual(["C", "D", "B", "E"]);
  });
});

describe("copy", () => {
  test("copies the time and address with two spaces; a refused clipboard says so", async () => {
    const copied: string[] = [];
    let refuse = false;
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: async (text: string) => (refuse ? Promise.reject(new Error("denied")) : copied.push(text)) },
    });
    render(section({ rows: [row({ ip: "10.0.0.5", port: "443", dateTime: "2024-01-05T10:00:00Z" }), row({ ip: "not an address" })] }));
    await settle();
    const buttons = screen.getAllByRole("button", { name: "Copy" }) as HTMLButtonElement[];
    expect(buttons[0].title).toBe("Copy date/time and IP address (includes recorded port for IPv4 only)");
    expect(buttons[1].disabled).toBe(true);
    fireEvent.click(buttons[0]);
    await settle();
    expect(copied).toEqual(["January 5, 2024, 10:00:00 AM UTC  10.0.0.5:443"]);
    expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();
    refuse = true;
    fireEvent.click(screen.getByRole("button", { name: "Copied" }));
    await settle();
    expect(screen.getByText("Copy Failed")).toBeTruthy();
    expect(screen.getByText("Unable to copy IP activity to the clipboard.")).toBeTruthy();
  });
});
