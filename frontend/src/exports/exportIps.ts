// "Export IPs": every IP address the chosen profiles logged, with its network
// operator, as one spreadsheet.
import type { ExportReporter } from "../ui/dialogs/ExportStatus";
import { errorText } from "../util/errorText";
import { addressWithoutPort, caseIpCsv, caseIpTable } from "../model/exportForm";
import { hydrateCaseForExport } from "../model/storeReading";
import type { CaseFile } from "../model/types";
import { asRecord, asRecords } from "../model/values";
import type { ZoneChoice } from "../model/zones";
import { invokeJson, isCancellation } from "../shell";
import { CSV_FILTERS, TextFileSaver } from "./textFileSaver";

export const IP_EXPORT_FILE_NAME = "zarvodesk-ip-export.csv";

/** The organisation of each attributed address; empty when the attribution fails. */
async function networkOperators(addresses: string[]): Promise<Map<string, string>> {
  const operators = new Map<string, string>();
  if (addresses.length === 0) return operators;
  try {
    const answer = asRecord(await invokeJson("attribute_ip_addresses", { addresses }));
    for (const operator of asRecords(answer.operators)) {
      if (typeof operator.organization !== "string") continue;
      for (const ip of Array.isArray(operator.ips) ? operator.ips : [])
        if (typeof ip === "string") operators.set(ip, operator.organization);
    }
  } catch {
    // Without attribution the sheet is still written, its operator column empty.
  }
  return operators;
}

export async function exportIps(caseFile: CaseFile, runner: ExportReporter, zone: ZoneChoice): Promise<void> {
  runner.start("Exporting IP Addresses", "Building CSV export from all parsed profiles...");
  try {
    const full = await hydrateCaseForExport(caseFile);
    const bare = caseIpTable(full, new Map(), zone);
    const ipColumn = bare.headers.indexOf("IP");
    const addresses = [...new Set(bare.rows.map((row) => addressWithoutPort(row[ipColumn])))];
    const operators = await networkOperators(addresses);
    const csv = caseIpCsv(caseIpTable(full, operators, zone));
    runner.finish();
    const path = await TextFileSaver.save(csv, IP_EXPORT_FILE_NAME, CSV_FILTERS);
    if (path) runner.success("All IPs CSV exported successfully.", path);
  } catch (error) {
    runner.finish();
    const message = errorText(error);
    if (!isCancellation(message)) runner.failure(message);
  }
}
