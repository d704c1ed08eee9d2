// The sidebar's "Tower Dump & Area Search" section: one card per operation of
// the case, drawn from the cards kept with the case and brought up to date
// from the back end's description of each store.
import "./towerDumps.css";
import { useEffect, useRef, useState, type MouseEvent } from "react";
import { CASE_STATE_CHANGED } from "../../storage/caseStore";
import { confirm } from "../../ui/confirm";
import { cardTime, carriersText, countsText, deleteOperation, describeOperation, TOWER_DUMP_CARD_KEPT, towerDumpOperations, type TowerDumpOperation } from "./towerDumpOperations";

interface MenuItem {
  label: string;
  run: () => void;
  danger?: boolean;
}

interface TowerDumpCardsProps {
  zone: string;
  /** The description is asked for again when the case number changes. */
  caseNumber: string;
  onOpen: (id: string) => void;
  openMenu: (event: MouseEvent, label: string, items: MenuItem[]) => void;
}

export function deleteTowerDumpQuestion(operation: TowerDumpOperation, zone: string): string {
  const what = `${carriersText(operation.card, "tower dump")}, from ${cardTime(operation.card?.from ?? "", zone)} to ${cardTime(operation.card?.to ?? "", zone)}`;
  return `Delete this tower dump (${what}) from the case? Its locations, candidates and placemarkers go with it. Profiles already saved in Cellular Analysis from it stay, and the carriers' files are not touched.`;
}

function useOperations(): TowerDumpOperation[] {
  const [operations, setOperations] = useState(towerDumpOperations);
  useEffect(() => {
    const reread = () => setOperations(towerDumpOperations());
    const events = [CASE_STATE_CHANGED, TOWER_DUMP_CARD_KEPT, "storage"];
    for (const name of events) window.addEventListener(name, reread);
    return () => {
      for (const name of events) window.removeEventListener(name, reread);
    };
  }, []);
  return operations;
}

export function TowerDumpCards({ zone, caseNumber, onOpen, openMenu }: TowerDumpCardsProps) {
  const operations = useOperations();
  const latest = useRef(operations);
  latest.current = operations;
  const [deleted, setDeleted] = useState(0);

  // Kept cards first, then what the stores hold now; an operation still being read has no card to bring up to date.
  useEffect(() => {
    for (const operation of latest.current) if (operation.card) void describeOperation(operation).catch(() => undefined);
  }, [caseNumber, deleted]);

  if (operations.length === 0) return null;

  const remove = async (operation: TowerDumpOperation) => {
    const asked = await confirm(deleteTowerDumpQuestion(operation, zone), {
      title: "Delete Tower Dump?",
      okLabel: "Delete Tower Dump",
      tone: "danger",
    });
    if (!asked) return;
    deleteOperation(operation.id);
    setDeleted((n) => n + 1);
  };

  return (
    <section className="sidebar-card tower-dump-section" aria-label="Tower Dump & Area Search">
      <h3 className="tower-dump-heading">
        <span>Tower Dump &amp;</span>
        <span>
          Area Search <span className="count">{operations.length}</span>
        </span>
      </h3>
      {operations.map((operation) => (
        <button
          key={operation.id}
          type="button"
          className="sidebar-card tower-dump-card"
          title="Open this tower dump: find the phones at its locations, and look for a number in every record"
          onClick={() => onOpen(operation.id)}
          onContextMenu={(event) =>
            openMenu(event, "Tower dump menu", [
              { label: "Open Tower Dump", run: () => onOpen(operation.id) },
              { label: "Delete Tower Dump…", danger: true, run: () => void remove(operation) },
            ])
          }
        >
          <strong>{carriersText(operation.card, "Tower dump")}</strong>
          <span>{`From ${cardTime(operation.card?.from ?? "", zone)}`}</span>
          <span>{`To ${cardTime(operation.card?.to ?? "", zone)}`}</span>
          <span>{countsText(operation.card)}</span>
        </button>
      ))}
    </section>
  );
}
