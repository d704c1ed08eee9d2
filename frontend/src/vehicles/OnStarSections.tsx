// The "onstar-vehicle" card and the "onstar-trips" section of an OnStar
// return: the trips table with its ticks and notes, and the trip map, also
// reopened from a saved profile map.

import { lazy, Suspense, useEffect, useMemo, useState } from "react";
import { profileKey } from "../model/caseFile";
import { parseReturnTime, tableDisplay } from "../model/returnTime";
import type { Profile } from "../model/types";
import { firstValue } from "../model/values";
import { OPEN_PROFILE_MAP, readProfileMaps, takeProfileMapRequest, type ProfileMap, type ProfileMapRequest } from "../maps/savedMaps";
import { RecordTable, type RecordTableColumn } from "../tables/RecordTable";
import { FactPanel } from "./FactPanel";
import "./vehicles.css";
import { durationText, localClockText, milesText, mphText, profileFixes, TRIPS_NOTE, tripNotes, tripsOf, vehicleCard, type Trip } from "./onstarTrips";
import { toggled } from "../util/sets";

const OnStarTripMap = lazy(() => import("./OnStarTripMap"));
const TOOL = "onstar-trips";

export function OnStarVehicleCard({ profile, zone }: { profile: Profile; zone: string }) {
  return <FactPanel title="VEHICLE" facts={vehicleCard(profile.raw, zone)} />;
}

const pairText = (pair: [number, number] | undefined) => (pair ? `${pair[0]}, ${pair[1]}` : "");

export function OnStarTripsSection({ profile, zone }: { profile: Profile; zone: string }) {
  const key = profileKey(profile);
  const trips = useMemo(() => tripsOf(profile.raw), [profile.raw]);
  const fixes = useMemo(() => profileFixes(profile), [profile]);
  const vin = firstValue((profile.raw.onstar_vehicle as Record<string, unknown> | undefined)?.vin) ?? "";
  const [ticked, setTicked] = useState<ReadonlySet<number>>(new Set());
  const [map, setMap] = useState<{ trips: number[]; saved?: ProfileMap; id: number } | null>(null);

  // A saved map of this profile asked for from the sidebar.
  useEffect(() => {
    const open = (request: ProfileMapRequest | null) => {
      if (!request) return;
      const saved = readProfileMaps(key).find((m) => m.id === request.mapId);
      if (saved) setMap({ trips: [], saved, id: Date.now() });
    };
    open(takeProfileMapRequest(key, TOOL));
    const listener = () => open(takeProfileMapRequest(key, TOOL));
    window.addEventListener(OPEN_PROFILE_MAP, listener);
    return () => window.removeEventListener(OPEN_PROFILE_MAP, listener);
  }, [key]);

  const toggle = (n: number) => setTicked((held) => toggled(held, n));

  const columns: RecordTableColumn<Trip>[] = [
    {
      label: "",
      value: () => "",
      sortable: false,
      render: (trip) => (
        <input type="checkbox" aria-label={`Select trip ${trip.trip}`} checked={ticked.has(trip.trip)} onChange={() => toggle(trip.trip)} onClick={(e) => e.stopPropagation()} />
      ),
    },
    { label: "Trip", value: (trip) => `Trip ${trip.trip}`, sortValue: (trip) => trip.trip, filter: false },
    {
      label: "Start",
      value: (trip) => tableDisplay(trip.startUtc, zone),
      render: (trip) => <span title={localClockText(trip.startUtc, trip.utcOffset)}>{tableDisplay(trip.startUtc, zone) || "-"}</span>,
    },
    { label: "End", value: (trip) => tableDisplay(trip.endUtc, zone), sortValue: (trip) => parseReturnTime(trip.endUtc), filter: false },
    {
      label: "Duration",
      value: (trip) => durationText(trip.startUtc, trip.endUtc),
      sortValue: (trip) => parseReturnTime(trip.endUtc) - parseReturnTime(trip.startUtc),
      filter: false,
    },
    { label: "Distance", value: (trip) => milesText(trip.distanceM), sortValue: (trip) => trip.distanceM, filter: false },
    { label: "Top Speed", value: (trip) => mphText(trip.maxSpeedKmh), sortValue: (trip) => trip.maxSpeedKmh, filter: false },
    { label: "Fixes", value: (trip) => (trip.points === undefined ? "" : String(trip.points)), sortValue: (trip) => trip.points, filter: false },
    { label: "From", value: (trip) => pairText(trip.start), filter: false },
    { label: "To", value: (trip) => pairText(trip.end), filter: false },
    { label: "Notes", value: tripNotes },
    {
      label: "Map",
      value: () => "",
      sortable: false,
      render: (trip) => (
        <button type="button" title={`Map trip ${trip.trip}: its route, start and end`} onClick={(e) => (e.stopPropagation(), setMap({ trips: [trip.trip], id: Date.now() }))}>
          Map Trip
        </button>
      ),
    },
  ];

  return (
    <div className="onstar-trips">
      <div className="section-actions">
        <button
          type="button"
          title="Map the trips ticked below together, each in its own color"
          disabled={ticked.size === 0}
          onClick={() => setMap({ trips: [...ticked], id: Date.now() })}
        >
          {`Map Selected Trips (${ticked.size})`}
        </button>
        <button type="button" title="Map every trip together, each in its own color" onClick={() => setMap({ trips: trips.map((t) => t.trip), id: Date.now() })}>
          Map All Trips
        </button>
        {ticked.size > 0 && (
          <button type="button" onClick={() => setTicked(new Set())}>
            Clear Selection
          </button>
        )}
      </div>
      <RecordTable title="Trips" rows={trips} columns={columns} zone={zone} time={(trip) => parseReturnTime(trip.startUtc)} timeLabel="Start" defaultOrder="oldest" />
      <p className="dialog-note">{TRIPS_NOTE}</p>
      {map && (
        <Suspense fallback={null}>
          <OnStarTripMap
            key={map.id}
            profileKey={key}
            vin={vin}
            allTrips={trips}
            fixes={fixes}
            tripNumbers={map.trips}
            saved={map.saved}
            zone={zone}
            onClose={() => setMap(null)}
          />
        </Suspense>
      )}
    </div>
  );
}
