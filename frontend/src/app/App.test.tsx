import { act, render, screen } from "@testing-library/react";
import { App } from "./App";
import { installMockShell } from "../shell/mock";
import { flush } from "../test/flush";

test("the application opens the empty workspace on the dashboard", () => {
  render(<App />);
  expect(screen.getByRole("region", { name: "Dashboard" })).toBeTruthy();
  expect(screen.getByRole("complementary", { name: "Case sidebar" }).textContent).toContain("Case Number:");
});

test("with nothing open, the window's close request ends the program", async () => {
  const shell = installMockShell();
  shell.handle("exit_app", () => new Promise(() => {}));
  render(<App />);
  await flush();
  expect(shell.callsOf("exit_app")).toEqual([]);
  shell.emit("shell:close-requested", {});
  await act(flush);
  expect(shell.callsOf("exit_app")).toEqual([{}]);
});
