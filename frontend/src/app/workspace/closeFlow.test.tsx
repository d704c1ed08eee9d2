import { act, fireEvent, render, screen } from "@testing-library/react";
import { installMockShell, type MockShell } from "../../shell/mock";
import { flush } from "../../test/flush";
import { ConfirmHost } from "../dialogs/ConfirmHost";
import { useCloseFlow } from "./closeFlow";

function Frame({ unsaved }: { unsaved: boolean }) {
  useCloseFlow(unsaved);
  return <ConfirmHost />;
}

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
  shell.handle("exit_app", () => new Promise(() => {}));
});

const close = () => act(() => shell.emit("shell:close-requested", {}));

test("with nothing to lose the program ends at once, leaving nothing to restore at the next start", async () => {
  const order: string[] = [];
  for (const command of ["clear_session_snapshot", "clear_parse_checkpoint"]) shell.handle(command, () => void order.push(command));
  shell.handle("exit_app", () => {
    order.push("exit_app");
    return new Promise(() => {});
  });
  localStorage.setItem("zarvodesk.session.v1", "{}");
  render(<Frame unsaved={false} />);
  await flush();
  close();
  await act(flush);
  expect(order.sort()).toEqual(["clear_parse_checkpoint", "clear_session_snapshot", "exit_app"]);
  expect(order.indexOf("exit_app")).toBe(2);
  expect(localStorage.getItem("zarvodesk.session.v1")).toBeNull();
});

test("unsaved work is asked about; further close clicks meanwhile are ignored; keeping it keeps the program", async () => {
  render(<Frame unsaved />);
  await flush();
  close();
  close();
  expect(screen.getAllByRole("alertdialog", { name: "Save this work before closing?" })).toHaveLength(1);
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Keep Working" }));
  });
  expect(shell.callsOf("exit_app")).toEqual([]);

  // A later close asks again, and leaving ends the program.
  close();
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Close Without Saving" }));
  });
  expect(shell.callsOf("exit_app")).toEqual([{}]);
});
