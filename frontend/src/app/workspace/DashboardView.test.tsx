import { render, screen, within } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { startCaseTemplate } from "../../model/caseFile";
import type { CaseFile } from "../../model/types";
import { profileOf } from "../../test-fixtures/profile";
import { DashboardView } from "./DashboardView";

vi.mock("../../shell/commands", () => ({ invokeCommand: vi.fn(async () => 2048) }));

function show(caseFile: CaseFile, onOpenMap = () => {}, onOpenCellular?: () => void, onOpenTowerDump?: () => void) {
  render(
    <DashboardView
      caseFile={caseFile}
      onSourceSize={() => {}}
      onClearWarnings={() => {}}
      badges={null}
      theme="dark"
      onTheme={() => {}}
      onEditCaseDetails={() => {}}
      onExport={caseFile.providers.some((p) => p.profiles.length > 0) ? () => {} : undefined}
      onOpenFile={() => {}}
      onOpenFolder={() => {}}
      onOpenCellular={onOpenCellular}
      onOpenTowerDump={onOpenTowerDump}
      onOpenMap={onOpenMap}
      dropActive={false}
      saveButton={{ label: "Save Case", disabled: false, onClick: () => {} }}
      onClearFiles={() => {}}
      caseList={null}
    />,
  );
  return screen.getByRole("region", { name: "Dashboard" });
}

test("a case without profiles or details shows no hero and no summaries, and Export is disabled", () => {
  const dashboard = show({ ...startCaseTemplate(), warnings: ["one folder was not read"] });
  for (const name of ["Case Overview", "Parse Job Summary", "Evidence Summary", "Shared Evidence Connections"])
    expect(within(dashboard).queryByRole("region", { name })).toBeNull();
  expect(within(dashboard).getByRole<HTMLButtonElement>("button", { name: "Export" }).disabled).toBe(true);
  expect(within(dashboard).getByRole("region", { name: "Parser Warnings" }).textContent).toContain("one folder was not read");
});

test("a case with profiles and details shows them, with the size measured for its paths and the calls its reader lists", async () => {
  const base = startCaseTemplate();
  const caseFile: CaseFile = {
    ...base,
    caseDetails: { ...base.caseDetails, agency: "County PD" },
    sourcePaths: ["/r/a.zip"],
    providers: base.providers.map((p, at) =>
      at === 0 ? { ...p, profiles: [profileOf({ id: "1", raw: { meta_communications: [{ body: "Video chat ended", category: "Calls" }] } })] } : p,
    ),
  };
  const dashboard = show(caseFile);
  const details = within(dashboard).getByRole("region", { name: "Case Overview" });
  expect(details.textContent).toContain("County PD");
  expect(details.textContent).toContain("Case Number-");
  const summary = within(dashboard).getByRole("region", { name: "Parse Job Summary" });
  expect(await within(summary).findByText("2.0 KB")).toBeTruthy();
  const calls = within(within(dashboard).getByRole("region", { name: "Evidence Summary" })).getByText("Calls").parentElement!;
  await vi.waitFor(() => expect(calls.querySelector("strong")?.textContent).toBe("1"));
  expect(within(dashboard).getByRole<HTMLButtonElement>("button", { name: "Export" }).disabled).toBe(false);
});

// The provider tools' cards (the Apple download, the Instagram lookup) come from the workspace and stand after these.
test("the Map, Cellular Analysis and Tower Dump cards open their windows, the IMEI checker stands among the tools; those this version lacks say so", async () => {
  const onOpenMap = vi.fn();
  const onOpenCellular = vi.fn();
  const onOpenTowerDump = vi.fn();
  const tools = within(show(startCaseTemplate(), onOpenMap, onOpenCellular, onOpenTowerDump)).getByRole("region", { name: "Tools" });
  // The cellular tool is a chunk of its own, drawn once it has loaded.
  await within(tools).findByRole("heading", { name: "Cellular Analysis" });
  const [mapOpen, cellularOpen, towerDumpOpen] = within(tools).getAllByRole("button", { name: "Open" });
  mapOpen.click();
  cellularOpen.click();
  towerDumpOpen.click();
  expect(onOpenMap).toHaveBeenCalledOnce();
  expect(onOpenCellular).toHaveBeenCalledOnce();
  expect(onOpenTowerDump).toHaveBeenCalledOnce();
  expect(
    within(tools)
      .getAllByRole("button")
      .map((b) => b.textContent),
  ).toEqual(["Open", "Open", "Open", "Check"]);
  expect([...tools.querySelectorAll("h3")].map((h) => h.textContent)).toEqual(["Map", "Cellular Analysis", "Tower Dump", "Cell Site Database", "IMEI Checker"]);
  expect(tools.querySelector("[data-feature='zarvo-cellular-analysis']")).not.toBeNull();
  expect(tools.textContent).not.toContain("Tower Dump is not available");
  expect(tools.textContent).toContain("Cell Site Database is not available in this version of Zarvo yet.");
});
