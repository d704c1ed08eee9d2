// Field guides delivered with a return.

import type { DataGuide } from "./types";
import { asRecord, isRecord } from "./values";

/** A guide counts when its reports hold at least one report. */
export function isValidDataGuide(guide: unknown): guide is DataGuide {
  return isRecord(guide) && Object.keys(asRecord(guide.reports)).length > 0;
}

export function firstValidDataGuide(...guides: unknown[]): DataGuide | undefined {
  return guides.find(isValidDataGuide);
}
