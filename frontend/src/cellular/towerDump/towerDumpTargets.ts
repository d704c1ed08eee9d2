// The case's carrier profiles as the tower-dump window's targets: a phone the
// search finds with a target's number is marked with the target's label.
import type { Profile } from "../../model/types";

export interface Target {
  number: string;
  label: string;
  subscriber: string;
}

const text = (value: unknown) => (typeof value === "string" ? value.trim() : "");

/** The targets of the carrier profiles: those saved from a tower dump and those without a number left out. */
export function towerDumpTargets(profiles: readonly Profile[]): Target[] {
  return profiles.flatMap((profile) => {
    const raw = profile.raw ?? {};
    const number = text(raw.phone_number);
    if (profile.provider === "tdas" || !number) return [];
    const subscriber = raw.subscriber && typeof raw.subscriber === "object" ? (raw.subscriber as Record<string, unknown>) : {};
    return [{ number, label: text(raw.phone_label) || profile.displayName || number, subscriber: text(subscriber.name) || text(subscriber.contact_name) }];
  });
}
