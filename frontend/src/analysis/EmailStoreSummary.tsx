// The Smart Analysis summary of an e-mail store for the reader's search and
// date range: how many records, senders, recipients and public IPs, the lead
// categories its domains point to and the most frequent domains, and that
// summary as a Word report.
import { useEffect, useState } from "react";
import { ExportResultDialog, type ExportResult } from "../ui/dialogs/ExportStatus";
import { errorText } from "../util/errorText";
import { openHelp } from "../exports/help/helpModel";
import { exportEmailSmartAnalysis } from "../exports/report/profileReport";
import { emailBound, type RangeBounds } from "../model/rangeCounts";
import { invokeJson } from "../shell";
import "./analysis.css";
import { emailAnalysisDocument, leadCategoriesText, readEmailStoreAnalysis, type EmailStoreAnalysis } from "./emailStoreAnalysis";

interface EmailStoreSummaryProps {
  path: string;
  search: string;
  range: RangeBounds;
  /** The profile the report names, and the case zone it is written in. */
  profileLabel: string;
  zone: string;
}

export function EmailStoreSummary({ path, search, range, profileLabel, zone }: EmailStoreSummaryProps) {
  const [state, setState] = useState<{ analysis?: EmailStoreAnalysis; error?: string }>({});
  const [writing, setWriting] = useState(false);
  const [notice, setNotice] = useState<ExportResult | null>(null);
  useEffect(() => {
    let live = true;
    setState({});
    invokeJson<unknown>("read_email_store_analysis", { path, search: search.trim(), fromDate: emailBound(range.from), toDate: emailBound(range.to) }).then(
      (reply) => {
        if (!live) return;
        try {
          setState({ analysis: readEmailStoreAnalysis(reply) });
        } catch (error) {
          setState({ error: errorText(error) });
        }
      },
      (error: unknown) => live && setState({ error: errorText(error) }),
    );
    return () => {
      live = false;
    };
  }, [path, search, range.from, range.to]);

  const a = state.analysis;
  const writeReport = async (analysis: EmailStoreAnalysis) => {
    setWriting(true);
    try {
      setNotice(await exportEmailSmartAnalysis(emailAnalysisDocument(analysis, profileLabel), zone));
    } finally {
      setWriting(false);
    }
  };
  return (
    <section className="email-summary" aria-labelledby="email-summary-title">
      <header className="smart-analysis-head">
        <h3 id="email-summary-title">Email Smart Analysis</h3>
        <button type="button" disabled={!a || writing} onClick={() => a && void writeReport(a)}>
          {writing ? "Writing Word Report…" : "Word Report"}
        </button>
        <button type="button" onClick={() => openHelp("comms-emails")}>
          Help
        </button>
      </header>
      {state.error && <p role="alert">{state.error}</p>}
      {!a && !state.error && <p className="dialog-note">Analysing the e-mail store…</p>}
      {a && (
        <>
          <dl className="email-summary-figures">
            {(
              [
                ["Records analyzed", a.total],
                ["Unique senders", a.uniqueSenders],
                ["Unique recipients", a.uniqueRecipients],
                ["Unique public IPs", a.uniquePublicIps],
              ] as const
            ).map(([label, value]) => (
              <div key={label}>
                <dt>{label}</dt>
                <dd>{value.toLocaleString("en-US")}</dd>
              </div>
            ))}
            <div>
              <dt>Lead categories</dt>
              <dd>{leadCategoriesText(a)}</dd>
            </div>
          </dl>
          {a.topDomains.length > 0 && (
            <table className="email-summary-domains">
              <thead>
                <tr>
                  <th>Domain</th>
                  <th>Count</th>
                </tr>
              </thead>
              <tbody>
                {a.topDomains.map((d) => (
                  <tr key={d.domain}>
                    <td>{d.domain}</td>
                    <td>{d.count.toLocaleString("en-US")}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </>
      )}
      {notice && <ExportResultDialog result={notice} onChange={setNotice} openFailureTitle="Unable to Open File" />}
    </section>
  );
}
