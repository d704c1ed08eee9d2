import { act, render, screen } from "@testing-library/react";
import { BusyOverlay, useBusyOverlay, type BusyKind } from "./BusyOverlay";

let busy: ReturnType<typeof useBusyOverlay>;

function Harness() {
  busy = useBusyOverlay();
  return busy.state ? <BusyOverlay state={busy.state} /> : null;
}

test.each<[BusyKind, string]>([
  ["restore", "Restoring Your Workspace"],
  ["open", "Opening Saved Case"],
  ["merge", "Merging Cases"],
])("%s work is titled %j with the default phase", (kind, title) => {
  render(<Harness />);
  act(() => busy.begin(kind));
  expect(screen.getByRole("heading", { name: title })).toBeTruthy();
  expect(screen.getByText("Restoring workspace")).toBeTruthy();
  expect(screen.getByText("Zarvo is reconnecting the saved workspace.")).toBeTruthy();
  act(() => busy.end());
  expect(screen.queryByRole("dialog")).toBeNull();
});

test("a new phase starts the clock again; changing the phase or detail alone does not", async () => {
  vi.useFakeTimers();
  try {
    render(<Harness />);
    act(() => busy.begin("restore", { path: "/data/parse-checkpoint/last-parse.json", sizeBytes: 3 * 1024 * 1024 }));
    expect(screen.getByText("Source: /data/parse-checkpoint/last-parse.json")).toBeTruthy();
    expect(screen.getByText("Source size: 3.0 MB")).toBeTruthy();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5_000);
    });
    act(() => busy.setPhase("Rebuilding the workspace"));
    act(() => busy.setDetail("Profiles: 12"));
    expect(screen.getByText("Elapsed 5s")).toBeTruthy();
    act(() => busy.startPhase("Building the dashboard", "Counting records"));
    expect(screen.getByText("Elapsed 0s")).toBeTruthy();
    expect(screen.getByText("Building the dashboard")).toBeTruthy();
    expect(screen.getByText("Counting records")).toBeTruthy();
  } finally {
    vi.useRealTimers();
  }
});
