import { render, screen } from "@testing-library/react";
import { App } from "./App";

test("renders the workspace placeholder", () => {
  render(<App />);
  expect(screen.getByRole("heading", { name: "Zarvo" })).toBeTruthy();
});
