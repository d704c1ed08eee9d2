// Points of two different accounts close in both place and time. The points
// with a time are sorted by time and cut into buckets one window wide, so a
// pair can only lie in one bucket or in two neighbouring ones; inside those,
// a latitude band found by binary search leaves out every point too far north
// or south to be near, a longitude bound for the point's latitude every point
// too far east or west, and only the rest are measured.

import { distanceMeters, EARTH_RADIUS_M } from "../maps/mapPoints";

export const METERS_PER_MILE = 1_609.344;
export const FEET_PER_MILE = 5_280;

/** What the pairing reads of a point; the account is its profile. */
export interface TimedPlace {
  key: string;
  profileKey: string;
  latitude: number;
  longitude: number;
  /** Milliseconds, or null when the point has no time. */
  time: number | null;
}

export interface NearPoint<P> {
  point: P;
  minutes: number;
  miles: number;
}

/** Slack on the latitude band so that rounding never drops a pair the distance keeps. */
const BAND_SLACK_DEGREES = 1e-9;

interface Entry<P> extends NearPoint<P> {
  order: number;
}

/**
 * Every point's near points of other accounts within the window (minutes) and
 * the distance (miles), sorted by miles, then minutes, then time order. Points
 * without a time, or without a near point, are not in the map.
 */
export function coLocatedPoints<P extends TimedPlace>(points: readonly P[], windowMinutes: number, maxMiles: number): Map<string, NearPoint<P>[]> {
  const timed = points.filter((p) => p.time !== null && Number.isFinite(p.time));
  // A stable sort: points of one time keep the order they came in.
  timed.sort((a, b) => (a.time as number) - (b.time as number));
  const windowMs = Math.max(0, windowMinutes) * 60_000;
  const bandRadians = (Math.max(0, maxMiles) * METERS_PER_MILE) / EARTH_RADIUS_M;
  const bandDegrees = bandRadians * (180 / Math.PI) + BAND_SLACK_DEGREES;
  // Two points d apart have sin²(Δλ/2)·cos φ1·cos φ2 ≤ sin²(d/2R); with both latitudes inside the band around
  // φ1 this bounds Δλ. Near a pole, or for a distance that spans the globe, there is no bound.
  const halfChord = Math.sin(Math.min(bandRadians, Math.PI) / 2);
  const longitudeBound = (latitude: number) => {
    const nearest = Math.cos(Math.min(Math.PI / 2, (Math.abs(latitude) * Math.PI) / 180 + bandRadians));
    const ratio = nearest > 0 ? halfChord / nearest : Infinity;
    return ratio >= 1 ? Infinity : 2 * Math.asin(ratio) * (180 / Math.PI) + BAND_SLACK_DEGREES;
  };
  const bounds = timed.map((p) => longitudeBound(p.latitude));
  const tooFarAcross = (i: number, j: number) => {
    let across = Math.abs(timed[i].longitude - timed[j].longitude);
    if (across > 180) across = 360 - across;
    return across > bounds[i];
  };

  // Buckets as runs of the time-sorted list; a window of 0 buckets by the time itself.
  const bucketOf = (time: number) => (windowMs > 0 ? Math.floor(time / windowMs) : time);
  const starts: number[] = [];
  for (let i = 0; i < timed.length; i++) {
    if (i === 0 || bucketOf(timed[i].time as number) !== bucketOf(timed[i - 1].time as number)) starts.push(i);
  }
  starts.push(timed.length);
  // Each bucket's positions in the time order, sorted by latitude.
  const byLatitude = starts.slice(0, -1).map((start, b) => {
    const positions: number[] = [];
    for (let i = start; i < starts[b + 1]; i++) positions.push(i);
    return positions.sort((x, y) => timed[x].latitude - timed[y].latitude);
  });

  const lists = new Map<number, Entry<P>[]>();
  const add = (at: number, entry: Entry<P>) => {
    const list = lists.get(at);
    if (list) list.push(entry);
    else lists.set(at, [entry]);
  };
  const consider = (i: number, j: number) => {
    const a = timed[i];
    const b = timed[j];
    if (a.profileKey === b.profileKey || tooFarAcross(i, j)) return;
    const apart = Math.abs((b.time as number) - (a.time as number));
    if (apart > windowMs) return;
    const miles = distanceMeters(a.latitude, a.longitude, b.latitude, b.longitude) / METERS_PER_MILE;
    if (miles > maxMiles) return;
    const minutes = apart / 60_000;
    add(i, { point: b, minutes, miles, order: j });
    add(j, { point: a, minutes, miles, order: i });
  };
  /** The first position of a latitude-sorted list at or north of the latitude. */
  const firstFrom = (positions: readonly number[], latitude: number) => {
    let low = 0;
    let high = positions.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (timed[positions[middle]].latitude < latitude) low = middle + 1;
      else high = middle;
    }
    return low;
  };

  for (let b = 0; b < byLatitude.length; b++) {
    const own = byLatitude[b];
    // Pairs inside the bucket, each once: from each point northwards through the band.
    for (let k = 0; k < own.length; k++) {
      const north = timed[own[k]].latitude + bandDegrees;
      for (let m = k + 1; m < own.length && timed[own[m]].latitude <= north; m++) consider(own[k], own[m]);
    }
    // Pairs with the next bucket, when it is the neighbouring one in time.
    const next = byLatitude[b + 1];
    if (windowMs === 0 || !next || bucketOf(timed[next[0]].time as number) !== bucketOf(timed[own[0]].time as number) + 1) continue;
    for (const i of own) {
      const { latitude } = timed[i];
      for (let m = firstFrom(next, latitude - bandDegrees); m < next.length && timed[next[m]].latitude <= latitude + bandDegrees; m++) consider(i, next[m]);
    }
  }

  const near = new Map<string, NearPoint<P>[]>();
  for (const [at, list] of lists) {
    list.sort((x, y) => x.miles - y.miles || x.minutes - y.minutes || x.order - y.order);
    near.set(timed[at].key, list);
  }
  return near;
}

/** Under one minute "<seconds> s", else the rounded minutes. */
export function timeApartText(minutes: number): string {
  if (minutes < 1) return `${Math.round(minutes * 60)} s`;
  return `${Math.round(minutes)} min`;
}

/** Under 0.1 mi the rounded feet, else miles with two decimals. */
export function distanceApartText(miles: number): string {
  if (miles < 0.1) return `${Math.round(miles * FEET_PER_MILE).toLocaleString("en-US")} ft`;
  return `${miles.toFixed(2)} mi`;
}
