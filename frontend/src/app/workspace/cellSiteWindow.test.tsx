import { act, fireEvent, render, screen } from "@testing-library/react";
import { installMockShell, type MockShell } from "../../shell/mock";
import { flush } from "../../test/flush";
import { openCellSiteDatabase } from "../../cellular/cellSiteDb/cellSiteOpener";
import { useCellSiteDatabaseWindow } from "./cellSiteWindow";

let shell: MockShell;
let left: string[][];

function Host({ viewKey }: { viewKey: string }) {
  const cellSites = useCellSiteDatabaseWindow({ viewKey, openSettings: () => {} });
  return (
    <>
      <button type="button" onClick={() => void cellSites.separate(["/in/lists", "/in/meta.zip"]).then((rest) => left.push(rest))}>
        drop
      </button>
      {cellSites.ui}
    </>
  );
}

beforeEach(() => {
  localStorage.clear();
  left = [];
  shell = installMockShell();
  shell.handle("append_frontend_diagnostic", () => null);
  shell.handle("cell_site_db", ({ action }) =>
    action === "detect" ? [{ path: "/in/lists/a.csv", carrier: "att", group: "/in/lists" }] : action === "job_status" ? null : { job: 1 },
  );
});

test("lists among dropped paths open the window with them and the rest go on as returns; another view puts it aside", async () => {
  const { rerender } = render(<Host viewKey="dashboard" />);
  fireEvent.click(screen.getByRole("button", { name: "drop" }));
  await vi.waitFor(() => expect(left).toEqual([["/in/meta.zip"]]));
  const shown = await screen.findByRole("dialog", { name: "Cell Site Database" });
  await act(flush);
  expect(shell.callsOf("cell_site_db").filter((c) => c.action === "inspect_job")).toEqual([{ action: "inspect_job", args: { paths: ["/in/lists/a.csv"] } }]);

  rerender(<Host viewKey="profile:meta:1" />);
  expect(screen.queryByRole("dialog", { name: "Cell Site Database" })).toBeNull();
  expect(screen.getByRole("status").textContent).toContain("The Cell Site Database is still open.");
  fireEvent.click(screen.getByRole("button", { name: "Return to It" }));
  expect(screen.getByRole("dialog", { name: "Cell Site Database" })).toBe(shown);

  // Opened again from another screen, it keeps what it was doing: the list is not looked at twice.
  act(() => openCellSiteDatabase({ carriers: ["att"] }));
  await act(flush);
  expect(shell.callsOf("cell_site_db").filter((c) => c.action === "inspect_job")).toHaveLength(1);
  fireEvent.click(screen.getByRole("button", { name: "Close" }));
  expect(screen.queryByRole("dialog", { name: "Cell Site Database" })).toBeNull();
});
