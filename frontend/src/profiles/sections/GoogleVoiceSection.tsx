// A Google Voice subscription: who holds the number and how it was last
// used, with the numbers and SIP addresses it forwarded to.

import { formatInZone } from "../../model/returnTime";
import type { GoogleVoiceLine } from "../../model/types";
import { PageBar, usePaging } from "../../tables/PageBar";

function Panel({ title, rows }: { title: string; rows: [string, string | undefined][] }) {
  const shown = rows.filter(([, value]) => value !== undefined && value.trim() !== "");
  return (
    <div className="info-panel" role="group" aria-label={title}>
      <h4>{title}</h4>
      <dl className="device-detail">{shown.map(([label, value]) => [<dt key={`${label}-t`}>{label}</dt>, <dd key={`${label}-d`}>{value}</dd>])}</dl>
    </div>
  );
}

function OneColumn({ title, label, values }: { title: string; label: string; values: string[] }) {
  const paging = usePaging(values.length);
  return (
    <div className="record-table">
      <h4>{title}</h4>
      <PageBar paging={paging} label={`${title} pages`} />
      <table className="records" aria-label={title}>
        <thead>
          <tr>
            <th scope="col">{label}</th>
          </tr>
        </thead>
        <tbody>
          {paging.slice(values).map((value, index) => (
            <tr key={`${index}-${value}`}>
              <td>{value}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <PageBar paging={paging} label={`${title} pages`} />
    </div>
  );
}

export function GoogleVoiceSection({ lines, zone }: { lines: readonly GoogleVoiceLine[]; zone: string }) {
  const time = (value: string | undefined) => (value ? formatInZone(value, zone) : undefined);
  return (
    <>
      {lines.map((line, index) => (
        <div key={index} className="google-voice-line">
          {lines.length > 1 && <h4>{`GOOGLE VOICE ${line.voiceNumber ?? index + 1}`}</h4>}
          <div className="info-panels">
            <Panel
              title="Subscriber"
              rows={[
                ["Voice Number", line.voiceNumber],
                ["Start Time", time(line.startTime)],
                ["Status", line.subscriberStatus],
                ["Type", line.subscriberType],
                ["Email", line.email],
              ]}
            />
            <Panel
              title="Activity"
              rows={[
                ["Signup IP", line.signupIp],
                ["Signup Time Zone", line.timezone],
                ["Last Outbound Call", time(line.lastOutboundCallTime)],
                ["Last Outbound SMS", time(line.lastOutboundSmsTime)],
                ["Country", line.country],
              ]}
            />
          </div>
          {line.forwardingNumbers.length > 0 ? (
            <OneColumn title="GOOGLE VOICE FORWARDING NUMBERS" label="Number" values={line.forwardingNumbers} />
          ) : (
            <p className="dialog-note">No forwarding numbers found.</p>
          )}
          {line.sipAddresses.length > 0 && <OneColumn title="GOOGLE VOICE SIP FORWARDING" label="SIP Address" values={line.sipAddresses} />}
        </div>
      ))}
    </>
  );
}
