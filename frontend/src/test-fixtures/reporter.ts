// An export reporter that writes down what it is told, one line each.
import type { ExportReporter } from "../ui/dialogs/ExportStatus";

export function recordingReporter(): { runner: ExportReporter; reports: string[] } {
  const reports: string[] = [];
  const runner: ExportReporter = {
    start: (title, detail) => reports.push(`start ${title} / ${detail}`),
    finish: () => reports.push("finish"),
    success: (message, path) => reports.push(`success ${message} ${path}`),
    failure: (message) => reports.push(`failure ${message}`),
  };
  return { runner, reports };
}
