import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { TimeInput } from "./TimeInput";

function Harness({ initial = "", withSeconds = true, onValue }: { initial?: string; withSeconds?: boolean; onValue: (v: string) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <TimeInput
      aria-label="Start time"
      value={value}
      withSeconds={withSeconds}
      onChange={(v) => {
        setValue(v);
        onValue(v);
      }}
    />
  );
}

test("the value shows in its display form and a typed time is handed on in 24-hour form", () => {
  const onValue = vi.fn();
  render(<Harness initial="20:05:00" onValue={onValue} />);
  const field = screen.getByRole("textbox", { name: "Start time" }) as HTMLInputElement;
  expect(field.value).toBe("08:05:00 PM");
  expect(field.placeholder).toBe("hh:mm:ss AM");
  fireEvent.focus(field);
  expect([field.selectionStart, field.selectionEnd]).toEqual([0, field.value.length]);
  fireEvent.change(field, { target: { value: "8p" } });
  expect(onValue).toHaveBeenLastCalledWith("20:00:00");
  // Still what the user typed while they type.
  expect(field.value).toBe("8p");
  fireEvent.blur(field);
  expect(field.value).toBe("08:00:00 PM");
});

test("an unreadable time is marked and hands nothing on; Enter shows the last good value", () => {
  const onValue = vi.fn();
  render(<Harness initial="07:00:00" onValue={onValue} />);
  const field = screen.getByRole("textbox", { name: "Start time" }) as HTMLInputElement;
  fireEvent.focus(field);
  fireEvent.change(field, { target: { value: "24:00" } });
  expect(onValue).not.toHaveBeenCalled();
  expect(field.getAttribute("aria-invalid")).toBe("true");
  fireEvent.keyDown(field, { key: "Enter" });
  expect(field.value).toBe("07:00:00 AM");
  expect(field.getAttribute("aria-invalid")).toBeNull();
});

test("an emptied field hands on an empty value", () => {
  const onValue = vi.fn();
  render(<Harness initial="07:00:00" onValue={onValue} />);
  const field = screen.getByRole("textbox", { name: "Start time" });
  fireEvent.change(field, { target: { value: " " } });
  expect(onValue).toHaveBeenLastCalledWith("");
});

test("without seconds the time is hours and minutes", () => {
  const onValue = vi.fn();
  render(<Harness initial="13:30" withSeconds={false} onValue={onValue} />);
  const field = screen.getByRole("textbox", { name: "Start time" }) as HTMLInputElement;
  expect(field.value).toBe("01:30 PM");
  expect(field.placeholder).toBe("hh:mm AM");
  fireEvent.change(field, { target: { value: "2145" } });
  expect(onValue).toHaveBeenLastCalledWith("21:45");
});
