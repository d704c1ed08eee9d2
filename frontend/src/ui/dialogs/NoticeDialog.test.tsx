import { fireEvent, render, screen } from "@testing-library/react";
import { NoticeDialog, type Notice } from "./NoticeDialog";

const show = (notice: Notice) => {
  const onClose = vi.fn();
  render(<NoticeDialog notice={notice} onClose={onClose} />);
  return onClose;
};

test("a notice shows one paragraph per part of its message and OK clears it", () => {
  const onClose = show({ title: "Zarvo Reopened Your Case", message: "First part.\n\nSecond part." });
  expect(screen.getAllByRole("paragraph").map((p) => p.textContent)).toEqual(["First part.", "Second part."]);
  fireEvent.click(screen.getByRole("button", { name: "OK" }));
  expect(onClose).toHaveBeenCalled();
});

test.each<[string, boolean, string[], string]>([
  ["an action beside OK", false, ["Save Case…", "OK"], "secondary"],
  ["an action that replaces OK", true, ["Save Case…"], "primary"],
])("%s clears the notice, then runs", (_, only, buttons, style) => {
  const order: string[] = [];
  const onClose = vi.fn(() => order.push("cleared"));
  render(<NoticeDialog notice={{ title: "Tip", message: "m", action: { label: "Save Case…", run: () => order.push("ran"), only } }} onClose={onClose} />);
  expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(buttons);
  const action = screen.getByRole("button", { name: "Save Case…" });
  expect(action.className).toBe(style);
  fireEvent.click(action);
  expect(order).toEqual(["cleared", "ran"]);
});
