import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { startCaseTemplate } from "../../model/caseFile";
import type { CaseFile, Connection, Profile } from "../../model/types";
import { installMockShell, type MockShell } from "../../shell/mock";
import { profileOf } from "../../test-fixtures/profile";
import { IP_SETTLE_MS, SharedConnections } from "./DashboardPanels";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
  vi.useFakeTimers();
  shell.handle("find_shared_ip_addresses", () =>
    JSON.stringify({
      shared: [
        {
          ip: "24.0.0.9",
          profiles: [
            { key: "meta:1", count: 2, first: 1709528767, last: 1709528800, uses: [] },
            { key: "meta:2", count: 1, first: 1709528770, last: 1709528770, uses: [] },
          ],
          closest_gap_seconds: 3,
          closest: { first_key: "meta:1", first_time: 1709528767, second_key: "meta:2", second_time: 1709528770 },
        },
      ],
      unreadable: ["meta:2"],
    }),
  );
  shell.handle("attribute_ip_addresses", () => JSON.stringify({ operators: [{ organization: "Example Wireless", kind: "Cellular", ips: ["24.0.0.9"], count: 1, unique_ips: 1 }] }));
});
afterEach(() => vi.useRealTimers());

const person = (id: string, name: string, ip = true): Profile =>
  profileOf({ id, provider: "meta", providerLabel: "FACEBOOK", displayName: name, ipAddresses: ip ? [{ ip: "24.0.0.9", count: 1, dateTime: "2024-03-04T05:06:07Z" }] : [] });

const ref = (p: Profile) => ({ provider: p.provider, providerLabel: p.providerLabel, profileId: p.id, profileIdLabel: p.profileIdLabel, displayName: p.displayName });

function caseOf(profiles: Profile[], connections: Connection[] = []): CaseFile {
  const base = startCaseTemplate();
  return { ...base, connections, providers: base.providers.map((p, at) => (at === 0 ? { ...p, profiles } : p)) };
}

const settle = async (ms = IP_SETTLE_MS) => {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
};

const panel = () => screen.getByRole("region", { name: "Shared Evidence Connections" });

describe("the shared IP comparison", () => {
  test("waits for the profiles to settle, then lists the address with its operator, closest use, caution and hovers", async () => {
    const hana = person("1", "Hana");
    const ivan = person("2", "Ivan");
    const phone: Connection = { id: "phone:5550100199", type: "phone", label: "Shared Phone", value: "5550100199", profileRefs: [ref(hana), ref(ivan)] };
    render(<SharedConnections caseFile={caseOf([hana, ivan], [phone])} />);
    expect(within(panel()).getByText("Comparing IP addresses…")).toBeTruthy();
    await settle(IP_SETTLE_MS - 10);
    expect(shell.callsOf("find_shared_ip_addresses")).toHaveLength(0);
    await settle(10);
    expect(shell.callsOf("find_shared_ip_addresses")).toEqual([
      {
        profiles: [
          { key: "meta:1", store_path: null, events: [{ ip: "24.0.0.9", time: 1709528767, source: "" }] },
          { key: "meta:2", store_path: null, events: [{ ip: "24.0.0.9", time: 1709528767, source: "" }] },
        ],
      },
    ]);
    const row = within(panel()).getByRole("row", { name: /24\.0\.0\.9/ });
    expect(row.textContent).toContain("IP24.0.0.9Example Wireless · Cellularclosest use 3 sec apartMobile carrier address");
    expect(within(row).getByText("FACEBOOK: Hana").getAttribute("title")).toBe("2 uses, Mar 4, 2024 UTC");
    expect(within(panel()).queryByText("Comparing IP addresses…")).toBeNull();
    expect(within(panel()).getByText("The full IP logs of 1 profile could not be read, so only their preview rows were compared.")).toBeTruthy();
    expect(within(panel()).getByText("2 of 2")).toBeTruthy();
  });

  test("a single profile, or profiles without IP data, are never compared", async () => {
    const phone = (a: Profile, b: Profile): Connection => ({ id: "phone:1", type: "phone", label: "Shared Phone", value: "1", profileRefs: [ref(a), ref(b)] });
    const lone = person("1", "Hana");
    const { unmount } = render(<SharedConnections caseFile={caseOf([lone], [phone(lone, person("9", "Elsewhere", false))])} />);
    await settle(2 * IP_SETTLE_MS);
    unmount();
    const a = person("1", "Hana", false);
    const b = person("2", "Ivan", false);
    render(<SharedConnections caseFile={caseOf([a, b], [phone(a, b)])} />);
    expect(within(panel()).queryByText("Comparing IP addresses…")).toBeNull();
    await settle(2 * IP_SETTLE_MS);
    expect(shell.callsOf("find_shared_ip_addresses")).toHaveLength(0);
    expect(within(panel()).queryByText("Comparing IP addresses…")).toBeNull();
  });

  test("a comparison still pending when the profiles change is abandoned, and its late answer dropped", async () => {
    const answers: ((text: string) => void)[] = [];
    shell.handle("find_shared_ip_addresses", () => new Promise<string>((resolve) => answers.push(resolve)));
    const hana = person("1", "Hana");
    const ivan = person("2", "Ivan");
    const jo = person("3", "Jo");
    const phone: Connection = { id: "phone:1", type: "phone", label: "Shared Phone", value: "1", profileRefs: [ref(hana), ref(ivan)] };
    const { rerender } = render(<SharedConnections caseFile={caseOf([hana, ivan], [phone])} />);
    await settle(IP_SETTLE_MS / 2);
    rerender(<SharedConnections caseFile={caseOf([hana, ivan, jo], [phone])} />);
    await settle(IP_SETTLE_MS);
    expect(shell.callsOf("find_shared_ip_addresses").map((args) => (args.profiles as unknown[]).length)).toEqual([3]);
    rerender(<SharedConnections caseFile={caseOf([hana, jo], [phone])} />);
    await settle(IP_SETTLE_MS);
    const reply = (keys: string[]) =>
      JSON.stringify({
        shared: [{ ip: "24.0.0.9", profiles: keys.map((key) => ({ key, count: 1, first: null, last: null, uses: [] })), closest_gap_seconds: null, closest: null }],
        unreadable: [],
      });
    await act(async () => answers[0](reply(["meta:1", "meta:2"])));
    expect(within(panel()).queryByRole("row", { name: /24\.0\.0\.9/ })).toBeNull();
    await act(async () => answers[1](reply(["meta:1", "meta:3"])));
    expect(within(panel()).getByRole("row", { name: /24\.0\.0\.9/ }).textContent).toContain("FACEBOOK: Jo");
  });

  test("when only the stores move, the listed address stays while the same profiles are compared again", async () => {
    const stored = (id: string, name: string, folder: string) => ({ ...person(id, name), raw: { ip_log_store: { path: `${folder}/ip_${id}.sqlite`, count: 1 } } });
    const phone: Connection = { id: "phone:1", type: "phone", label: "Shared Phone", value: "1", profileRefs: [] };
    const { rerender } = render(<SharedConnections caseFile={caseOf([stored("1", "Hana", "/parse"), stored("2", "Ivan", "/parse")], [phone])} />);
    await settle();
    expect(within(panel()).getByText("2 of 2")).toBeTruthy();
    rerender(<SharedConnections caseFile={caseOf([stored("1", "Hana", "/case"), stored("2", "Ivan", "/case")], [phone])} />);
    expect(within(panel()).getByText("Comparing IP addresses…")).toBeTruthy();
    expect(within(panel()).getByText("2 of 2")).toBeTruthy();
    await settle();
    expect(shell.callsOf("find_shared_ip_addresses").map((args) => (args.profiles as { store_path: string }[])[0].store_path)).toEqual(["/parse/ip_1.sqlite", "/case/ip_1.sqlite"]);
    expect(within(panel()).getByRole("row", { name: /24\.0\.0\.9/ })).toBeTruthy();
    rerender(<SharedConnections caseFile={caseOf([stored("1", "Hana", "/case"), stored("3", "Jo", "/case")], [phone])} />);
    expect(within(panel()).getByText("1 of 1"), "other profiles drop the last answer").toBeTruthy();
  });

  test("a failed comparison lists no address and shows no error", async () => {
    shell.handle("find_shared_ip_addresses", () => {
      throw "Failed to compare IP addresses: disk";
    });
    const hana = person("1", "Hana");
    const ivan = person("2", "Ivan");
    render(<SharedConnections caseFile={caseOf([hana, ivan], [{ id: "phone:1", type: "phone", label: "Shared Phone", value: "1", profileRefs: [ref(hana), ref(ivan)] }])} />);
    await settle();
    expect(within(panel()).getByText("1 of 1")).toBeTruthy();
    expect(within(panel()).queryByText(/Comparing|Failed/)).toBeNull();
  });
});

describe("the table's filters and the network", () => {
  const accounts = Array.from({ length: 10 }, (_, n) => person(String(n + 1), `Person ${String(n + 1).padStart(2, "0")}`, false));
  const connection = (n: number, label = "Shared Phone"): Connection => ({
    id: `x:${n}`,
    type: "phone",
    label,
    value: `55501${String(n).padStart(5, "0")}`,
    profileRefs: [ref(accounts[n % 10]), ref(accounts[(n + 1) % 10])],
  });

  test("the Accounts filter counts over the other filter, finds accounts past eight, and names itself in the subtitle", async () => {
    const list = [connection(0), connection(1, "Shared Email"), connection(2), connection(11), connection(4), connection(6), connection(8)];
    render(<SharedConnections caseFile={caseOf(accounts, list)} />);
    const accountsFilter = within(panel()).getByRole<HTMLSelectElement>("combobox", { name: "Filter by account" });
    const options = () => [...accountsFilter.options].map((o) => o.text);
    expect(options().slice(0, 4)).toEqual(["All accounts", "FACEBOOK: Person 01 (1)", "FACEBOOK: Person 02 (3)", "FACEBOOK: Person 03 (3)"]);
    fireEvent.change(within(panel()).getByRole("combobox", { name: "Filter by what was matched on" }), { target: { value: "Email" } });
    expect(options()).toEqual(["All accounts", "FACEBOOK: Person 02 (1)", "FACEBOOK: Person 03 (1)"]);
    fireEvent.change(within(panel()).getByRole("combobox", { name: "Filter by what was matched on" }), { target: { value: "" } });
    fireEvent.change(within(panel()).getByRole("searchbox", { name: "Find an account" }), { target: { value: "04" } });
    expect(options()).toEqual(["All accounts", "FACEBOOK: Person 04 (1)"]);
    fireEvent.change(accountsFilter, { target: { value: "FACEBOOK: Person 04" } });
    expect(within(panel()).getByText("1 of 7")).toBeTruthy();
    fireEvent.click(within(panel()).getByRole("button", { name: "Visualize Network" }));
    const dialog = screen.getByRole("dialog", { name: "Shared Evidence Network" });
    expect(dialog.textContent).toContain("1 shared identifier · FACEBOOK: Person 04");
    expect(within(dialog).getByRole("img", { name: "Diagram of 1 shared identifiers and the profiles they link" })).toBeTruthy();
  });

  test("75 listed connections are drawn; 76 open the refusal", () => {
    const { unmount } = render(
      <SharedConnections
        caseFile={caseOf(
          accounts,
          Array.from({ length: 76 }, (_, n) => connection(n)),
        )}
      />,
    );
    fireEvent.click(within(panel()).getByRole("button", { name: "Visualize Network" }));
    expect(screen.getByRole("dialog", { name: "Too many connections to draw" }).textContent).toContain("76 shared identifiers is more than the network view can draw clearly.");
    unmount();
    render(
      <SharedConnections
        caseFile={caseOf(
          accounts,
          Array.from({ length: 75 }, (_, n) => connection(n)),
        )}
      />,
    );
    fireEvent.click(within(panel()).getByRole("button", { name: "Visualize Network" }));
    const dialog = screen.getByRole("dialog", { name: "Shared Evidence Network" });
    expect(dialog.querySelectorAll(".network-pill")).toHaveLength(75);
    expect(dialog.querySelectorAll(".network-box")).toHaveLength(10);
    expect(within(dialog).getByRole("button", { name: "Copy ▾" })).toBeTruthy();
  });

  test("a row's Visualize draws that identifier; the wheel zooms between 25 % and 400 %; a click selects and Escape deselects", () => {
    render(<SharedConnections caseFile={caseOf(accounts, [connection(0), connection(1)])} />);
    const row = within(panel()).getByRole("row", { name: /5550100001/ });
    fireEvent.click(within(row).getByRole("button", { name: "Visualize" }));
    const dialog = screen.getByRole("dialog", { name: "Shared Phone: 5550100001" });
    const svg = within(dialog).getByRole("img");
    for (let turn = 0; turn < 20; turn++) fireEvent.wheel(svg, { deltaY: -400 });
    expect(within(dialog).getByText("400%")).toBeTruthy();
    for (let turn = 0; turn < 40; turn++) fireEvent.wheel(svg, { deltaY: 400 });
    expect(within(dialog).getByText("25%")).toBeTruthy();
    const pill = dialog.querySelector(".network-pill")!;
    fireEvent.pointerDown(pill, { button: 0, clientX: 10, clientY: 10, pointerId: 1 });
    fireEvent.pointerUp(svg, { button: 0, clientX: 11, clientY: 11, pointerId: 1 });
    const details = within(dialog).getByRole("dialog", { name: "Details of 5550100001" });
    expect(details.textContent).toContain("Shared by 2 profiles");
    expect(within(details).getByRole("button", { name: "Copy" }).getAttribute("title")).toBe("Copy the identifier and the accounts it was seen in");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(within(dialog).queryByRole("dialog", { name: /Details of/ })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Shared Phone: 5550100001" })).toBeTruthy();
  });
});
