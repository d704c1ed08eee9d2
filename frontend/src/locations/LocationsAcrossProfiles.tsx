// The workspace view "Locations across profiles": every mapped point of every
// profile in one table, narrowed by account, data set, time and text, mapped
// together in each account's colour, and searched for points of two accounts
// close in place and time.

import { lazy, Suspense, useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../util/errorText";
import { writeCsv } from "../model/csv";
import { CSV_FILTERS, TextFileSaver } from "../exports/textFileSaver";
import type { LocationMapPoint } from "../maps/LocationMapWindow";
import type { Profile } from "../model/types";
import { zoneLabel } from "../model/zones";
import { DataSetToggles, useHiddenDataSets } from "../profiles/sections/DataSetToggles";
import { addStoredPoints, casePoints, legendAccounts, type CasePoint } from "../profiles/sections/locationRecords";
import { pointPicture, usePointPicture } from "../profiles/sections/pointPictures";
import { useStoredLocationsOfEach } from "../profiles/storedLocations";
import { isCancellation, messageBox } from "../shell";
import { DateRangeFilter } from "../tables/DateRangeFilter";
import { daySpan, NO_BOUNDS, type DateBounds } from "../tables/dateBounds";
import { usePaging } from "../tables/PageBar";
import { SortHeader, TimeOrderToggle } from "../tables/SortHeader";
import { useTimeOrder } from "../tables/timeOrder";
import { ValueFilter } from "../tables/ValueFilter";
import {
  accountEntries,
  acrossCsvRows,
  apartText,
  coLocatedLine,
  DEFAULT_PAGE_SIZE,
  DISTANCE_MILES,
  EXPORT_NAME,
  listPoints,
  nearHover,
  PAGE_SIZES,
  pointTimeText,
  shownNear,
  sortPoints,
  WINDOW_MINUTES,
  type AccountEntry,
  type SortColumn,
} from "./acrossProfiles";
import { distanceApartText } from "./coLocated";
import "./locations.css";
import { toggled, withGroup } from "../util/sets";

const LocationMapWindow = lazy(() => import("../maps/LocationMapWindow"));
const SinglePointMap = lazy(() => import("../maps/SinglePointMap"));

export const VIEW_TITLE = "Locations across profiles";
const READING_NOTE = " Reading photo locations and stored calendars…";

const short = (n: number) => String(Math.round(n * 1e5) / 1e5);

/** The case's points: those of the profiles at once, then those their stores hold. */
function useCasePoints(profiles: readonly Profile[]) {
  const own = useMemo(() => casePoints(profiles), [profiles]);
  const stored = useStoredLocationsOfEach(profiles);
  return useMemo(() => {
    const points = [...own];
    const seen = new Set<string>();
    const failed: string[] = [];
    let reading = false;
    for (const { profile, stored: held } of stored) {
      if (held.state === "reading") {
        reading = true;
        continue;
      }
      addStoredPoints(points, profile, held.records, seen);
      if (held.failed.photos || held.failed.calendar) failed.push(`${profile.providerLabel} ${profile.displayName || profile.id}`);
    }
    return { points, reading, failed };
  }, [own, stored]);
}

export function LocationsAcrossProfiles({ profiles, zone, onOpenProfile }: { profiles: readonly Profile[]; zone: string; onOpenProfile: (profileKey: string) => void }) {
  const { points, reading, failed } = useCasePoints(profiles);
  const legend = useMemo(() => legendAccounts(points), [points]);
  const accounts = useMemo(() => accountEntries(points, legend), [points, legend]);
  const colorOf = useMemo(() => new Map(accounts.map((a) => [a.key, a.color])), [accounts]);
  const profilesWithPoints = accounts.length;

  // data sets, machine-wide
  const { hidden: hiddenNow, setHidden } = useHiddenDataSets();
  const setCounts = useMemo(() => {
    const counts = new Map<string, number>();
    for (const p of points) counts.set(p.dataSet, (counts.get(p.dataSet) ?? 0) + 1);
    return counts;
  }, [points]);

  const spanOf = () =>
    daySpan(
      points.map((p) => p.time),
      zone,
    );

  // filters
  const [bounds, setBounds] = useState<DateBounds>(NO_BOUNDS);
  const [chosen, setChosen] = useState<ReadonlySet<string>>(new Set());
  const [values, setValues] = useState({ provider: "", account: "", description: "" });
  const [coLocated, setCoLocated] = useState(false);
  const [windowMinutes, setWindowMinutes] = useState(WINDOW_MINUTES.initial);
  const [miles, setMiles] = useState(DISTANCE_MILES.initial);
  const [mustContain, setMustContain] = useState<ReadonlySet<string>>(new Set());
  const [search, setSearch] = useState("");
  const listing = useMemo(
    () =>
      listPoints(points, {
        hiddenSets: hiddenNow,
        bounds,
        zone,
        accounts: chosen,
        ...values,
        coLocated,
        windowMinutes,
        miles,
        mustContain,
        search,
      }),
    [points, hiddenNow, bounds, zone, chosen, values, coLocated, windowMinutes, miles, mustContain, search],
  );

  // order
  const [order, setOrder] = useTimeOrder("newest");
  const [sort, setSort] = useState<{ key: SortColumn; ascending: boolean } | null>(null);
  const sorted = useMemo(() => sortPoints(listing.listed, sort, order, listing.near), [listing, sort, order]);
  const filterKey = JSON.stringify([[...hiddenNow], bounds, [...chosen], values, coLocated, windowMinutes, miles, [...mustContain], search, sort, order]);
  const paging = usePaging(sorted.length, filterKey, DEFAULT_PAGE_SIZE);
  const shown = paging.slice(sorted);

  // ticks
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const allKeys = useMemo(() => new Set(points.map((p) => p.key)), [points]);
  useEffect(() => setTicked((t) => new Set([...t].filter((k) => allKeys.has(k)))), [allKeys]);
  const listedTicked = sorted.filter((p) => ticked.has(p.key)).length;
  const headTick = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (headTick.current) headTick.current.indeterminate = listedTicked > 0 && listedTicked < sorted.length;
  }, [listedTicked, sorted.length]);
  const allListedTicked = sorted.length > 0 && listedTicked === sorted.length;

  // maps
  const [map, setMap] = useState<CasePoint[] | null>(null);
  const [single, setSingle] = useState<string | null>(null);
  const oldestFirst = useMemo(() => sortPoints(sorted, null, "oldest", listing.near), [sorted, listing.near]);
  const singleIndex = single ? oldestFirst.findIndex((p) => p.key === single) : -1;
  const singlePoint = singleIndex >= 0 ? oldestFirst[singleIndex] : null;
  const singlePicture = usePointPicture(singlePoint?.key ?? null, singlePoint?.record);
  const toMapPoint = (p: CasePoint): LocationMapPoint => ({
    key: p.key,
    latitude: p.latitude,
    longitude: p.longitude,
    record: p.record,
    time: p.time,
    timeText: pointTimeText(p, zone),
    dataSet: p.dataSet,
    fields: p.calloutFields,
    group: p.profileKey,
    color: colorOf.get(p.profileKey),
    detail: `${p.provider} - ${p.account}`,
    ...pointPicture(p.key, p.record, p),
  });

  // export
  const exportCsv = async () => {
    try {
      const text = writeCsv(acrossCsvRows(sorted, zone, zoneLabel(zone), coLocated ? listing.near : null), "quoted-lf");
      const path = await TextFileSaver.save(text, EXPORT_NAME, CSV_FILTERS);
      if (path) await messageBox({ title: "Export", message: `Exported:\n${path}` });
    } catch (error) {
      const message = errorText(error);
      if (!isCancellation(message)) await messageBox({ title: "Export", message, kind: "error" }).catch(() => window.alert(message));
    }
  };

  const byProvider = useMemo(() => {
    const groups = new Map<string, AccountEntry[]>();
    for (const a of accounts) groups.set(a.provider, [...(groups.get(a.provider) ?? []), a]);
    return [...groups];
  }, [accounts]);
  const chipsShown = (a: AccountEntry) => !coLocated || listing.qualifying.has(a.key) || chosen.has(a.key);
  const menuAccounts = accounts.filter((a) => listing.qualifying.has(a.key) || mustContain.has(a.key));
  const mustLabel = (a: AccountEntry) => `${a.provider} ${a.label}`;
  const chosenMust = accounts.filter((a) => mustContain.has(a.key));
  const [menuOpen, setMenuOpen] = useState(false);
  const sortBy = (key: SortColumn) => setSort((s) => (s?.key === key ? { key, ascending: !s.ascending } : { key, ascending: true }));
  const header = (label: string, key: SortColumn, kind: "text" | "number", inactiveTitle?: string) => (
    <SortHeader label={label} kind={kind} active={sort?.key === key} ascending={sort?.ascending ?? true} onSort={() => sortBy(key)} inactiveTitle={inactiveTitle} />
  );
  const valuesOf = (key: "provider" | "account" | "description") => () => listing.base.map((p) => p[key]);

  return (
    <section className="locations-across" aria-label={VIEW_TITLE}>
      <h2>
        {VIEW_TITLE} <span className="section-count">{sorted.length.toLocaleString("en-US")}</span>
      </h2>
      <p className="dialog-note">
        {`Every mapped point from ${profilesWithPoints} ${profilesWithPoints === 1 ? "profile" : "profiles"}. Tick points from different accounts and map them together; each account keeps its color.`}
        {reading && READING_NOTE}
        {failed.length > 0 && ` Some stored locations could not be read (${failed.join(", ")}).`}
      </p>

      <div className="locations-chips" role="group" aria-label="Accounts">
        {byProvider.map(([provider, entries]) => {
          const visible = entries.filter(chipsShown);
          if (visible.length === 0) return null;
          const allChosen = entries.every((a) => chosen.has(a.key));
          return (
            <span key={provider} className="locations-provider">
              <button
                type="button"
                className="locations-provider-chip"
                aria-pressed={allChosen}
                title={allChosen ? `Stop filtering by ${provider}` : `Show only ${provider}'s accounts (click more to add them)`}
                onClick={() =>
                  setChosen(
                    withGroup(
                      chosen,
                      entries.map((a) => a.key),
                      !allChosen,
                    ),
                  )
                }
              >
                {provider}
              </button>
              {visible.map((a) => (
                <button
                  key={a.key}
                  type="button"
                  className="locations-account-chip"
                  aria-pressed={chosen.has(a.key)}
                  style={{ borderColor: a.color }}
                  title={chosen.has(a.key) ? "Stop filtering by this account" : "Show only this account's points (click more to add them)"}
                  onClick={() => setChosen(toggled(chosen, a.key))}
                >
                  <span className="locations-swatch" style={{ background: a.color }} />
                  {a.label} <span className="section-count">{coLocated ? (listing.qualifying.get(a.key) ?? 0) : a.count}</span>
                </button>
              ))}
            </span>
          );
        })}
        {chosen.size > 0 && (
          <button type="button" onClick={() => setChosen(new Set())}>
            Show all
          </button>
        )}
      </div>
      <DataSetToggles counts={setCounts} hidden={hiddenNow} setHidden={setHidden} />

      <div className="locations-colocated" role="group" aria-label="Co-located">
        <label title={coLocated ? "Show every point again" : "Show only points with a point from another account near them in place and time"}>
          <input type="checkbox" role="switch" checked={coLocated} disabled={!coLocated && accounts.length < 2} onChange={(e) => setCoLocated(e.target.checked)} />
          <strong>Co-located</strong> <span>{coLocated ? "Points with another account this close in time and place" : "Find accounts in the same place at the same time"}</span>
        </label>
        {coLocated && (
          <>
            <label>
              Within{" "}
              <input
                type="range"
                aria-label="Within"
                min={WINDOW_MINUTES.min}
                max={WINDOW_MINUTES.max}
                step={WINDOW_MINUTES.step}
                value={windowMinutes}
                onChange={(e) => setWindowMinutes(Number(e.target.value))}
              />{" "}
              {`${windowMinutes} min`}
            </label>
            <label>
              and{" "}
              <input
                type="range"
                aria-label="and"
                min={DISTANCE_MILES.min}
                max={DISTANCE_MILES.max}
                step={DISTANCE_MILES.step}
                value={miles}
                onChange={(e) => setMiles(Number(e.target.value))}
              />{" "}
              {distanceApartText(miles)}
            </label>
            <span className="locations-must">
              Must contain{" "}
              <button
                type="button"
                aria-haspopup="menu"
                aria-expanded={menuOpen}
                title={chosenMust.length > 0 ? `Every result includes ${chosenMust.map(mustLabel).join(" and ")}` : "Choose accounts every result must include"}
                onClick={() => setMenuOpen(!menuOpen)}
              >
                {chosenMust.length === 0 ? "Any account" : chosenMust.length === 1 ? mustLabel(chosenMust[0]) : `${chosenMust.length} accounts`}
              </button>
              {menuOpen && (
                <div className="locations-must-menu" role="menu" aria-label="Must contain">
                  <button type="button" role="menuitem" onClick={() => setMustContain(new Set())}>
                    Any account
                  </button>
                  {menuAccounts.length === 0 && <p className="dialog-note">No account has a co-located point.</p>}
                  {menuAccounts.map((a) => (
                    <label key={a.key} role="menuitemcheckbox" aria-checked={mustContain.has(a.key)}>
                      <input type="checkbox" checked={mustContain.has(a.key)} onChange={() => setMustContain(toggled(mustContain, a.key))} />
                      {`${mustLabel(a)} (${listing.qualifying.get(a.key) ?? 0})`}
                    </label>
                  ))}
                </div>
              )}
            </span>
            <p className="locations-colocated-line" role="status">
              {coLocatedLine(listing.qualifying, chosen.size > 0 ? chosen.size : accounts.length, mustContain.size)}
            </p>
          </>
        )}
      </div>

      <div className="locations-controls">
        <input type="search" aria-label="Search" placeholder="Provider, account, place…" value={search} onChange={(e) => setSearch(e.target.value)} />
        <DateRangeFilter label="Location dates" bounds={bounds} onBounds={setBounds} spanOf={spanOf} />
        <button type="button" disabled={ticked.size === 0} onClick={() => setMap(points.filter((p) => ticked.has(p.key)))}>
          {`Map Selected (${ticked.size})`}
        </button>
        <button type="button" title="Every location that passes the current filters, on one map" disabled={sorted.length === 0} onClick={() => setMap(sorted)}>
          Map All
        </button>
        <button type="button" disabled={sorted.length === 0} onClick={() => void exportCsv()}>
          Export
        </button>
        <label>
          Rows{" "}
          <select aria-label="Rows" value={paging.size} onChange={(e) => paging.setSize(Number(e.target.value))}>
            {PAGE_SIZES.map((n) => (
              <option key={n} value={n}>
                {n}
              </option>
            ))}
          </select>
        </label>
        {ticked.size > 0 && (
          <button type="button" onClick={() => setTicked(new Set())}>
            Clear selection
          </button>
        )}
        <span>{`Showing ${sorted.length === 0 ? 0 : paging.from + 1}-${paging.to} of ${sorted.length.toLocaleString("en-US")}`}</span>
        <button type="button" disabled={paging.page === 0} onClick={() => paging.setPage(paging.page - 1)}>
          Previous
        </button>
        <button type="button" disabled={paging.page >= paging.pages - 1} onClick={() => paging.setPage(paging.page + 1)}>
          Next
        </button>
      </div>

      {sorted.length === 0 ? (
        <p className="dialog-note">No locations match these filters.</p>
      ) : (
        <table className="record-table locations-table">
          <thead>
            <tr>
              <th>
                <input
                  ref={headTick}
                  type="checkbox"
                  checked={allListedTicked}
                  aria-label={allListedTicked ? "Deselect every listed location" : "Select every listed location"}
                  title={allListedTicked ? "Deselect every listed location" : "Select every listed location"}
                  onChange={() =>
                    setTicked(
                      withGroup(
                        ticked,
                        sorted.map((p) => p.key),
                        !allListedTicked,
                      ),
                    )
                  }
                />
              </th>
              <th>
                Date/Time <TimeOrderToggle order={order} onOrder={(o) => (setSort(null), setOrder(o))} />
              </th>
              <th>
                {header("Provider", "provider", "text")}
                <ValueFilter label="Provider" filter={values.provider} onFilter={(provider) => setValues((v) => ({ ...v, provider }))} values={valuesOf("provider")} />
              </th>
              <th>
                {header("Account", "account", "text")}
                <ValueFilter label="Account" filter={values.account} onFilter={(account) => setValues((v) => ({ ...v, account }))} values={valuesOf("account")} />
              </th>
              <th>
                {header("Description", "description", "text")}
                <ValueFilter
                  label="Description"
                  filter={values.description}
                  onFilter={(description) => setValues((v) => ({ ...v, description }))}
                  values={valuesOf("description")}
                />
              </th>
              <th>{header("Latitude", "latitude", "number")}</th>
              <th>{header("Longitude", "longitude", "number")}</th>
              <th>{header("Radius (m)", "radius", "number")}</th>
              {coLocated && <th>{header("Co-located with", "near", "number", "Sorted by how many other accounts' points are near it")}</th>}
              <th>Map</th>
            </tr>
          </thead>
          <tbody>
            {shown.map((p) => {
              const near = listing.near.get(p.key) ?? [];
              const first = shownNear(near, mustContain);
              return (
                <tr key={p.key}>
                  <td>
                    <input type="checkbox" aria-label={`Select ${p.description}`} checked={ticked.has(p.key)} onChange={() => setTicked(toggled(ticked, p.key))} />
                  </td>
                  <td>{pointTimeText(p, zone) || "-"}</td>
                  <td>
                    <span className="locations-swatch" style={{ background: colorOf.get(p.profileKey) }} /> {p.provider}
                  </td>
                  <td>
                    <button type="button" className="link-button" title={`${p.account}\nOpen this profile`} onClick={() => onOpenProfile(p.profileKey)}>
                      {p.account}
                    </button>
                  </td>
                  <td>{p.description || "-"}</td>
                  <td title={String(p.latitude)}>{short(p.latitude)}</td>
                  <td title={String(p.longitude)}>{short(p.longitude)}</td>
                  <td>{p.radiusMeters !== undefined ? p.radiusMeters.toLocaleString("en-US") : "n/a"}</td>
                  {coLocated && (
                    <td title={nearHover(near)}>
                      {first && (
                        <>
                          <span className="locations-swatch" style={{ background: colorOf.get(first.point.profileKey) }} /> {first.point.account}{" "}
                          <span className="dialog-note">{apartText(first)}</span>
                          {near.length > 1 && <span className="pill">{`+${near.length - 1}`}</span>}
                        </>
                      )}
                    </td>
                  )}
                  <td>
                    <button type="button" onClick={() => setSingle(p.key)}>
                      Map It
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}

      <Suspense fallback={null}>
        {map && (
          <LocationMapWindow
            title={VIEW_TITLE}
            points={map.map(toMapPoint)}
            legend={legend.filter((entry) => map.some((p) => p.profileKey === entry.key)).map(({ key, label, color }) => ({ key, label, color }))}
            onClose={() => setMap(null)}
          />
        )}
        {singlePoint && (
          <SinglePointMap
            latitude={singlePoint.latitude}
            longitude={singlePoint.longitude}
            radiusMeters={singlePoint.radiusMeters}
            subjectLine={`${singlePoint.provider} | ${singlePoint.account}`}
            label={singlePoint.description}
            timeText={pointTimeText(singlePoint, zone)}
            source={singlePoint.record.sourceType}
            fileName={singlePoint.kind === "media" ? singlePoint.description.replace(/ - Media EXIF$/, "") : undefined}
            {...singlePicture}
            onPrevious={() => setSingle(oldestFirst[singleIndex - 1]?.key ?? single)}
            onNext={() => setSingle(oldestFirst[singleIndex + 1]?.key ?? single)}
            previousDisabled={singleIndex <= 0}
            nextDisabled={singleIndex >= oldestFirst.length - 1}
            onClose={() => setSingle(null)}
          />
        )}
      </Suspense>
    </section>
  );
}
