// Work a case holds that is worth saving: profiles parsed from returns, or
// tower dumps read into it (a case may hold nothing else).
import { hasTowerDumps } from "../../cellular/towerDump/towerDumpOperations";
import { hasProfiles } from "../../model/caseFile";
import type { CaseFile } from "../../model/types";

export const hasCaseWork = (caseFile: CaseFile): boolean => hasProfiles(caseFile) || hasTowerDumps();
