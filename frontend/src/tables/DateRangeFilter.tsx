// A table's start and end filter: the sidebar's date-range control over the
// table's own bounds, its calendars on the days the table's rows run over.

import { DateRangeControl, type DaySpan } from "../ui/DateRangeControl";
import type { DateBounds } from "./dateBounds";

export function DateRangeFilter({
  label,
  bounds,
  onBounds,
  spanOf,
}: {
  label: string;
  bounds: DateBounds;
  onBounds: (bounds: DateBounds) => void;
  spanOf: () => DaySpan | undefined;
}) {
  return <DateRangeControl label={label} spanOf={spanOf} start={bounds.start} end={bounds.end} onChange={(side, value) => onBounds({ ...bounds, [side]: value })} />;
}
