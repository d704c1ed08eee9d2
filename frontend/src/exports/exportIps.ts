// "Export IPs": every IP address the chosen profiles logged, with its network
// operator, as one spreadsheet.
import type { ExportReporter } from "../ui/dialogs/ExportStatus";
import { NO_ASN_DATABASE_FOR_EXPORT } from "../util/dataFiles";
import { errorText } from "../util/errorText";
import { addressWithoutPort, caseIpCsv, caseIpTable } from "../model/exportForm";
import { hydrateCaseForExport } from "../model/storeReading";
import type { CaseFile } from "../model/types";
import { asRecord, asRecords } from "../model/values";
import type { ZoneChoice } from "../model/zones";
import { invokeJson, isCancellation } from "../shell";
import { CSV_FILTERS, TextFileSaver } from "./textFileSaver";

export const IP_EXPORT_FILE_NAME = "zarvodesk-ip-export.csv";

/**
 * The organisation of each attributed address; empty when the attribution
 * fails. `noDatabase` tells that the program has no ASN database to name them.
 */
async function networkOperators(addresses: string[]): Promise<{ operators: Map<string, string>; noDatabase: boolean }> {
  const operators = new Map<string, string>();
  if (addresses.length === 0) return { operators, noDatabase: false };
  try {
    const answer = asRecord(await invokeJson("attribute_ip_addresses", { addresses }));
    for (const operator of asRecords(answer.operators)) {
      if (typeof operator.organization !== "string") continue;
      for (const ip of Array.isArray(operator.ips) ? operator.ips : []) if (typeof ip === "string") operators.set(ip, operator.organization);
    }
    return { operators, noDatabase: answer.database_available === false };
  } catch {
    // Without attribution the sheet is still written, its operator column empty.
    return { operators, noDatabase: false };
  }
}

export async function exportIps(caseFile: CaseFile, runner: ExportReporter, zone: ZoneChoice): Promise<void> {
  runner.start("Exporting IP Addresses", "Building CSV export from all parsed profiles...");
  try {
    const full = await hydrateCaseForExport(caseFile);
    const bare = caseIpTable(full, new Map(), zone);
    const ipColumn = bare.headers.indexOf("IP");
    const addresses = [...new Set(bare.rows.map((row) => addressWithoutPort(row[ipColumn])))];
    const { operators, noDatabase } = await networkOperators(addresses);
    const csv = caseIpCsv(caseIpTable(full, operators, zone));
    runner.finish();
    const path = await TextFileSaver.save(csv, IP_EXPORT_FILE_NAME, CSV_FILTERS);
    if (path) runner.success(`All IPs CSV exported successfully.${noDatabase ? ` ${NO_ASN_DATABASE_FOR_EXPORT}` : ""}`, path);
  } catch (error) {
    runner.finish();
    const message = errorText(error);
    if (!isCancellation(message)) runner.failure(message);
  }
}
