// The raw results of a batch search at a data vendor, as a profile of the
// "batch_search" provider carries them. The profile page's section and the
// cellular map's associates both read them from here.

import { asRecord } from "./values";

export const batchOf = (raw: Record<string, unknown>) => asRecord(raw.batch_search);
