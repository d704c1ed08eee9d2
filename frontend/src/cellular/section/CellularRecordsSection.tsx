// A carrier profile's Cellular Records: what its return holds,
// its subscriber, its records by kind, the SIMs and phones it shares with
// other numbers of the case, and the way into the cellular map.
import { useEffect, useState } from "react";
import { recordCount, recordStoreRef } from "../../model/recordStores";
import type { Profile } from "../../model/types";
import { loadCellularPerson } from "../model/cellularRecords";
import { recordRows, returnCarrier, returnRows, sectionNotes, statusRows, subscriberRows, type Row } from "./cellularSection";
import { sharedHardwareText, sharedWith, type SharedImei } from "./sharedHardware";
import { subpoenaAndWarrant } from "../model/tollPairing";
import { orderSearchLocations } from "../model/towerDumpModel";
import "../map/cellularMap.css";

export interface CellularRecordsSectionProps {
  profile: Profile;
  formatTimestamp: (iso: string) => string;
  /** The case's carrier profiles, this one among them. */
  cellularProfiles: readonly Profile[];
  onOpenMap?: () => void;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

function Panel({ title, rows, note }: { title: string; rows: readonly Row[]; note?: string }) {
  if (rows.length === 0) return null;
  return (
    <div className="panel cellular-section-panel" role="group" aria-label={title}>
      <h4>{title}</h4>
      {note && <p className="dialog-note">{note}</p>}
      <dl>
        {rows.map(([label, value], i) => (
          <div key={`${label}-${i}`}>
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}

/** The received count, and the count left once subpoena toll records also in the warrant return are folded. */
function useFoldedCount(profile: Profile): { received: number; folded?: number } {
  const raw = profile.raw;
  const received = recordCount(raw, "cell_events") || (Array.isArray(raw.cell_events) ? raw.cell_events.length : 0);
  const [folded, setFolded] = useState<{ for: number; count: number }>();
  const store = recordStoreRef(raw, "cell_events")?.path;
  useEffect(() => {
    if (!subpoenaAndWarrant(profile)) return;
    let live = true;
    loadCellularPerson(profile, "").then(
      (person) => live && setFolded({ for: received, count: person.events.length }),
      () => undefined,
    );
    return () => {
      live = false;
    };
    // Read again only when the store or the count changes.
  }, [store, received]); // eslint-disable-line react-hooks/exhaustive-deps
  return { received, folded: folded?.for === received && folded.count < received ? folded.count : undefined };
}

export default function CellularRecordsSection({ profile, formatTimestamp, cellularProfiles, onOpenMap }: CellularRecordsSectionProps) {
  const raw = profile.raw;
  const dateText = (text: string) => (/^\d{4}-\d{2}(-\d{2})?$/.test(text) ? text : formatTimestamp(text));
  const seen = (first?: string, last?: string) =>
    first && last ? `${dateText(first)} to ${dateText(last)}` : first || last ? dateText((first || last) as string) : "dates not given";
  const shared = sharedWith(profile, cellularProfiles);
  const { received, folded } = useFoldedCount(profile);
  const dump = isObject(raw.tower_dump) ? raw.tower_dump : undefined;
  const subscriber = isObject(raw.subscriber) ? raw.subscriber : undefined;
  const subscriberShown = subscriberRows(subscriber);
  const cricket = subscriber && isObject(subscriber.cricket) ? subscriberRows(subscriber.cricket) : [];

  const imeiLine = (imei: SharedImei, other: string) =>
    `IMEI ${imei.id}: on this number ${seen(imei.firstSeen, imei.lastSeen)}; on ${other} ${seen(imei.otherFirstSeen, imei.otherLastSeen)}`;

  return (
    <div className="cellular-section">
      <div className="cellular-section-bar">
        <button type="button" disabled={!onOpenMap} title="This number's records first on the cellular map, with the case's other numbers" onClick={onOpenMap}>
          Open Cellular Map
        </button>
        <span className="cellular-section-count">
          {folded !== undefined ? (
            <>
              <strong
                title={`${received - folded} toll records from the subpoena are also in the warrant return: each is counted once, the warrant's, which has the cell sites, as on the map. ${received} as received.`}
              >
                {`${folded.toLocaleString()} records`}
              </strong>{" "}
              <span className="dialog-note">{`${received.toLocaleString()} as received`}</span>
            </>
          ) : (
            <strong>{`${received.toLocaleString()} record${received === 1 ? "" : "s"}`}</strong>
          )}
        </span>
      </div>
      {shared.length > 0 && (
        <div className="cellular-shared" role="alert">
          <strong>⚠ This number shares a SIM or phone with another number in the case</strong>
          {shared.map((entry) => {
            const things = [entry.imsis.length > 0 ? "SIM" : "", entry.imeis.length > 0 ? (entry.imsis.length > 0 ? "and phone" : "phone") : ""].filter(Boolean).join(" ");
            return (
              <div key={`${entry.other.provider}:${entry.other.id}`}>
                <p>{`${sharedHardwareText(entry)} with this number: the same ${things} was used on both. Each number stays its own profile.`}</p>
                {entry.imeis.map((imei) => (
                  <p key={imei.id} className="dialog-note">
                    {imeiLine(imei, entry.otherLabel)}
                  </p>
                ))}
              </div>
            );
          })}
        </div>
      )}
      <div className="cellular-section-panels">
        {dump ? (
          <Panel
            title="Tower Dump & Area Search"
            rows={(
              [
                ["Device", String(raw.phone_label ?? profile.displayName ?? "")],
                ["Carrier", returnCarrier(profile.provider, raw)],
                ["APN", Array.isArray(dump.apns) ? dump.apns.map(String).join(", ") : ""],
                ["Make / Model", Array.isArray(dump.models) ? dump.models.map(String).join(", ") : ""],
                ["Saved", typeof dump.saved_at === "string" ? formatTimestamp(dump.saved_at) : ""],
                ...orderSearchLocations(
                  (Array.isArray(dump.locations) ? dump.locations : []).filter(isObject) as Array<{ name?: string; from_utc?: string; to_utc?: string; records?: number }>,
                ).map((l): Row => {
                  const n = typeof l.records === "number" ? l.records : 0;
                  return [
                    l.name ?? "",
                    `${n.toLocaleString()} record${n === 1 ? "" : "s"}, ${l.from_utc ? formatTimestamp(l.from_utc) : "?"} to ${l.to_utc ? formatTimestamp(l.to_utc) : "?"}`,
                  ];
                }),
              ] as Row[]
            ).filter(([, value]) => value !== "")}
          />
        ) : (
          <Panel title={`${returnCarrier(profile.provider, raw)} Return`} rows={returnRows(raw, dateText)} />
        )}
        {subscriberShown.length > 0 && <Panel title="Subscriber" rows={subscriberShown} />}
        {subscriberShown.length > 0 && <Panel title="Status History" rows={statusRows(subscriber)} />}
        <Panel
          title="Cricket Subscriber"
          note="From AT&T's Cricket report, and kept apart from the AT&T subscriber: it can name someone else, or an earlier period of the number."
          rows={cricket}
        />
        <Panel title="Records" rows={recordRows(raw, dateText)} />
      </div>
      <ul className="cellular-section-notes">
        {sectionNotes(raw).map((note, i) => (
          <li key={i} className="dialog-note">
            {note}
          </li>
        ))}
      </ul>
    </div>
  );
}
