// The "associates" section of a batch search's results.

import { useMemo } from "react";
import { batchOf } from "../../model/batchSearch";
import type { Profile } from "../../model/types";
import { firstValue } from "../../model/values";
import { RecordSection } from "../../tables/RecordSection";
import { ASSOCIATE_COLUMNS, associateRows, associatesCsv, associatesFileName } from "./associates";
import { CSV_TYPE, useSectionExport } from "../../exports/sectionExport";

export function AssociatesSection({ profile, zone, sourcePaths }: { profile: Profile; zone: string; sourcePaths?: readonly string[] }) {
  const batch = batchOf(profile.raw);
  const rows = useMemo(() => associateRows(batch), [batch]);
  const exporter = useSectionExport();
  const vendor = firstValue(batch.vendor_name) ?? "";
  const file = firstValue(batch.file);
  return (
    <div className="associates">
      <p className="dialog-note">
        {`${vendor} results for ${rows.length.toLocaleString("en-US")} numbers${file ? ` (${file})` : ""}. On a cellular map, these numbers are named and their addresses placed under Associates, in the column - an address with no coordinates is found there by geocoding, where you allow it.`}
      </p>
      <RecordSection
        title="ASSOCIATES"
        compact
        rows={rows}
        columns={ASSOCIATE_COLUMNS}
        timeKeys={[]}
        defaultSort={{ key: "number", ascending: true }}
        sourcePaths={sourcePaths}
        fallbackSource={profile.source}
        zone={zone}
        exportCsv={{
          title: "Export the associates the filters leave, as CSV",
          onExport: (left) => void exporter.save(associatesCsv(left as Record<string, string>[]), associatesFileName(vendor), CSV_TYPE, "Associates", left.length),
        }}
      />
      {exporter.notice}
    </div>
  );
}
