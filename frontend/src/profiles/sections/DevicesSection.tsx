// The devices of an account: one row per device (rows sharing an identifier
// merged), push-token kinds, first and last seen times, a detail panel per
// device, and on Apple accounts the rows the examiner combines by hand.

import { snapchatDevices } from "../../model/profile/socialAccounts";
import { useEffect, useMemo, useState, type MouseEvent } from "react";
import { caseStore } from "../../storage/caseStore";
import { readableModelText } from "../../model/profile/deviceNames";
import { InstagramIdsInText } from "../../providers/instagramLookup";
import {
  applyCombinations,
  combinationsKey,
  deviceFirstSeen,
  deviceLastSeen,
  deviceSuggestion,
  dismissalOf,
  isHex64,
  mergedDevices,
  readCombinations,
  type DeviceCombinations,
  type ShownDevice,
} from "../../model/profile/deviceMerge";
import { tableDisplay, tableMillis } from "../../model/returnTime";
import { citationText } from "../../model/sourceRef";
import type { DeviceRecord, Profile } from "../../model/types";
import { RecordTable, type RecordTableColumn } from "../../tables/RecordTable";
import { sourceMenuFiles, useSourceMenu } from "../../tables/SourceMenu";
import { toggled } from "../../util/sets";

const AD_ID_TYPES: Record<string, string> = {
  idfa: "IDFA (Identifier for Advertisers)",
  idfv: "IDFV (Identifier for Vendor)",
  gaid: "GAID (Google Advertising ID)",
  ssaid: "SSAID (Secure Settings Android ID)",
};

const filled = (value: unknown): value is string => typeof value === "string" && value.trim() !== "";

/** The model a row shows: its most specific model text, advertising-id types written out and model codes named. */
export function deviceModelText(d: DeviceRecord): string {
  const text = [d.modelIdentifier, d.hardwareModel, d.model, d.deviceName, d.kind].find(filled) ?? "";
  return AD_ID_TYPES[text.trim().toLowerCase()] ?? readableModelText(text);
}

/** The kinds of a device's push tokens by their shape, else its OS, else "Yes"; "No" without tokens. */
export function pushTokenKinds(d: DeviceRecord): string {
  const tokens = (d.pushTokens ?? []).filter(filled);
  if (tokens.length === 0) return "No";
  const kinds = new Set<string>();
  for (const token of tokens) {
    if (token.includes(":APA91b")) kinds.add("Google (FCM)");
    else if (isHex64(token)) kinds.add("Apple (APNs)");
  }
  if (kinds.size > 0) return [...kinds].join(" / ");
  const os = d.osType?.trim() ?? "";
  const known: Record<string, string> = { ios: "iOS", android: "Android", ipados: "iPadOS" };
  return known[os.toLowerCase()] ?? (os ? os[0].toUpperCase() + os.slice(1) : "Yes");
}

const tokenKind = (token: string) => (token.includes(":APA91b") ? "Google (FCM)" : isHex64(token) ? "Apple (APNs)" : "Token");

function CopyButton({ text, title, children }: { text: string; title?: string; children: React.ReactNode }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1600);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <button
      type="button"
      title={title}
      onClick={(event) => {
        event.stopPropagation();
        void navigator.clipboard?.writeText(text).then(() => setCopied(true));
      }}
    >
      {copied ? "Copied" : children}
    </button>
  );
}

const DETAIL_FIELDS: [string, (d: DeviceRecord) => string | undefined, string?][] = [
  ["Device ID", (d) => d.deviceId, "deviceId"],
  ["Family Device ID", (d) => d.familyDeviceId, "familyDeviceId"],
  ["UUID", (d) => d.uuid, "uuid"],
  ["Advertiser ID", (d) => d.advertisingId, "advertisingId"],
  ["OS", (d) => [d.osType, d.osVersion].filter(filled).join(" ") || undefined],
  ["Active", (d) => d.active],
  ["Blocked", (d) => d.blockedStatus],
  ["Device Name", (d) => d.deviceName],
  ["Serial Number", (d) => d.serialNumber, "serialNumber"],
  ["IMEI", (d) => d.imei, "imei"],
  ["IMEI 2", (d) => d.imei2, "imei2"],
  ["MEID", (d) => d.meid, "meid"],
  ["ECID", (d) => d.ecid, "ecid"],
  ["UDID", (d) => d.udid, "udid"],
  ["Android ID", (d) => d.androidId, "androidId"],
  ["App Version", (d) => (d as { appVersion?: string }).appVersion],
  ["Browser", (d) => d.browser],
  ["Phone", (d) => d.phoneNumber || (d.phoneNumbers ?? []).join(", ") || undefined, "phoneNumber"],
  ["ICCID", (d) => (d.iccids ?? []).join(", ") || undefined, "iccids"],
  ["IMSI", (d) => (d.imsis ?? []).join(", ") || undefined, "imsis"],
  ["WiFi MAC", (d) => d.wifiMac, "wifiMac"],
  ["Ethernet MAC", (d) => d.ethernetMac, "ethernetMac"],
  ["Bluetooth MAC", (d) => d.bluetoothMac, "bluetoothMac"],
  ["MAC Address", (d) => ([d.wifiMac, d.ethernetMac, d.bluetoothMac].includes(d.macAddress) ? undefined : d.macAddress), "macAddress"],
  ["SIM Network", (d) => d.simNetwork],
  ["Cell Network", (d) => d.cellNetwork],
  ["Data Partition", (d) => d.dataPartitionSize],
  ["Last Lock State", (d) => d.lastLockState],
  ["GrayKey Agent", (d) => d.graykeyAgentVersion],
  ["Backup State", (d) => d.backupState],
];

function memberLine(m: DeviceRecord): string {
  if (filled(m.serialNumber) || filled(m.imei)) return [m.serialNumber && `Serial ${m.serialNumber}`, m.imei && `IMEI ${m.imei}`].filter(Boolean).join(", ");
  if (filled(m.udid)) return `Device GUID ${m.udid}`;
  if (filled(m.deviceId)) return `${m.kind || "Device ID"} ${m.deviceId}`;
  return deviceModelText(m);
}

interface DetailProps {
  device: ShownDevice;
  zone: string;
  onSeparate: (device: ShownDevice) => void;
  onMenu: (event: MouseEvent, device: DeviceRecord, field: string) => void;
}

function DeviceDetail({ device, zone, onSeparate, onMenu }: DetailProps) {
  const combined = device.combinedFrom;
  const tokens = (device.pushTokens ?? []).filter(filled);
  return (
    <div className="device-detail-panel" onClick={(event) => event.stopPropagation()}>
      {combined && (
        <div>
          <p>
            {`Combined by you on ${tableDisplay(combined.at, zone)}`}
            {` from ${combined.members.length} rows the return keeps apart (they share no identifier):`}
          </p>
          <ul>
            {combined.members.map((member, index) => (
              <li key={index}>{memberLine(member)}</li>
            ))}
          </ul>
          <button type="button" onClick={() => onSeparate(device)}>
            Separate
          </button>
        </div>
      )}
      {isHex64(device.deviceId) && (
        <p className="dialog-note">
          The Device ID is 64 hex characters, the shape of an Apple push (APNs) token. Apple does not say it is one: it is the ID Apple's servers stamp on this device's records for
          one iCloud service.
        </p>
      )}
      <dl className="device-detail">
        {DETAIL_FIELDS.map(([label, value, field]) => {
          const text = value(device);
          if (!filled(text)) return null;
          const sources = field ? (device.identifierSources?.[field] ?? []) : [];
          const hover = sources.length > 0 ? sources.map(citationText).join("\n") : citationText(device.source);
          return [
            <dt key={`${label}-t`}>{label}</dt>,
            <dd key={`${label}-d`} title={field ? hover : undefined} onContextMenu={field ? (event) => onMenu(event, device, field) : undefined}>
              {text}
            </dd>,
          ];
        })}
      </dl>
      {(device.associatedUsers ?? []).length > 0 && (
        <div>
          <strong>Associated Users</strong>{" "}
          {device.associatedUsers!.map((user) => (
            <span key={user} className="value-tag">
              <InstagramIdsInText text={user} />
            </span>
          ))}
        </div>
      )}
      {tokens.length > 0 && (
        <div>
          <strong>Push Tokens</strong>
          {device.pushTokenNote && <p className="dialog-note">{device.pushTokenNote}</p>}
          <CopyButton text={tokens.join("\n")}>Copy</CopyButton>
          {tokens.map((token) => (
            <div key={token}>
              <CopyButton text={token} title="Copy push token">
                {`${tokenKind(token)} ${token}`}
              </CopyButton>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

const keyOf = (d: ShownDevice) => JSON.stringify([d.id, d.serialNumber, d.udid, d.deviceId, d.imei, d.uuid, d.combinedFrom?.keys]);

export function DevicesSection({ profile, zone, sourcePaths = [] }: { profile: Profile; zone: string; sourcePaths?: readonly string[] }) {
  const apple = profile.provider === "apple";
  const storageKey = combinationsKey(profile.provider, profile.id);
  const [combinations, setCombinations] = useState<DeviceCombinations>(() => readCombinations(apple ? caseStore.get(storageKey) : null));
  const [open, setOpen] = useState<Set<string>>(new Set());
  const menu = useSourceMenu(sourcePaths);
  const listed = useMemo(() => (profile.provider === "snapchat" ? snapchatDevices(profile.raw) : profile.devices), [profile.provider, profile.raw, profile.devices]);
  const merged = useMemo(() => mergedDevices(listed), [listed]);
  const rows = useMemo(() => (apple ? applyCombinations(merged, combinations) : merged), [apple, merged, combinations]);
  const suggestion = apple ? deviceSuggestion(rows, combinations.dismissed) : undefined;

  const store = (next: DeviceCombinations) => {
    setCombinations(next);
    try {
      caseStore.set(storageKey, JSON.stringify(next));
    } catch {
      // Storage unavailable: the choice holds while the page is open.
    }
  };
  const dismiss = (keys: string[], held: DeviceCombinations) => ({ ...held, dismissed: [...new Set([...held.dismissed, dismissalOf(keys)])] });

  // Discord and Kick write times without a zone that are UTC.
  const utcWhenBare = profile.provider === "discord" || profile.provider === "kick";
  const seenText = (value: string | undefined) => {
    if (!filled(value)) return "";
    const bare = Number.isNaN(tableMillis(value)) && !/(?:UTC|GMT|Z|[+-]\d{2}:?\d{2})$/i.test(value.trim());
    return utcWhenBare && bare ? `${value.trim()} UTC` : tableDisplay(value, zone);
  };
  const columns: RecordTableColumn<ShownDevice>[] = [
    { label: "Make", value: (d) => d.make ?? "", sortValue: (d) => d.make?.toLowerCase() },
    {
      label: "Model",
      value: deviceModelText,
      sortValue: (d) => deviceModelText(d).toLowerCase(),
      render: (d) => (
        <>
          {deviceModelText(d) || "-"}
          {d.combinedFrom && (
            <span className="combined-pill" title="Combined by you from rows the return keeps apart">
              Combined
            </span>
          )}
        </>
      ),
    },
    { label: "Push Token", value: pushTokenKinds, sortValue: (d) => ((d.pushTokens ?? []).some(filled) ? 1 : 0) },
    {
      label: "First Seen",
      value: (d) => seenText(deviceFirstSeen(d)),
      sortValue: (d) => {
        const ms = tableMillis(deviceFirstSeen(d));
        return Number.isNaN(ms) ? null : ms;
      },
      render: (d) => <span title={citationText(d.firstSeenSource) || undefined}>{seenText(deviceFirstSeen(d)) || "-"}</span>,
    },
    {
      label: "Last Seen",
      value: (d) => seenText(deviceLastSeen(d)),
      render: (d) => <span title={citationText(d.lastSeenSource) || undefined}>{seenText(deviceLastSeen(d)) || "-"}</span>,
    },
  ];

  if (rows.length === 0) return <p className="dialog-note">No devices found.</p>;
  return (
    <>
      {suggestion && (
        <div className="device-suggestion" role="region" aria-label="Device suggestion">
          <strong>{suggestion.text}</strong> <span>{suggestion.reason}</span>
          <div>
            <button type="button" onClick={() => store({ ...combinations, combined: [...combinations.combined, { keys: suggestion.keys, at: new Date().toISOString() }] })}>
              Combine
            </button>{" "}
            <button type="button" onClick={() => store(dismiss(suggestion.keys, combinations))}>
              Not the same device
            </button>
          </div>
        </div>
      )}
      <RecordTable
        title="Devices"
        rows={rows}
        columns={columns}
        zone={zone}
        timeLabel="Last Seen"
        tieBreak={deviceModelText}
        hoverOn="first"
        time={(d) => {
          const last = tableMillis(deviceLastSeen(d));
          return Number.isNaN(last) ? tableMillis(deviceFirstSeen(d)) : last;
        }}
        expansion={{
          isOpen: (d) => open.has(keyOf(d)),
          toggle: (d) => setOpen((held) => toggled(held, keyOf(d))),
          label: (d) => deviceModelText(d) || "device",
          render: (d) => (
            <DeviceDetail
              device={d}
              zone={zone}
              onSeparate={(device) => {
                const keys = device.combinedFrom!.keys;
                store(dismiss(keys, { ...combinations, combined: combinations.combined.filter((entry) => dismissalOf(entry.keys) !== dismissalOf(keys)) }));
              }}
              onMenu={(event, device, field) => menu.onContextMenu(event, sourceMenuFiles(device.identifierSources?.[field] ?? [], [], device.source))}
            />
          ),
        }}
      />
      {menu.menu}
    </>
  );
}
