// A table's start and end filter: the sidebar's date-range control over the
// table's own bounds.

import { DateRangeControl } from "../ui/DateRangeControl";
import type { DateBounds } from "./dateBounds";

export function DateRangeFilter({ label, bounds, onBounds }: { label: string; bounds: DateBounds; onBounds: (bounds: DateBounds) => void }) {
  return <DateRangeControl label={label} start={bounds.start} end={bounds.end} onChange={(side, value) => onBounds({ ...bounds, [side]: value })} />;
}
