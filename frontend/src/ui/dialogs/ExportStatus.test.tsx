import { act, fireEvent, render, screen } from "@testing-library/react";
import { installMockShell, type MockShell } from "../../shell/mock";
import { flush } from "../../test/flush";
import { exportPercent, ExportResultDialog, ExportStatus, useExportReporter, type ExportReporter, type ExportResult } from "./ExportStatus";

let shell: MockShell;
let reporter: ExportReporter;

function Harness() {
  const model = useExportReporter();
  reporter = model.reporter;
  return <ExportStatus model={model} />;
}

beforeEach(async () => {
  shell = installMockShell();
  render(<Harness />);
  await flush();
});

const bar = () => screen.getByRole("progressbar", { name: "Export in progress" });

test.each<[number | undefined, number | undefined, number]>([
  [undefined, undefined, 38],
  [3, undefined, 38],
  [0, 0, 38],
  [0, 40, 8],
  [1, 100, 8],
  [9, 100, 9],
  [1, 3, 33],
  [2, 3, 67],
  [5, 4, 100],
])("with %j of %j done the bar is %i per cent full", (current, total, percent) => {
  expect(exportPercent(current, total)).toBe(percent);
});

test("the overlay counts items, and the program's events move it on", async () => {
  act(() => reporter.start("Exporting profiles", "Writing the reports", { current: 0, total: 4, canCancel: true }));
  expect(screen.getByRole("heading", { name: "Exporting profiles" })).toBeTruthy();
  expect(screen.getByText("Item 1 of 4")).toBeTruthy();
  expect(screen.getByText("Elapsed 0s")).toBeTruthy();
  expect(bar().getAttribute("aria-valuenow")).toBe("8");
  expect(bar().className).toBe("progress-bar");

  act(() => shell.emit("export-progress", { current: 3, total: 4, current_path: "/cases/out/report 3.html" }));
  expect(screen.getByText("Item 3 of 4")).toBeTruthy();
  expect(bar().getAttribute("aria-valuenow")).toBe("75");
  const path = screen.getByTitle("/cases/out/report 3.html");
  expect(path.textContent).toBe("\\cases\\out\\report 3.html");

  act(() => shell.emit("export-progress", { phase: "packaging" }));
  expect(screen.getByText("Packaging ZIP archive...")).toBeTruthy();
  expect(screen.getByText("Item 3 of 4")).toBeTruthy();

  act(() => reporter.finish());
  expect(screen.queryByRole("dialog")).toBeNull();
});

test("a single item is being prepared, with a bar that does not claim a share", () => {
  act(() => reporter.start("Exporting", "One file", { total: 1, current: 1 }));
  expect(screen.getByText("Preparing export files")).toBeTruthy();
  expect(bar().getAttribute("aria-valuenow")).toBeNull();
  expect(bar().className).toContain("indeterminate");
  expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
});

test("the elapsed time runs while the export does", async () => {
  vi.useFakeTimers();
  try {
    act(() => reporter.start("Exporting", "d"));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3_100);
    });
    expect(screen.getByText("Elapsed 3s")).toBeTruthy();
  } finally {
    vi.useRealTimers();
  }
});

test("Cancel asks the program once, and its failure is ignored", async () => {
  shell.handle("cancel_export", () => {
    throw "nothing to cancel";
  });
  act(() => reporter.start("Exporting", "d", { canCancel: true }));
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
  });
  const pressed = screen.getByRole("button", { name: "Canceling..." }) as HTMLButtonElement;
  expect(pressed.disabled).toBe(true);
  fireEvent.click(pressed);
  expect(shell.callsOf("cancel_export")).toEqual([{}]);
  // A new export starts uncancelled.
  act(() => reporter.finish());
  act(() => reporter.start("Again", "d", { canCancel: true }));
  expect(screen.getByRole("button", { name: "Cancel" })).toBeTruthy();
});

describe("the result", () => {
  test("a failure shows its text to copy, and the button says Copied for a while", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    vi.useFakeTimers();
    try {
      act(() => reporter.failure("Failed to write export file: disk full", "/out/a.html"));
      expect(screen.getByRole("heading", { name: "Export Failed" })).toBeTruthy();
      expect(screen.getByText("/out/a.html")).toBeTruthy();
      await act(async () => {
        fireEvent.click(screen.getByRole("button", { name: "Copy Error" }));
      });
      expect(writeText).toHaveBeenCalledWith("Failed to write export file: disk full");
      expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1_600);
      });
      expect(screen.getByRole("button", { name: "Copy Error" })).toBeTruthy();
      expect(screen.queryByRole("button", { name: "Open File" })).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  test("a success with a path opens the file and closes", async () => {
    shell.handle("open_with_system", () => null);
    act(() => reporter.success("3 reports written.", "/out/report.html"));
    expect(screen.getByRole("heading", { name: "Export Complete" })).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Open File" }));
    });
    expect(shell.callsOf("open_with_system")).toEqual([{ target: "/out/report.html" }]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test("a file that will not open turns the dialog into the failure, with the same path", async () => {
    shell.handle("open_with_system", () => {
      throw "No application is registered for this file.";
    });
    act(() => reporter.success("Done.", "/out/report.html"));
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Open File" }));
    });
    expect(screen.getByRole("heading", { name: "Export Failed" })).toBeTruthy();
    expect(screen.getByText("No application is registered for this file.")).toBeTruthy();
    expect(screen.getByText("/out/report.html")).toBeTruthy();
  });

  test("a section's own notice names a file that will not open as such", async () => {
    shell.handle("open_with_system", () => {
      throw "No application is registered for this file.";
    });
    let shown: ExportResult | null = { title: "Export Complete", message: "Smart Analysis report exported.", path: "/out/a.docx", isError: false };
    render(<ExportResultDialog result={shown} onChange={(next) => (shown = next)} openFailureTitle="Unable to Open File" />);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Open File" }));
    });
    expect(shown).toEqual({ title: "Unable to Open File", message: "No application is registered for this file.", path: "/out/a.docx", isError: true });
  });

  test("a success without a path only has OK", () => {
    act(() => reporter.success("Copied to the clipboard."));
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["OK"]);
    fireEvent.click(screen.getByRole("button", { name: "OK" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
