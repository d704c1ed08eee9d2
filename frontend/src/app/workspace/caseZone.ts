// The time zone last chosen in the sidebar, kept on this computer for the
// next case that has none of its own.
import { readSetting, settingKeys } from "../../storage/settings";

/** The stored zone when the browser accepts it. */
export function storedZone(): string | undefined {
  const zone = readSetting(settingKeys.timeZone)?.trim();
  if (!zone) return undefined;
  try {
    new Intl.DateTimeFormat("en-US", { timeZone: zone });
    return zone;
  } catch {
    return undefined;
  }
}
