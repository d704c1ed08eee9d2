// "Smart Analysis": every address of a profile's IP log attributed offline to
// its network operator, the likely holders of subscriber records first.

import { useId, useState } from "react";
import { Modal } from "../../ui/dialogs/Modal";
import { NO_ASN_DATABASE_FOR_ANALYSIS } from "../../util/dataFiles";
import { errorText } from "../../util/errorText";
import type { IpAddressRow } from "../../model/types";
import { attributeAddresses, attributionKeys, coverageSentence, leadOperators, type Attribution, type Operator } from "./ipActivity";

export type AnalysisState =
  { kind: "running" } | { kind: "failed"; error: string } | { kind: "done"; attribution: Attribution; analysed: number; partial: boolean; total?: number };

export const LOADING_TITLE = "Reading the full IP log - Smart Analysis will be available when it has loaded";
export const READY_TITLE = "Analyze every logged address, whatever the table is filtered to";

export function useSmartAnalysis(rows: readonly IpAddressRow[], logState: "complete" | "loading" | "failed", logTotal: number | undefined) {
  const [dialog, setDialog] = useState<AnalysisState | null>(null);
  const running = dialog?.kind === "running";
  const loading = logState === "loading";
  const run = () => {
    const partial = logState !== "complete";
    setDialog({ kind: "running" });
    attributeAddresses(attributionKeys(rows)).then(
      (attribution) => setDialog({ kind: "done", attribution, analysed: rows.length, partial, total: logTotal }),
      (error) => setDialog({ kind: "failed", error: errorText(error) }),
    );
  };
  return {
    dialog: dialog?.kind === "running" ? null : dialog,
    close: () => setDialog(null),
    run,
    disabled: rows.length === 0 || running || loading,
    title: loading ? LOADING_TITLE : READY_TITLE,
    label: running ? "Analyzing..." : loading ? "Loading IP log..." : "Smart Analysis",
  };
}

const KIND_CLASS = (kind: string) => `ip-kind-tag kind-${kind.toLowerCase().replace(/[^a-z]+/g, "-") || "unknown"}`;

function KindTag({ kind }: { kind: string }) {
  return <span className={KIND_CLASS(kind)}>{kind || "Unknown"}</span>;
}

function OperatorRow({ operator }: { operator: Operator }) {
  const [open, setOpen] = useState(false);
  return (
    <li className="analysis-operator">
      <button type="button" className="link-button" aria-expanded={open} onClick={() => setOpen(!open)}>
        <KindTag kind={operator.kind} /> <strong>{operator.organization}</strong> {operator.asn !== undefined && operator.asn !== "" && <span>{`AS${operator.asn}`}</span>}{" "}
        <span>{operator.count.toLocaleString("en-US")}</span>
      </button>
      {open && (
        <ul className="analysis-addresses">
          {operator.ips.map((ip) => (
            <li key={ip}>{ip}</li>
          ))}
        </ul>
      )}
    </li>
  );
}

function Report({ state }: { state: Extract<AnalysisState, { kind: "done" }> }) {
  const { attribution } = state;
  if (!attribution.database_available) return <p className="dialog-note">{NO_ASN_DATABASE_FOR_ANALYSIS}</p>;
  const leads = leadOperators(attribution.operators);
  const unresolved = attribution.unattributed_ips;
  return (
    <>
      <p className="dialog-note">{coverageSentence(state.analysed, state.partial, state.total)}</p>
      <p>
        {`${attribution.attributed.toLocaleString("en-US")} of ${attribution.total_addresses.toLocaleString("en-US")} addresses attributed`}
        {attribution.unattributed > 0 && ` | ${attribution.unattributed.toLocaleString("en-US")} unresolved`}
      </p>
      <h3>Leads</h3>
      <p className="dialog-note">
        Operators likely to hold subscriber records. Cellular usually yields a phone number; broadband a service address; a school or government network the login that used it.
      </p>
      {leads.length === 0 ? (
        <p className="dialog-note">No cellular, broadband, school or government operators identified.</p>
      ) : (
        <ul className="analysis-leads">
          {leads.map((operator) => (
            <li key={`${operator.organization}|${operator.asn ?? ""}`}>
              <KindTag kind={operator.kind} /> <strong>{operator.organization}</strong>{" "}
              <span>{`${operator.count.toLocaleString("en-US")} hits / ${operator.unique_ips.toLocaleString("en-US")} addresses`}</span>
              {operator.lead && <p className="dialog-note">{operator.lead}</p>}
            </li>
          ))}
        </ul>
      )}
      <h3>All Operators</h3>
      <ul className="analysis-operators">
        {attribution.operators.map((operator) => (
          <OperatorRow key={`${operator.organization}|${operator.asn ?? ""}`} operator={operator} />
        ))}
      </ul>
      {unresolved.length > 0 && (
        <details>
          <summary>{`Unresolved addresses (${unresolved.length.toLocaleString("en-US")})`}</summary>
          <ul className="analysis-addresses">
            {unresolved.map((ip) => (
              <li key={ip}>{ip}</li>
            ))}
          </ul>
        </details>
      )}
      <p className="dialog-note">Operator data from DB-IP (CC BY 4.0), resolved on this computer. Attribution is a lead, not proof of subscriber identity.</p>
    </>
  );
}

export function SmartAnalysisDialog({ state, onClose }: { state: AnalysisState; onClose: () => void }) {
  const titleId = useId();
  return (
    <Modal labelledBy={titleId} className="smart-analysis" onBackdrop={onClose} onEscape={onClose}>
      <h2 id={titleId}>IP Smart Analysis</h2>
      <p className="dialog-note">Network operators behind this profile's IP activity, resolved offline. Most-used first.</p>
      {state.kind === "failed" ? <pre className="export-error">{state.error}</pre> : state.kind === "done" ? <Report state={state} /> : null}
      <div className="dialog-buttons">
        <button type="button" className="primary" onClick={onClose}>
          Close
        </button>
      </div>
    </Modal>
  );
}
