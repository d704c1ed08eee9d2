// What a merged case records of the cases it was merged from.
import type { MergedCase, MergedProfile } from "../../model/types";
import { formatMoment } from "../../ui/dialogs/formats";
import { plural } from "../../exports/exportChoices";

/** "Merge Details" with "N cases" and, when every merged case listed its profiles, ", M profiles". */
export function mergeSummary(mergedFrom: readonly MergedCase[]): string {
  const cases = plural(mergedFrom.length, "case", "cases");
  if (!mergedFrom.every((entry) => Array.isArray(entry.profiles))) return cases;
  const profiles = mergedFrom.reduce((sum, entry) => sum + (entry.profiles?.length ?? 0), 0);
  return `${cases}, ${plural(profiles, "profile", "profiles")}`;
}

function byProvider(profiles: readonly MergedProfile[]): [string, MergedProfile[]][] {
  const groups = new Map<string, MergedProfile[]>();
  for (const profile of profiles) {
    const held = groups.get(profile.provider);
    if (held) held.push(profile);
    else groups.set(profile.provider, [profile]);
  }
  return [...groups];
}

export function MergeDetails({ mergedFrom, mergedAt }: { mergedFrom: readonly MergedCase[]; mergedAt?: string }) {
  const at = mergedAt ? Date.parse(mergedAt) : NaN;
  return (
    <details className="merge-details">
      <summary>
        Merge Details <span>{mergeSummary(mergedFrom)}</span>
      </summary>
      {!Number.isNaN(at) && <p className="dialog-note">{`Merged ${formatMoment(at)}`}</p>}
      {mergedFrom.map((entry) => (
        <details key={entry.id} className="merged-case">
          <summary>
            {entry.name} {entry.profiles && <span>{plural(entry.profiles.length, "profile", "profiles")}</span>}
          </summary>
          {!entry.profiles ? (
            <p className="dialog-note">This case was merged before Zarvo recorded which profiles each case held.</p>
          ) : entry.profiles.length === 0 ? (
            <p className="dialog-note">This case held no profiles.</p>
          ) : (
            byProvider(entry.profiles).map(([provider, profiles]) => (
              <div key={provider}>
                <h4>{provider}</h4>
                <ul>
                  {profiles.map((profile, n) => {
                    const idText = `${profile.idLabel} ${profile.id}`.trim();
                    return (
                      <li key={`${profile.id}-${n}`}>
                        {profile.name || idText}
                        {profile.name && <span className="dialog-note"> {idText}</span>}
                      </li>
                    );
                  })}
                </ul>
              </div>
            ))
          )}
        </details>
      ))}
    </details>
  );
}
