// The "usps-tracking" section of a USPS parcel-tracking return.

import { useMemo } from "react";
import { tableDisplay } from "../../model/returnTime";
import type { Profile } from "../../model/types";
import { firstValue, asRecords } from "../../model/values";
import { CSV_FILTERS } from "../../exports/textFileSaver";
import { RecordSection } from "../../tables/RecordSection";
import { useSectionExport } from "../../exports/sectionExport";
import { EVENT_COLUMNS, ipDetailRows, trackingEventRows, trackingEventsCsv, trackingNumberRows, uspsFileName } from "./uspsTracking";

const NUMBER_COLUMNS = [
  ["tracking_number", "Tracking Number"],
  ["lookups", "Times Tracked"],
  ["first", "First Tracked"],
  ["last", "Last Tracked"],
  ["requesters", "Tracked By"],
  ["user_ids", "USPS User IDs"],
] as const;
const IP_COLUMNS = [
  ["ip", "IP Address"],
  ["isp", "ISP"],
  ["asn", "ASN"],
  ["place", "City / Region"],
  ["district_court", "District Court"],
  ["connection_type", "Connection"],
  ["flags", "VPN / Proxy / TOR"],
  ["position", "Latitude, Longitude"],
] as const;
const EVENT_FILTERS = [
  { key: "tracking_number", label: "Tracking Number" },
  { key: "user_id", label: "USPS User ID" },
  { key: "connection_type", label: "Connection" },
];

export function UspsTrackingSection({ profile, zone, sourcePaths }: { profile: Profile; zone: string; sourcePaths?: readonly string[] }) {
  const raw = profile.raw;
  const events = useMemo(() => trackingEventRows(raw), [raw]);
  const numbers = useMemo(() => trackingNumberRows(raw), [raw]);
  const ips = useMemo(() => ipDetailRows(raw), [raw]);
  const exporter = useSectionExport();
  const address = firstValue(raw.usps_address) ?? "";
  const notice = firstValue(raw.usps_notice);
  const runs = asRecords(raw.usps_searches)
    .map((search) => firstValue(search.run) ?? "")
    .filter(Boolean);
  const format = (value: unknown) => tableDisplay(value, zone);
  const common = { compact: true, formatTimestamp: format, sourcePaths, fallbackSource: profile.source, zone };
  return (
    <div className="usps-tracking">
      {notice && <p className="dialog-note">{notice}</p>}
      <p className="dialog-note">
        {`Packages going to ${address || profile.displayName || profile.id}, and every time one was tracked.`}
        {runs.length > 0 && ` Searched ${runs.join(", ")}.`}
        {" Times are shown in the case's time zone; the last column is the time as the results give it, in Central time."}
      </p>
      <RecordSection
        {...common}
        title="TRACKING NUMBERS"
        rows={numbers}
        columns={NUMBER_COLUMNS}
        timeKeys={["first", "last"]}
        multilineKeys={["requesters", "user_ids"]}
        defaultSort={{ key: "first", ascending: true }}
      />
      <RecordSection
        {...common}
        title="TRACKING EVENTS"
        rows={events}
        columns={EVENT_COLUMNS}
        timeKeys={["time"]}
        headerFilters={EVENT_FILTERS}
        pillKeys={["connection_type"]}
        defaultSort={{ key: "time", ascending: true }}
        exportCsv={{
          title: "Export the tracking events the filters leave, as CSV",
          onExport: (left) =>
            void exporter.save(trackingEventsCsv(left as Record<string, string>[]), uspsFileName(address, profile.id), CSV_FILTERS, "USPS tracking events", left.length),
        }}
      />
      {ips.length > 0 && <RecordSection {...common} title="IP DETAILS" rows={ips} columns={IP_COLUMNS} timeKeys={[]} />}
      {exporter.notice}
    </div>
  );
}
