// The dashboard's IMEI checker: tests a whole IMEI's check digit and names
// the handset that the type-allocation code (its first eight digits) stands
// for in the TAC table, when one is installed beside the program.
import "../towerDump/towerDumps.css";
import { useState, type FormEvent } from "react";
import { luhnDigit } from "../../model/profile/connections";
import { invokeCommand } from "../../shell";
import { NO_TAC_TABLE } from "../../util/dataFiles";
import { errorText } from "../../util/errorText";

interface TacLookup {
  tac: string;
  available: boolean;
  records: { brand: string; specs: string }[];
}

type Answer = { kind: "checking" } | { kind: "failed"; error: string } | { kind: "found"; lookup: TacLookup };

/** What the check digit says of a whole IMEI; nothing for fewer or more than 15 digits. */
export function checkDigitNote(digits: string): { ok: boolean; text: string } | null {
  if (!/^\d{15}$/.test(digits)) return null;
  const expected = luhnDigit(digits.slice(0, 14));
  return expected === Number(digits[14])
    ? { ok: true, text: "The check digit is right." }
    : { ok: false, text: `The check digit fails: for these first 14 digits it would be ${expected}. The IMEI was mistyped or misread, or is not a real one.` };
}

export function ImeiChecker() {
  const [typed, setTyped] = useState("");
  const [checked, setChecked] = useState("");
  const [answer, setAnswer] = useState<Answer | null>(null);

  const check = async (event: FormEvent) => {
    event.preventDefault();
    if (typed === "") return;
    const digits = typed;
    setChecked(digits);
    setAnswer({ kind: "checking" });
    try {
      const lookup = await invokeCommand<TacLookup>("lookup_imei_tac", { tac: digits.slice(0, 8) });
      setAnswer({ kind: "found", lookup });
    } catch (failure) {
      setAnswer({ kind: "failed", error: errorText(failure) });
    }
  };

  const note = answer && answer.kind !== "checking" ? checkDigitNote(checked) : null;
  return (
    <div className="panel tool-card imei-checker">
      <h3>IMEI Checker</h3>
      <form onSubmit={(event) => void check(event)}>
        <input aria-label="IMEI" inputMode="numeric" placeholder="IMEI, digits only" value={typed} onChange={(event) => setTyped(event.target.value.replace(/\D/g, ""))} />
        <button type="submit" disabled={typed === "" || answer?.kind === "checking"}>
          Check
        </button>
      </form>
      <div className="imei-answer" role="status">
        {answer?.kind === "checking" && <p>Looking up the TAC…</p>}
        {note && <p className={note.ok ? "imei-ok" : "imei-fails"}>{note.text}</p>}
        {answer?.kind === "failed" && <p className="dialog-note">{answer.error}</p>}
        {answer?.kind === "found" && <TacAnswer lookup={answer.lookup} />}
      </div>
    </div>
  );
}

function TacAnswer({ lookup }: { lookup: TacLookup }) {
  if (!lookup.available) return <p className="dialog-note">{NO_TAC_TABLE}</p>;
  if (lookup.records.length === 0) return <p>{`The handset table has no handset for the TAC ${lookup.tac}.`}</p>;
  return (
    <dl className="imei-handsets" aria-label={`Handsets of the TAC ${lookup.tac}`}>
      {lookup.records.map((record, i) => (
        <div key={i}>
          <dt>{record.brand || "-"}</dt>
          <dd>{record.specs || "-"}</dd>
        </div>
      ))}
    </dl>
  );
}
