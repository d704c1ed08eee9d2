import { fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { DateField, readTypedValue } from "./DateField";

test.each<[string, boolean, boolean, string | null]>([
  ["2023-03-02", false, false, "2023-03-02"],
  ["3/2/2023", false, false, "2023-03-02"],
  ["2023-02-29", false, false, null],
  ["2024-02-29", false, false, "2024-02-29"],
  ["2023-13-01", false, false, null],
  ["2023-03-02 10:00", false, false, null],
  ["2023-03-01T05:06", true, true, "2023-03-01T05:06:00"],
  ["03/01/2023 5:06 pm", true, true, "2023-03-01T17:06:00"],
  ["2023-03-01", true, false, "2023-03-01T00:00"],
  ["2023-03-01 25:00", true, true, null],
  ["yesterday", true, true, null],
])("typed %j (time %s, seconds %s) reads as %j", (text, withTime, withSeconds, read) => {
  expect(readTypedValue(text, withTime, withSeconds)).toBe(read);
});

function Field(props: { min?: string; max?: string; opensAt?: "min" | "max"; time?: "seconds"; start?: string; onValue?: (v: string) => void }) {
  const [value, setValue] = useState(props.start ?? "");
  return (
    <DateField
      aria-label="From date"
      min={props.min}
      max={props.max}
      opensAt={props.opensAt}
      time={props.time}
      value={value}
      onChange={(next) => {
        setValue(next);
        props.onValue?.(next);
      }}
    />
  );
}

const calendar = () => screen.getByRole("dialog");
const open = () => fireEvent.click(screen.getByRole("button", { name: "Calendar" }));
const enabledDays = () =>
  within(calendar())
    .getAllByRole("button")
    .filter((b) => b.dataset.day && !(b as HTMLButtonElement).disabled)
    .map((b) => b.dataset.day);

test("an empty field opens on its span's first month, or on the last for a To, and offers only the span's days", () => {
  const { unmount } = render(<Field min="2023-03-27" max="2023-04-02" />);
  open();
  expect(within(calendar()).getByRole("heading").textContent).toBe("March 2023");
  expect(enabledDays()).toEqual(["2023-03-27", "2023-03-28", "2023-03-29", "2023-03-30", "2023-03-31"]);
  expect((within(calendar()).getByRole("button", { name: "Previous month" }) as HTMLButtonElement).disabled).toBe(true);
  fireEvent.click(within(calendar()).getByRole("button", { name: "Next month" }));
  expect(within(calendar()).getByRole("heading").textContent).toBe("April 2023");
  expect(enabledDays()).toEqual(["2023-04-01", "2023-04-02"]);
  expect((within(calendar()).getByRole("button", { name: "Next month" }) as HTMLButtonElement).disabled).toBe(true);
  unmount();

  render(<Field min="2023-03-27" max="2023-04-02" opensAt="max" />);
  open();
  expect(within(calendar()).getByRole("heading").textContent).toBe("April 2023");
});

test("a set value opens its own month; a day picked is the field's value, shown in the field", () => {
  const values: string[] = [];
  render(<Field min="2021-01-05" max="2023-12-20" start="2022-06-15" onValue={(v) => values.push(v)} />);
  open();
  expect(within(calendar()).getByRole("heading").textContent).toBe("June 2022");
  expect(within(calendar()).getByRole("button", { name: "June 15, 2022" }).getAttribute("aria-pressed")).toBe("true");
  fireEvent.click(within(calendar()).getByRole("button", { name: "June 20, 2022" }));
  expect(screen.queryByRole("dialog")).toBeNull();
  expect(values).toEqual(["2022-06-20"]);
  expect((screen.getByLabelText("From date") as HTMLInputElement).value).toBe("06/20/2022");
});

test("a date and time takes the day from the calendar and the time typed beside it; Cancel changes nothing", () => {
  const values: string[] = [];
  render(<Field time="seconds" min="2023-03-01T04:00:00" max="2023-03-09T22:15:00" onValue={(v) => values.push(v)} />);
  open();
  fireEvent.click(within(calendar()).getByRole("button", { name: "Cancel" }));
  expect(values).toEqual([]);
  open();
  expect(enabledDays()).toHaveLength(9);
  fireEvent.click(within(calendar()).getByRole("button", { name: "March 4, 2023" }));
  fireEvent.change(within(calendar()).getByLabelText("From date: time"), { target: { value: "8:30 pm" } });
  fireEvent.click(within(calendar()).getByRole("button", { name: "OK" }));
  expect(values).toEqual(["2023-03-04T20:30:00"]);
  expect((screen.getByLabelText("From date") as HTMLInputElement).value).toBe("03/04/2023 08:30:00 PM");
});

test("typing sets the value once it reads, marks what does not, and an emptied field is cleared", () => {
  const values: string[] = [];
  render(<Field onValue={(v) => values.push(v)} />);
  const field = screen.getByLabelText("From date");
  fireEvent.focus(field);
  fireEvent.change(field, { target: { value: "2023-02-30" } });
  expect(field.getAttribute("aria-invalid")).toBe("true");
  fireEvent.change(field, { target: { value: "2023-03-02" } });
  expect(field.getAttribute("aria-invalid")).toBeNull();
  fireEvent.change(field, { target: { value: "" } });
  expect(values).toEqual(["2023-03-02", ""]);
});
