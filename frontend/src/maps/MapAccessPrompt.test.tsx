import { act, fireEvent, render, screen } from "@testing-library/react";
import { MAP_ACCESS_CHANGED, allowMapsThisSession, mapsAllowedThisSession } from "../storage/sessionAccess";
import { settingKeys } from "../storage/settings";
import { mapsAllowed, openMapAccessPrompt } from "./mapAccess";
import { MapAccessPrompt } from "./MapAccessPrompt";

beforeEach(() => {
  localStorage.clear();
  allowMapsThisSession(false);
});

function openPrompt() {
  const changed = vi.fn();
  window.addEventListener(MAP_ACCESS_CHANGED, changed);
  render(<MapAccessPrompt />);
  expect(screen.queryByRole("dialog")).toBeNull();
  act(() => openMapAccessPrompt());
  screen.getByRole("dialog", { name: "Allow maps?" });
  return {
    changed,
    stop: () => window.removeEventListener(MAP_ACCESS_CHANGED, changed),
  };
}

test.each([
  ["Allow for This Session", true, null],
  ["Always Allow", false, "true"],
  ["Not Now", false, null],
])("%s", (button, session, stored) => {
  const { changed, stop } = openPrompt();
  fireEvent.click(screen.getByRole("button", { name: button }));
  expect(screen.queryByRole("dialog")).toBeNull();
  expect(mapsAllowedThisSession()).toBe(session);
  expect(localStorage.getItem(settingKeys.mapAccess)).toBe(stored);
  expect(mapsAllowed()).toBe(session || stored === "true");
  expect(changed).toHaveBeenCalledTimes(button === "Not Now" ? 0 : 1);
  stop();
});
