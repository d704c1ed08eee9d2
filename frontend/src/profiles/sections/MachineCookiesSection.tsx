// "MACHINE COOKIES": the browser cookies Meta saw the account use, each with
// the range of times it was seen and, opened, every one of those times.

import { useCallback, useState } from "react";
import { parseReturnTime } from "../../model/returnTime";
import type { MachineCookie } from "../../model/types";
import { formatInstantInZone } from "../../model/zones";
import { RecordTable, type RecordTableColumn } from "../../tables/RecordTable";
import { toggled } from "../../util/sets";

const cookieTexts = (cookie: MachineCookie) => [cookie.firstSeen, ...cookie.seen].filter((text): text is string => Boolean(text && text.trim()));

/** The latest time of a cookie that reads, in milliseconds; not-a-number when none does. */
export function cookieTime(cookie: MachineCookie): number {
  let latest = Number.NaN;
  for (const text of cookieTexts(cookie)) {
    const ms = parseReturnTime(text);
    if (Number.isFinite(ms) && !(ms <= latest)) latest = ms;
  }
  return latest;
}

/** "<earliest> - <latest>" of the times that read, one time when they agree, else the texts as written. */
export function cookieDateRange(cookie: MachineCookie, zone: string): string {
  const texts = cookieTexts(cookie);
  const times = texts.map(parseReturnTime).filter(Number.isFinite);
  if (times.length > 0) {
    const low = Math.min(...times);
    const high = Math.max(...times);
    return low === high ? formatInstantInZone(low, zone) : `${formatInstantInZone(low, zone)} - ${formatInstantInZone(high, zone)}`;
  }
  if (texts.length === 0) return "-";
  return texts.length === 1 || texts[0] === texts[texts.length - 1] ? texts[0] : `${texts[0]} - ${texts[texts.length - 1]}`;
}

/** Every seen time (else the first seen) in the zone, one a line. */
function seenTimes(cookie: MachineCookie, zone: string): string {
  const texts = cookie.seen.length > 0 ? cookie.seen : cookie.firstSeen ? [cookie.firstSeen] : [];
  if (texts.length === 0) return "-";
  return texts
    .map((text) => {
      const ms = parseReturnTime(text);
      return Number.isFinite(ms) ? formatInstantInZone(ms, zone) : text;
    })
    .join("\n");
}

export function MachineCookiesSection({ cookies, zone }: { cookies: readonly MachineCookie[]; zone: string }) {
  const [open, setOpen] = useState<ReadonlySet<MachineCookie>>(new Set());
  const toggle = useCallback((cookie: MachineCookie) => setOpen((held) => toggled(held, cookie)), []);
  if (cookies.length === 0) return null;
  const columns: RecordTableColumn<MachineCookie>[] = [
    { label: "Cookie ID", value: (cookie) => cookie.cookie },
    {
      label: "Date Range",
      value: (cookie) => cookieDateRange(cookie, zone),
      sortValue: cookieTime,
      render: (cookie) => <span title={cookieDateRange(cookie, zone)}>{cookieDateRange(cookie, zone)}</span>,
    },
  ];
  return (
    <div className="record-section machine-cookies">
      <RecordTable
        title="Cookies seen"
        rows={cookies}
        columns={columns}
        time={cookieTime}
        zone={zone}
        hoverOn="first"
        expansion={{
          isOpen: (cookie) => open.has(cookie),
          toggle,
          label: (cookie) => cookie.cookie || "cookie",
          render: (cookie) => <pre className="cookie-times">{seenTimes(cookie, zone)}</pre>,
        }}
      />
    </div>
  );
}
