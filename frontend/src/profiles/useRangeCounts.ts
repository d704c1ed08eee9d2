// A profile's counts in the date range, kept current as the shared cache learns them.

import { useEffect, useMemo, useState } from "react";
import { assembleRangeResult, rangeCountCache, startStoreCounts, storeCountJobs, type RangeBounds, type RangeResult } from "../model/rangeCounts";
import type { Profile } from "../model/types";

export function useRangeCounts(profile: Profile, range: RangeBounds): RangeResult {
  const [version, setVersion] = useState(rangeCountCache.version);
  useEffect(() => rangeCountCache.subscribe(() => setVersion(rangeCountCache.version)), []);
  const { from, to } = range;
  const jobs = useMemo(() => storeCountJobs(profile, { from, to }), [profile, from, to]);
  const keys = jobs.map((job) => job.cacheKey).join("\n");

  // Counts start when the keys change, and again when the cache changed and lost one of them.
  useEffect(() => {
    startStoreCounts(jobs, { from, to });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [keys]);
  useEffect(() => {
    if (jobs.some((job) => !rangeCountCache.peek(job.cacheKey))) startStoreCounts(jobs, { from, to });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [version]);

  // eslint-disable-next-line react-hooks/exhaustive-deps
  return useMemo(() => assembleRangeResult(profile, { from, to }, jobs), [profile, jobs, version]);
}
