// The section of a Google geofence return: what the production holds, its
// windows and devices with the marks of the review, the accounts step 3
// named, the devices' CSV, and the review window, loaded when first opened.
import { lazy, Suspense, useMemo, useState } from "react";
import { writeCsv } from "../../model/csv";
import { CSV_FILTERS } from "../../exports/textFileSaver";
import {
  accountLabel,
  devicesCsvName,
  introduction,
  MARK_LABELS,
  readGeofence,
  readMarks,
  shortDeviceName,
  tableDeviceId,
  withoutFraction,
  type GeofenceData,
  type GeofenceWindow,
} from "../../maps/geofence/geofence";
import type { Profile } from "../../model/types";
import { shownTime } from "../../model/zones";
import { RecordSection, type SectionRow } from "../../tables/RecordSection";
import { useSectionExport } from "../../exports/sectionExport";

const GeofenceWindowMap = lazy(() => import("../../maps/geofence/GeofenceWindow"));

export interface GeofenceSectionProps {
  profile: Profile;
  /** The case's Google profiles, where step 3's accounts are looked for. */
  googleProfiles: readonly Profile[];
  zone: string;
  sourcePaths?: readonly string[];
}

const WINDOW_COLUMNS = [
  ["window", "Window"],
  ["ref", "Google Ref. No."],
  ["from", "From"],
  ["to", "To"],
  ["devices", "Devices"],
  ["points", "Fixes in Fence"],
  ["context", "Context (Step 2)"],
  ["accounts", "Accounts (Step 3)"],
  ["process", "Legal Process"],
  ["case_numbers", "Case Numbers"],
] as const;

const DEVICE_COLUMNS = [
  ["device", "Device"],
  ["mark", "Mark"],
  ["window", "Window"],
  ["step1", "Fixes in Fence"],
  ["first_in", "First In"],
  ["last_in", "Last In"],
  ["step2", "Context Fixes"],
  ["accounts", "Google Account (Step 3)"],
  ["note", "Note"],
] as const;

const CSV_HEAD = ["Reverse Location Obfuscated ID", "Mark", "Window", "Fixes in Fence", "First In", "Last In", "Context Fixes", "Google Account (Step 3)", "Note"];

const count = (n: number | undefined) => (n === undefined ? "" : n.toLocaleString("en-US"));

function windowRow(data: GeofenceData, w: GeofenceWindow, time: (t: string) => string): SectionRow {
  const letter = w.letter;
  return {
    window: w.label,
    ref: w.ref,
    from: w.from,
    to: w.to,
    devices: count(w.devices),
    points: count(w.points),
    context: data.extensions
      .filter((e) => e.of === w.ref)
      .map((e) => `Ref. ${e.ref}: ${count(e.devices)} devices, ${e.from ? time(e.from) : "?"} to ${e.to ? time(e.to) : "?"}`)
      .join("\n"),
    accounts: data.identifications
      .filter((e) => e.of === w.label)
      .map((e) => `Ref. ${e.ref}: ${count(e.devices)} devices`)
      .join("\n"),
    process: letter ? [letter.process, letter.processDate && `dated ${letter.processDate}`, letter.date && `answered ${letter.date}`].filter(Boolean).join(", ") : "",
    case_numbers: letter?.caseNumbers.join(", ") ?? "",
  };
}

export default function GeofenceSection({ profile, googleProfiles, zone, sourcePaths }: GeofenceSectionProps) {
  const data = useMemo(() => readGeofence(profile.raw.geofence), [profile.raw.geofence]);
  const [marks, setMarks] = useState(() => readMarks(profile.id));
  const [review, setReview] = useState<{ device?: string } | null>(null);
  const exporter = useSectionExport();
  const time = (t: string) => shownTime(withoutFraction(t), zone);
  const format = (value: unknown) => (typeof value === "string" && value ? time(value) : "");

  const accounts = useMemo(() => {
    const labels = new Map<string, ReturnType<typeof accountLabel>>();
    for (const id of data.devices.flatMap((d) => d.accounts)) if (!labels.has(id)) labels.set(id, accountLabel(id, googleProfiles));
    return labels;
  }, [data, googleProfiles]);

  const windowRows = useMemo(() => data.windows.map((w) => windowRow(data, w, time)), [data, zone]); // eslint-disable-line react-hooks/exhaustive-deps
  const deviceRows = useMemo(
    () =>
      data.devices.map((d): SectionRow => {
        const mark = marks[d.id];
        return {
          id: d.id,
          device: tableDeviceId(d.id),
          mark: mark?.status ? MARK_LABELS[mark.status] : "",
          window: d.window,
          step1: count(d.step1),
          first_in: d.firstIn ?? "",
          last_in: d.lastIn ?? "",
          step2: count(d.step2),
          accounts: d.accounts.map((a) => accounts.get(a)?.shown ?? a).join("\n"),
          note: mark?.note ?? "",
        };
      }),
    [data, marks, accounts],
  );

  const exportDevices = (rows: SectionRow[]) => {
    const lines = rows.map((row) => {
      const device = data.devices.find((d) => d.id === row.id);
      return [
        String(row.id),
        String(row.mark),
        String(row.window),
        String(row.step1),
        format(row.first_in),
        format(row.last_in),
        String(row.step2),
        (device?.accounts ?? []).join("; "),
        String(row.note),
      ];
    });
    void exporter.save(writeCsv([CSV_HEAD, ...lines], "spreadsheet"), devicesCsvName(profile.id), CSV_FILTERS, "Geofence devices", rows.length);
  };

  const first = data.devices[0];
  return (
    <div className="geofence-section">
      <div className="section-actions">
        <button type="button" title="Every device's fixes on the map, the fence drawn, with filters for source and radius; or one device at a time" onClick={() => setReview({})}>
          Review on Map
        </button>
      </div>
      <p className="geofence-introduction">{introduction(data)}</p>
      <RecordSection
        title="WINDOWS"
        compact
        rows={windowRows}
        columns={WINDOW_COLUMNS}
        timeKeys={["from", "to"]}
        formatTimestamp={format}
        defaultSort={{ key: "from", ascending: true }}
        multilineKeys={["context", "accounts"]}
        sourcePaths={sourcePaths}
        fallbackSource={profile.source}
        zone={zone}
      />
      <RecordSection
        title="DEVICES"
        compact
        rows={deviceRows}
        columns={DEVICE_COLUMNS}
        timeKeys={["first_in", "last_in"]}
        formatTimestamp={format}
        defaultSort={{ key: "first_in", ascending: true }}
        pillKeys={["mark"]}
        multilineKeys={["accounts", "note"]}
        cellActions={{ device: { available: () => true, title: "Open the map on this device", run: (row) => setReview({ device: String(row.id) }) } }}
        cellTitles={{
          accounts: (row) =>
            data.devices
              .find((d) => d.id === row.id)
              ?.accounts.map((a) => accounts.get(a)?.detail ?? a)
              .join("\n"),
        }}
        sourcePaths={sourcePaths}
        fallbackSource={profile.source}
        zone={zone}
        exportCsv={{ title: "The devices listed, with their whole IDs", onExport: (rows) => exportDevices(rows) }}
      />
      {first && (
        <p className="dialog-note geofence-footnote">
          {`On the map a device goes by the last six characters of its ID ("${shortDeviceName(first.id)}" for ${first.id}). The whole ID is in the devices’ Export CSV and on the map’s device panel, to copy.`}
        </p>
      )}
      {exporter.notice}
      {review && (
        <Suspense fallback={null}>
          <GeofenceWindowMap
            profile={profile}
            data={data}
            accounts={accounts}
            zone={zone}
            startDevice={review.device}
            onClose={() => {
              setReview(null);
              setMarks(readMarks(profile.id));
            }}
          />
        </Suspense>
      )}
    </div>
  );
}
