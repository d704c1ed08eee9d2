// The "lyft-activity" section: the rides of a Lyft rider account, each
// opening into its passenger, trip and payment details, their GPS logs as CSV
// and the trip map.

import { lazy, Suspense, useMemo, useState } from "react";
import { errorText } from "../util/errorText";
import { ExportResultDialog, type ExportResult } from "../ui/dialogs/ExportStatus";
import { CSV_FILTERS, TextFileSaver } from "../exports/textFileSaver";
import { tableDisplay } from "../model/returnTime";
import type { Profile } from "../model/types";
import { firstValue } from "../model/values";
import { RecordTable, type RecordTableColumn } from "../tables/RecordTable";
import { FactPanel } from "./FactPanel";
import "./vehicles.css";
import {
  ALL_GPS_FILE,
  allGpsRows,
  canMap,
  gpsCsv,
  gpsRows,
  mappableRides,
  requestedDestinationText,
  requestedPickupText,
  rideCard,
  rideGpsFileName,
  rideMillis,
  rides as ridesOf,
  type Ride,
} from "./lyftTrips";
import { toggled } from "../util/sets";

const LyftTripMap = lazy(() => import("./LyftTripMap"));

const text = (value: unknown) => firstValue(value) ?? "";

export function LyftActivitySection({ profile, zone }: { profile: Profile; zone: string }) {
  const raw = profile.raw;
  const rides = useMemo(() => ridesOf(raw), [raw]);
  const allGps = useMemo(() => allGpsRows(raw), [raw]);
  const mappable = useMemo(() => mappableRides(rides), [rides]);
  const [open, setOpen] = useState<ReadonlySet<Ride>>(new Set());
  const [mapped, setMapped] = useState<number | null>(null);
  const [result, setResult] = useState<ExportResult | null>(null);

  const exportGps = async (rows: Record<string, unknown>[], name: string, done: string) => {
    try {
      const path = await TextFileSaver.save(gpsCsv(rows, zone), name, CSV_FILTERS);
      if (path) setResult({ title: "Export Complete", message: done, path, isError: false });
    } catch (error) {
      setResult({ title: "Export Failed", message: errorText(error), isError: true });
    }
  };

  const columns: RecordTableColumn<Ride>[] = useMemo(
    () => [
      { label: "Date/Time", value: (ride) => (text(ride.ride_requested) ? tableDisplay(text(ride.ride_requested), zone) : "Unknown") },
      { label: "Requested Pickup", value: (ride) => requestedPickupText(ride) || "Unknown pickup" },
      { label: "Drop-off", value: (ride) => requestedDestinationText(ride) || "Unknown drop-off" },
      { label: "Ride Status", value: (ride) => text(ride.status) || "Unknown" },
    ],
    [zone],
  );

  if (rides.length === 0) return <p className="dialog-note">No Lyft rides were located for this account.</p>;

  const card = (ride: Ride) => {
    const n = rides.indexOf(ride) + 1;
    const gps = gpsRows(ride).length;
    const requested = text(ride.ride_requested);
    return (
      <div className="lyft-ride-card">
        <div className="lyft-ride-head">
          <strong>Trip Summary</strong>
          <span>{requested ? tableDisplay(requested, zone) : "Unknown request time"}</span>
          <button type="button" disabled={!canMap(ride)} onClick={() => setMapped(mappable.indexOf(ride))}>
            Map Trip
          </button>
          <button type="button" disabled={gps === 0} onClick={() => void exportGps(gpsRows(ride), rideGpsFileName(ride), "Trip GPS CSV exported successfully.")}>
            Export GPS
          </button>
        </div>
        <p className="dialog-note">
          {`${gps.toLocaleString("en-US")} GPS point${gps === 1 ? "" : "s"}`} · {text(ride.status) || "Status unknown"} · {`Transaction ID: ${text(ride.id) || `ride-${n}`}`}
        </p>
        <div className="section-panels">
          {rideCard(ride, zone).map((group) => (
            <FactPanel key={group.title} title={group.title} facts={group.rows} />
          ))}
        </div>
      </div>
    );
  };

  return (
    <div className="lyft-activity">
      <div className="section-actions">
        <button type="button" disabled={allGps.length === 0} onClick={() => void exportGps(allGps, ALL_GPS_FILE, "Lyft GPS CSV exported successfully.")}>
          Export
        </button>
      </div>
      <RecordTable
        title="Rides"
        rows={rides}
        columns={columns}
        zone={zone}
        time={rideMillis}
        expansion={{
          isOpen: (ride) => open.has(ride),
          toggle: (ride) => setOpen((held) => toggled(held, ride)),
          label: (ride) => `ride ${text(ride.id) || rides.indexOf(ride) + 1}`,
          render: card,
        }}
      />
      {mapped !== null && mapped >= 0 && (
        <Suspense fallback={null}>
          <LyftTripMap rides={mappable} startIndex={mapped} zone={zone} onClose={() => setMapped(null)} />
        </Suspense>
      )}
      {result && <ExportResultDialog result={result} onChange={setResult} />}
    </div>
  );
}
