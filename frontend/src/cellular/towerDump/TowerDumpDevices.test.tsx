import { fireEvent, render, screen, within } from "@testing-library/react";
import TowerDumpDevices, { DEVICE_ROW_PX } from "./TowerDumpDevices";
import type { DeviceSummary } from "./towerDumpSearch";

const devices: DeviceSummary[] = Array.from({ length: 5000 }, (_, n) => ({
  device: `1555${String(n).padStart(7, "0")}`,
  device_from: "number",
  apns: [],
  models: [],
  imsis: [`3104100${String(n).padStart(8, "0")}`],
  matched_as: null,
  places: [{ id: "a", hits: 1, first_utc: "2024-03-01T15:00:00Z", last_utc: "2024-03-01T15:00:00Z", via: ["dumped"], carriers: ["att"] }],
}));

const shown = () =>
  within(screen.getByRole("table", { name: "Devices" }))
    .getAllByRole("row")
    .slice(1)
    .map((row) => row.getAttribute("data-device"));

test("of 5,000 devices only those in view are drawn, the scroll brings the next, and typed digits filter all of them", () => {
  const { container } = render(<TowerDumpDevices devices={devices} targets={[]} zone="UTC" placeName={(id) => id} onRecords={() => {}} />);
  expect(shown().length).toBeLessThan(30);
  expect(shown()[0]).toBe("15550000000");
  const view = container.querySelector(".tower-dump-device-view")!;
  fireEvent.scroll(view, { target: { scrollTop: 4000 * DEVICE_ROW_PX } });
  expect(shown()).toContain("15550004000");
  expect(shown()).not.toContain("15550000000");
  // The last device is reached, and the spacers keep the list's full height.
  const spacers = [...view.querySelectorAll("tr[aria-hidden='true']")].map((row) => parseInt((row as HTMLElement).style.height, 10));
  expect(spacers.reduce((a, b) => a + b, 0) + shown().length * DEVICE_ROW_PX).toBe(5000 * DEVICE_ROW_PX);

  fireEvent.change(screen.getByRole("textbox", { name: "Filter by digits" }), { target: { value: "(555) 000-49" } });
  // 100 devices hold the digits 55500049; the list starts again at its top.
  expect(shown()[0]).toBe("15550004900");
  expect(shown().every((d) => d!.startsWith("155500049"))).toBe(true);
  const rest = [...view.querySelectorAll("tr[aria-hidden='true']")].map((row) => parseInt((row as HTMLElement).style.height, 10));
  expect(rest.reduce((a, b) => a + b, 0) + shown().length * DEVICE_ROW_PX).toBe(100 * DEVICE_ROW_PX);
});

test("a device shows the name cellular analysis gives its number, and a target's label and subscriber, beside its number", () => {
  render(
    <TowerDumpDevices
      devices={devices.slice(0, 3)}
      targets={[{ number: "(555) 000-0001", label: "Target A", subscriber: "Pat Doe" }]}
      names={{ "15550000000": "Boss" }}
      zone="UTC"
      placeName={(id) => id}
      onRecords={() => {}}
    />,
  );
  const cells = within(screen.getByRole("table", { name: "Devices" }))
    .getAllByRole("row")
    .slice(1)
    .map((row) => row.children[0].textContent);
  expect(cells).toEqual(["15550000000 · Boss", "15550000001 Target A (Pat Doe)", "15550000002"]);
});
