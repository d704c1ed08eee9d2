// "Export Profiles": the account evidence of chosen profiles, without message
// content or media, as one interactive HTML report written here, or as PDF
// and Word reports that the back end writes from the profiles' export forms;
// and the e-mail section's Smart Analysis report in Word.
import type { ExportReporter, ExportResult } from "../../ui/dialogs/ExportStatus";
import { errorText } from "../../util/errorText";
import { startingTitle } from "../../storage/settings";
import { zonedExportForm } from "../../model/exportForm";
import { hydrateCaseForExport } from "../../model/storeReading";
import type { CaseFile, Profile } from "../../model/types";
import { isRecord } from "../../model/values";
import { formatInstantInZone, zoneChoice } from "../../model/zones";
import { invokeCommand, isCancellation, saveDialog } from "../../shell";
import { fileNamePart } from "../fileNames";
import { TextFileSaver } from "../textFileSaver";
import { render } from "./profileReportRenderer";
import type { ReportTheme } from "./reportMarkup";

const NO_PROFILES = "No profiles available to export.";

const chosenProfiles = (caseFile: CaseFile): Profile[] => caseFile.providers.flatMap((group) => group.profiles);

/** One part of a file name, "Unknown" when nothing is left of it. */
const namePart = (value: string) => fileNamePart(value) || "Unknown";

/** "{name} ({id}).{extension}" for one profile. */
export function profileFileName(profile: Profile, extension: string): string {
  const name = profile.displayName || profile.primaryIdentifier || profile.id;
  return `${namePart(name)} (${namePart(profile.id)}).${extension}`;
}

/** "zarvodesk-{case}-profiles.html" for several profiles. */
export function caseReportFileName(caseFile: CaseFile): string {
  const { caseNumber, caseName } = caseFile.caseDetails;
  const slug = (caseNumber.trim() || caseName.trim() || "dashboard")
    .replace(/[^A-Za-z0-9_-]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .toLowerCase();
  return `zarvodesk-${slug || "dashboard"}-profiles.html`;
}

const caseZone = (caseFile: CaseFile) => zoneChoice(caseFile.caseDetails.timeZone);

export function reportTitle(caseFile: CaseFile): string {
  const { caseNumber, caseName } = caseFile.caseDetails;
  return `Zarvodesk Dashboard - ${caseNumber.trim() || caseName.trim() || "Dashboard Export"}`;
}

/** The whole HTML report of a case of chosen profiles, loaded in full. */
export function renderProfilesHtml(caseFile: CaseFile, theme: ReportTheme, now: number = Date.now()): string {
  const profiles = chosenProfiles(caseFile);
  const subtitle = `Generated ${formatInstantInZone(now, caseZone(caseFile).value)} | Profiles: ${profiles.length}`;
  const details = { ...caseFile.caseDetails, investigatorTitleShown: startingTitle(caseFile.caseDetails) };
  return render(reportTitle(caseFile), subtitle, profiles, details, theme);
}

function failed(runner: ExportReporter, error: unknown): void {
  runner.finish();
  const message = errorText(error);
  if (!isCancellation(message)) runner.failure(message);
}

export async function exportProfilesHtml(theme: ReportTheme, caseFile: CaseFile, runner: ExportReporter): Promise<void> {
  const profiles = chosenProfiles(caseFile);
  if (profiles.length === 0) {
    runner.failure(NO_PROFILES);
    return;
  }
  runner.start("Exporting Profiles", "Generating combined HTML export...");
  try {
    const full = await hydrateCaseForExport(caseFile);
    const html = renderProfilesHtml(full, theme);
    runner.finish();
    const name = profiles.length === 1 ? profileFileName(profiles[0], "html") : caseReportFileName(caseFile);
    const path = await TextFileSaver.save(html, name, [{ name: "HTML file", extensions: ["html"] }]);
    if (path) runner.success("Selected profiles HTML exported successfully.", path);
  } catch (error) {
    failed(runner, error);
  }
}

export type DocumentFormat = "pdf" | "word";

/** What the back end's case export reads: the case details, and each provider's profiles in their zoned export forms. */
export function caseExportPayload(caseFile: CaseFile, format: DocumentFormat): Record<string, unknown> {
  const zone = caseZone(caseFile);
  return {
    caseDetails: caseFile.caseDetails,
    providers: caseFile.providers.map((group) => ({ ...group, profiles: group.profiles.map((profile) => zonedExportForm(profile, zone)) })),
    exportFormat: format,
  };
}

const DOCUMENT_TEXTS = {
  pdf: { filter: "PDF document", extension: "pdf", label: "PDF", one: "Profile PDF report exported successfully.", many: "Profile PDF reports exported as a ZIP successfully." },
  word: {
    filter: "Word document",
    extension: "docx",
    label: "Word",
    one: "Profile Word report exported successfully.",
    many: "Profile Word reports exported as a ZIP successfully.",
  },
} as const;

/**
 * A back-end export's reply: a JSON object that says it failed throws its
 * error; otherwise the path it names (or the chosen one) and, for a reply
 * that is not JSON, its text as the message.
 */
function readExportReply(reply: string, chosen: string): { path: string; message?: string } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(reply);
  } catch {
    return { path: chosen, message: reply.trim() || undefined };
  }
  if (isRecord(parsed)) {
    if (parsed.ok === false || (parsed.error !== undefined && parsed.error !== null && parsed.error !== "")) {
      throw typeof parsed.error === "string" && parsed.error ? parsed.error : "Unknown error";
    }
    return { path: typeof parsed.output === "string" && parsed.output ? parsed.output : chosen };
  }
  return { path: chosen };
}

export async function exportProfilesDocument(caseFile: CaseFile, format: DocumentFormat, runner: ExportReporter): Promise<void> {
  const profiles = chosenProfiles(caseFile);
  if (profiles.length === 0) {
    runner.failure(NO_PROFILES);
    return;
  }
  const texts = DOCUMENT_TEXTS[format];
  const several = profiles.length > 1;
  const defaultName = several ? `zarvodesk-all-profiles-${format}.zip` : profileFileName(profiles[0], texts.extension);
  const path = await saveDialog({
    defaultPath: defaultName,
    filters: [several ? { name: "ZIP archive", extensions: ["zip"] } : { name: texts.filter, extensions: [texts.extension] }],
  });
  if (!path) return;
  if (several)
    runner.start("Exporting Profiles", `Generating ${texts.label} reports and packaging ZIP...`, {
      current: 0,
      total: profiles.length,
      currentPath: "Preparing profile exports...",
      canCancel: true,
    });
  else runner.start("Exporting Profiles", `Generating ${texts.label} report...`, { current: 1, total: 1, currentPath: defaultName });
  try {
    const full = await hydrateCaseForExport(caseFile);
    const reply = await invokeCommand("export_case_profiles", { caseJson: JSON.stringify(caseExportPayload(full, format)), outputPath: path });
    const result = readExportReply(typeof reply === "string" ? reply : JSON.stringify(reply ?? ""), path);
    runner.finish();
    runner.success(result.message ?? (several ? texts.many : texts.one), result.path);
  } catch (error) {
    failed(runner, error);
  }
}

/** The Export window's "Export Profiles" in the chosen format. */
export function exportProfiles(caseFile: CaseFile, format: "html" | DocumentFormat, theme: ReportTheme, runner: ExportReporter): Promise<void> {
  return format === "html" ? exportProfilesHtml(theme, caseFile, runner) : exportProfilesDocument(caseFile, format, runner);
}

/** The e-mail section's Smart Analysis as a Word report, its times in the case zone; null when the save dialog was cancelled. */
export async function exportEmailSmartAnalysis(analysis: Record<string, unknown>, timeZone: string): Promise<ExportResult | null> {
  const path = await saveDialog({ defaultPath: "email-smart-analysis-report.docx", filters: [{ name: "Word document", extensions: ["docx"] }] });
  if (!path) return null;
  try {
    const document = { ...analysis, timeZone: zoneChoice(timeZone).value };
    const reply = await invokeCommand("export_email_smart_analysis", { analysisJson: JSON.stringify(document), outputPath: path });
    const result = readExportReply(typeof reply === "string" ? reply : JSON.stringify(reply ?? ""), path);
    return { title: "Export Complete", message: result.message ?? "Smart Analysis report exported.", path: result.path, isError: false };
  } catch (error) {
    return { title: "Export Failed", message: errorText(error) || "Unknown error", isError: true };
  }
}
