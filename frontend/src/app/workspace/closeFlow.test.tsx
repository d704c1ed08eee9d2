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

test("with nothing to lose the program ends at once", async () => {
  render(<Frame unsaved={false} />);
  await flush();
  close();
  expect(shell.callsOf("exit_app")).toEqual([{}]);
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
