// The user manual, written for this version of Zarvo: where a screen is not
// built yet, its topic says so rather than describing it.
import type { HelpManual } from "./helpModel";
import { GETTING_STARTED } from "./manual/gettingStarted";
import { PROJECTS } from "./manual/projects";
import { DASHBOARD } from "./manual/dashboard";
import { PROFILES } from "./manual/profiles";
import { COMMUNICATIONS } from "./manual/communications";
import { MEDIA } from "./manual/media";
import { BOOKMARKS } from "./manual/bookmarks";
import { SEARCHING } from "./manual/searching";
import { IP_LOCATIONS } from "./manual/ipLocations";
import { CELLULAR } from "./manual/cellular";
import { TOOLS } from "./manual/tools";
import { EXPORTING } from "./manual/exporting";
import { SETTINGS } from "./manual/settings";

export const HELP_MANUAL: HelpManual = [
  GETTING_STARTED,
  PROJECTS,
  DASHBOARD,
  PROFILES,
  COMMUNICATIONS,
  MEDIA,
  BOOKMARKS,
  SEARCHING,
  IP_LOCATIONS,
  CELLULAR,
  TOOLS,
  EXPORTING,
  SETTINGS,
];
