// The associates of a batch search at a data vendor: one row per number
// searched, and their CSV.

import { writeCsv } from "../../model/csv";
import { fileNamePart } from "../../exports/fileNames";
import { asRecords, firstValue, flattenValues } from "../../model/values";

const text = (value: unknown) => firstValue(value) ?? "";

export const ASSOCIATE_COLUMNS = [
  ["number", "Number"],
  ["names", "Names"],
  ["addresses", "Addresses"],
  ["carrier", "Carrier"],
  ["line", "Line"],
  ["emails", "Email"],
  ["details", "Other Details"],
] as const;

export function associateRows(batch: Record<string, unknown>): Record<string, string>[] {
  return asRecords(batch.associates).map((entry) => ({
    number: text(entry.label),
    names: flattenValues(entry.names).join("; "),
    addresses: asRecords(entry.addresses)
      .map((address) => `${text(address.text)}${address.street_level === false ? " (no street address)" : ""}`)
      .filter((line) => line !== "")
      .join("; "),
    carrier: text(entry.carrier),
    line: [text(entry.line_type), text(entry.line_status)].filter(Boolean).join(", "),
    emails: flattenValues(entry.emails).join("; "),
    details: asRecords(entry.details)
      .map((detail) => `${text(detail.label)}: ${text(detail.value)}`)
      .join("; "),
  }));
}

export function associatesCsv(rows: readonly Record<string, string>[]): string {
  const header = ["Number", "Names", "Addresses", "Carrier", "Line", "Email", "Other details"];
  return writeCsv([header, ...rows.map((row) => ASSOCIATE_COLUMNS.map(([key]) => row[key]))], "plain-lf");
}

/** "<vendor> associates.csv", the vendor's name made fit for a file name. */
export function associatesFileName(vendor: string): string {
  const part = fileNamePart(vendor);
  return part ? `${part} associates.csv` : "associates.csv";
}
