// A provider's data guide: its reports in rank order, searchable, with the
// matches marked by splitting the text into elements (never as HTML).

import { useId, useMemo, useState, type ReactNode } from "react";
import { Modal } from "../ui/dialogs/Modal";
import { isValidDataGuide, mergeDataGuides } from "../model/dataGuides";
import type { DataGuide, Profile } from "../model/types";
import { asRecord, firstValue, flattenValues } from "../model/values";

export interface GuideField {
  header: string;
  position: string;
  description: string;
}

export interface GuideReport {
  name: string;
  sheet: string;
  description: string;
  notes: string[];
  fields: GuideField[];
}

/** The guide "Data Guide" opens: the return's when it covers the default, else the default; one of them; else the selected one. */
export function guideToOpen(profile: Pick<Profile, "dataGuide" | "returnDataGuide" | "defaultDataGuide">): DataGuide | undefined {
  const returned = isValidDataGuide(profile.returnDataGuide) ? profile.returnDataGuide : undefined;
  const builtIn = isValidDataGuide(profile.defaultDataGuide) ? profile.defaultDataGuide : undefined;
  if (returned && builtIn) return mergeDataGuides(builtIn, returned) === returned ? returned : builtIn;
  return returned ?? builtIn ?? (isValidDataGuide(profile.dataGuide) ? profile.dataGuide : undefined);
}

export function hasGuide(profile: Pick<Profile, "dataGuide" | "returnDataGuide" | "defaultDataGuide">): boolean {
  return [profile.dataGuide, profile.returnDataGuide, profile.defaultDataGuide].some(isValidDataGuide);
}

/** A report's rank by its name: account information first, change history last of the named ones. */
export function reportRank(name: string): number {
  const text = name.toLowerCase();
  if (text.includes("account information")) return 1;
  if (text.includes("public profile") || text.includes("profile")) return 2;
  if (text.includes("device advertising") || text.includes("device")) return 3;
  if (text.includes("ip") || text.includes("myai")) return 4;
  if (text.includes("location")) return 5;
  if (text.includes("change history")) return 6;
  return 99;
}

const positionOf = (position: string) => {
  const n = Number.parseFloat(position);
  return Number.isFinite(n) ? n : Infinity;
};

export function guideReports(guide: DataGuide): GuideReport[] {
  return Object.entries(asRecord(guide.reports))
    .map(([name, value]) => {
      const report = asRecord(value);
      const fields = Object.values(asRecord(report.fields))
        .map((field) => {
          const f = asRecord(field);
          return { header: firstValue(f.header) ?? "", position: firstValue(f.position) ?? "", description: firstValue(f.description) ?? "" };
        })
        .sort((a, b) => positionOf(a.position) - positionOf(b.position));
      return {
        name,
        sheet: firstValue(report.sheet) ?? "",
        description: firstValue(report.description) ?? "",
        notes: flattenValues(report.notes),
        fields,
      };
    })
    .sort((a, b) => reportRank(a.name) - reportRank(b.name) || a.name.toLowerCase().localeCompare(b.name.toLowerCase()));
}

/** The reports a search keeps: whole when the name, sheet or description matches, else only their matching notes and fields. */
export function searchReports(reports: readonly GuideReport[], query: string): GuideReport[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return [...reports];
  const has = (text: string) => text.toLowerCase().includes(needle);
  const kept: GuideReport[] = [];
  for (const report of reports) {
    if (has(report.name) || has(report.sheet) || has(report.description)) {
      kept.push(report);
      continue;
    }
    const notes = report.notes.filter(has);
    const fields = report.fields.filter((field) => has(field.header) || has(field.description));
    if (notes.length > 0 || fields.length > 0) kept.push({ ...report, notes, fields });
  }
  return kept;
}

/** Text with every match of the query marked. */
export function Marked({ text, query }: { text: string; query: string }) {
  const needle = query.trim().toLowerCase();
  if (!needle) return <>{text}</>;
  const parts: ReactNode[] = [];
  const lower = text.toLowerCase();
  let at = 0;
  for (let found = lower.indexOf(needle); found >= 0; found = lower.indexOf(needle, at)) {
    if (found > at) parts.push(text.slice(at, found));
    parts.push(<mark key={found}>{text.slice(found, found + needle.length)}</mark>);
    at = found + needle.length;
  }
  if (at < text.length) parts.push(text.slice(at));
  return <>{parts}</>;
}

interface DataGuideDialogProps {
  profile: Pick<Profile, "providerLabel" | "dataGuide" | "returnDataGuide" | "defaultDataGuide">;
  onClose: () => void;
}

export function DataGuideDialog({ profile, onClose }: DataGuideDialogProps) {
  const titleId = useId();
  const both = isValidDataGuide(profile.returnDataGuide) && isValidDataGuide(profile.defaultDataGuide);
  const first = guideToOpen(profile);
  const [choice, setChoice] = useState<"default" | "return">(first === profile.returnDataGuide ? "return" : "default");
  const [query, setQuery] = useState("");
  const guide = both ? (choice === "return" ? profile.returnDataGuide : profile.defaultDataGuide) : first;
  const reports = useMemo(() => (guide ? guideReports(guide) : []), [guide]);
  const shown = searchReports(reports, query);
  const source = guide ? firstValue(guide.source) : undefined;

  return (
    <Modal labelledBy={titleId} className="data-guide-dialog" onBackdrop={onClose} onEscape={onClose}>
      <h2 id={titleId}>{`${profile.providerLabel} Data Guide`}</h2>
      <p className="dialog-note">Definitions parsed from legend and guide data in the return.</p>
      {both && (
        <div className="guide-switch" role="group" aria-label="Data guide">
          <button type="button" aria-pressed={choice === "default"} onClick={() => setChoice("default")}>
            Default Data Guide
          </button>
          <button type="button" aria-pressed={choice === "return"} onClick={() => setChoice("return")}>
            Currently Parsed Return
          </button>
        </div>
      )}
      {source && <p className="guide-source">{`Source: ${source}`}</p>}
      <label className="guide-search">
        <span>Search definitions</span>
        <input type="search" placeholder="Search legend sections, field names, or definitions" value={query} onChange={(e) => setQuery(e.target.value)} />
      </label>
      <div className="guide-reports">
        {shown.length === 0 && <p className="dialog-note">No matching data guide entries found.</p>}
        {shown.map((report) => (
          <section key={report.name} className="guide-report" aria-label={report.name}>
            {report.sheet && (
              <small className="guide-sheet">
                <Marked text={report.sheet} query={query} />
              </small>
            )}
            <h3>
              <Marked text={report.name} query={query} />
            </h3>
            {report.description && (
              <p>
                <Marked text={report.description} query={query} />
              </p>
            )}
            {report.notes.map((note, index) => (
              <p key={index} className="guide-note">
                <Marked text={note} query={query} />
              </p>
            ))}
            {report.fields.length > 0 && (
              <table className="guide-fields">
                <thead>
                  <tr>
                    <th>Column Header</th>
                    <th>Description</th>
                  </tr>
                </thead>
                <tbody>
                  {report.fields.map((field, index) => (
                    <tr key={`${field.position}:${index}`}>
                      <td>
                        <Marked text={field.header} query={query} />
                      </td>
                      <td>
                        <Marked text={field.description} query={query} />
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </section>
        ))}
      </div>
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
    </Modal>
  );
}
