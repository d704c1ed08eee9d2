// The order dated tables list their records in: the machine-wide default of
// the settings when one is chosen, else each table's own, followed live
// when the setting changes in this window or another.

import { useEffect, useState } from "react";
import { readTimeOrder, TIME_ORDER_CHANGED, type TimeOrder } from "../storage/settings";

/** The order a table starts in: the setting's, else its own default. */
export const startingTimeOrder = (ownDefault: TimeOrder): TimeOrder => readTimeOrder() ?? ownDefault;

/**
 * A table's time order. The setting changing (to a value, or back to "each
 * view's own order") sets the order again; the table may reverse it meanwhile.
 */
export function useTimeOrder(ownDefault: TimeOrder = "newest"): [TimeOrder, (order: TimeOrder) => void] {
  const [order, setOrder] = useState<TimeOrder>(() => startingTimeOrder(ownDefault));
  useEffect(() => {
    const follow = () => setOrder(startingTimeOrder(ownDefault));
    window.addEventListener(TIME_ORDER_CHANGED, follow);
    window.addEventListener("storage", follow);
    return () => {
      window.removeEventListener(TIME_ORDER_CHANGED, follow);
      window.removeEventListener("storage", follow);
    };
  }, [ownDefault]);
  return [order, setOrder];
}

export const reversedOrder = (order: TimeOrder): TimeOrder => (order === "newest" ? "oldest" : "newest");
