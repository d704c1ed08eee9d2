// The "Cell Site Review" dialog: per number, which lists placed which months
// of its records, the cells a month's own list lacks, the cells no list holds
// and those far from any list, each with a chooser to place it from a list of
// the user's choice, and the acknowledgement of the number's warnings.
import { useId, useState, type ReactNode } from "react";
import { Modal } from "../../ui/dialogs/Modal";
import { carrierName, type CellularPerson } from "../model/cellularBase";
import { cellLabel } from "../model/cellularRecords";
import { monthLabel } from "../model/cellPlacement";
import { hasIssues, monthCheck, monthHasIssue, placedFromText, type PersonReview, type Pins, type ReviewCell } from "./cellSiteReview";
import "./cellSiteReview.css";

export const REVIEW_INTRO =
  "Each record's cells are placed from its own month's cell site list, then a list from up to three months before, then up to two months after, " +
  "then the return's own locations if it was produced within 60 days of the record; otherwise the nearest list, marked (far). A cell no list " +
  "holds is placed from the return. Check here which lists placed which months, the cells a month's own list lacks, and the cells no list holds.";

export interface CellSiteReviewProps {
  reviews: readonly PersonReview[];
  /** The person shown first. */
  focus?: string;
  titleOf: (person: CellularPerson) => string;
  acknowledged: (review: PersonReview) => boolean;
  pins: Pins;
  farUseRecords: boolean;
  formatTime: (iso: string) => string;
  /** A cell's list chosen (a list id or "records"), or set back to Automatic (undefined). */
  onPin: (pin: string, choice: string | undefined) => void;
  onClearPins: () => void;
  onFarUseRecords: (on: boolean) => void;
  onAcknowledge: (review: PersonReview, on: boolean) => void;
  /** Closes the review and opens the cell-site database's list dialog. */
  onOpenLists: () => void;
  onClose: () => void;
}

const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export default function CellSiteReview(props: CellSiteReviewProps) {
  const titleId = useId();
  const shown = props.reviews.filter((r) => r.months.length > 0 || r.cells.length > 0);
  const [chosen, setChosen] = useState(props.focus);
  const review = shown.find((r) => r.person.key === chosen) ?? shown[0];
  const farWithRecords = props.reviews.reduce((n, r) => n + r.counts.farWithRecords, 0);
  const tabText = (r: PersonReview) => `${carrierName(r.person.carrier)}${hasIssues(r) ? (props.acknowledged(r) ? " · ✓ Acknowledged" : " · ⚠ Warnings") : ""}`;
  return (
    <Modal labelledBy={titleId} className="cell-site-review" onEscape={props.onClose}>
      <h2 id={titleId}>Cell Site Review</h2>
      <p className="dialog-note">{REVIEW_INTRO}</p>
      <div className="cell-site-review-body">
        {shown.length > 1 && (
          <div role="tablist" aria-orientation="vertical" aria-label="Numbers" className="cell-site-review-tabs">
            {shown.map((r) => (
              <button key={r.person.key} type="button" role="tab" aria-selected={r === review} onClick={() => setChosen(r.person.key)}>
                <strong>{props.titleOf(r.person)}</strong>
                <span>{tabText(r)}</span>
              </button>
            ))}
          </div>
        )}
        <div className="cell-site-review-person" role={shown.length > 1 ? "tabpanel" : undefined}>
          {review ? <PersonPanel {...props} review={review} farWithRecords={farWithRecords} /> : <p className="dialog-note">No records with cells.</p>}
        </div>
      </div>
      <div className="dialog-actions">
        {props.pins.size > 0 && (
          <button type="button" onClick={props.onClearPins}>
            {`Set All ${counted(props.pins.size, "Chosen Cell", "Chosen Cells")} Back to Automatic`}
          </button>
        )}
        {review && hasIssues(review) && (
          <button type="button" onClick={() => props.onAcknowledge(review, !props.acknowledged(review))}>
            {props.acknowledged(review) ? "Acknowledged: Show Warnings Again" : "Acknowledge: Don't Show Again for These Records"}
          </button>
        )}
        <button type="button" onClick={props.onClose}>
          Done
        </button>
      </div>
    </Modal>
  );
}

function PersonPanel(props: CellSiteReviewProps & { review: PersonReview; farWithRecords: number }) {
  const { review } = props;
  const of = (...issues: string[]) => review.cells.filter((c) => issues.includes(c.issue));
  const chosen = of("chosen");
  const far = of("far");
  const otherMonth = of("other-month", "not-in-month");
  const noList = of("no-list");
  const network = carrierName(review.person.network || review.person.carrier);
  const production = review.person.productionDate;
  return (
    <>
      <table className="cell-site-review-months" aria-label="Months">
        <thead>
          <tr>
            <th>Month</th>
            <th>Network</th>
            <th>Records</th>
            <th>Placed from</th>
            <th>Check</th>
          </tr>
        </thead>
        <tbody>
          {review.months.length === 0 ? (
            <tr>
              <td colSpan={5}>No records with cells.</td>
            </tr>
          ) : (
            review.months.map((month) => {
              const check = monthCheck(month);
              return (
                <tr key={`${month.network}|${month.month}`} className={monthHasIssue(month) ? "cell-site-review-warning" : undefined}>
                  <td>{monthLabel(month.month)}</td>
                  <td>{carrierName(month.network)}</td>
                  <td>{month.records.toLocaleString("en-US")}</td>
                  <td>{placedFromText(review, month)}</td>
                  <td>
                    {check.missing && (
                      <>
                        {`${check.missing} `}
                        <button type="button" onClick={props.onOpenLists}>
                          Import a List…
                        </button>{" "}
                      </>
                    )}
                    {check.text}
                  </td>
                </tr>
              );
            })
          )}
        </tbody>
      </table>
      {chosen.length > 0 && (
        <CellTable
          {...props}
          title={`Cells placed as you chose (${chosen.length})`}
          note="You chose where these are placed from, so the rule above doesn't decide them. Set one back to Automatic to place it by the rule again."
          cells={chosen}
        />
      )}
      {far.length > 0 && (
        <CellTable
          {...props}
          title={`Cells in no list near their records (${far.length})`}
          note={
            "No list from three months before these records to two months after holds these cells, and no return produced within 60 days of them gives their place." +
            (props.farUseRecords
              ? " They are placed from the return's own location, as you chose with Use Records for All."
              : " Each is placed from the nearest list in time, however far.") +
            " Choose a list for one cell below, or set them all at once."
          }
          cells={far}
          showReturn
          action={
            (props.farWithRecords > 0 || props.farUseRecords) && (
              <button type="button" onClick={() => props.onFarUseRecords(!props.farUseRecords)}>
                {props.farUseRecords ? "Use the Nearest Lists Again" : `Use Records for All ${counted(props.farWithRecords, "Cell", "Cells")}`}
              </button>
            )
          }
        />
      )}
      {otherMonth.length > 0 && (
        <CellTable
          {...props}
          title={`Cells placed from another month's list (${otherMonth.length})`}
          note={
            "Their own month's list doesn't hold them, or there is no list of their month: placed from a list up to three months before, else up to two " +
            "months after, else the return's own location when it was produced within 60 days of them. Choose another list for a cell to place it from that one instead."
          }
          cells={otherMonth}
        />
      )}
      {noList.length > 0 && (
        <section className="cell-site-review-cells" aria-label={`Cells in no list (${noList.length})`}>
          <h3>{`Cells in no list (${noList.length})`}</h3>
          <p className="dialog-note">
            {`No ${network} list in the database holds these. Each is placed from the carrier's own locations in the return${
              production ? `, as of its production date (${production})` : ""
            }, or not at all.`}
          </p>
          <table>
            <thead>
              <tr>
                <th>Cell</th>
                <th>Cell ID</th>
                <th>Records' month</th>
                <th>Records</th>
                <th>The return's location</th>
              </tr>
            </thead>
            <tbody>
              {noList.map((cell) => {
                const place = cell.placed?.place;
                return (
                  <tr key={`${cell.pin}|${cell.month}`}>
                    <td>{cellLabel(cell.cell, place, cell.network)}</td>
                    <td>{cell.cell}</td>
                    <td>{monthLabel(cell.month)}</td>
                    <td>{cell.records.toLocaleString("en-US")}</td>
                    <td>{place?.latitude !== undefined && place.longitude !== undefined ? `${place.latitude.toFixed(6)}, ${place.longitude.toFixed(6)}` : "Not placed"}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </section>
      )}
    </>
  );
}

function CellTable(props: CellSiteReviewProps & { title: string; note: string; cells: readonly ReviewCell[]; showReturn?: boolean; action?: ReactNode }) {
  return (
    <section className="cell-site-review-cells" aria-label={props.title}>
      <h3>{props.title}</h3>
      <p className="dialog-note">{props.note}</p>
      {props.action}
      <table>
        <thead>
          <tr>
            <th>Cell</th>
            <th>Records' month</th>
            <th>Records</th>
            <th>First and last used</th>
            <th>Placed from</th>
          </tr>
        </thead>
        <tbody>
          {props.cells.map((cell) => (
            <tr key={`${cell.pin}|${cell.month}`}>
              <td title={cell.cell}>{cellLabel(cell.cell, cell.placed?.place, cell.network)}</td>
              <td>{monthLabel(cell.month)}</td>
              <td>{cell.records.toLocaleString("en-US")}</td>
              <td>
                {props.formatTime(cell.first)}
                {cell.last !== cell.first && (
                  <>
                    <br />
                    {props.formatTime(cell.last)}
                  </>
                )}
              </td>
              <td>
                <ListChooser cell={cell} pins={props.pins} onPin={props.onPin} />
                {props.showReturn && cell.placed?.from === "records" && <div className="dialog-note">The return's own location</div>}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

function automaticText(cell: ReviewCell): string {
  const placed = cell.placed;
  if (!placed || placed.pinned) return "Automatic";
  if (placed.from === "records") return "Automatic: the return's own location";
  return `Automatic: ${placed.label}${placed.after ? " (after)" : ""}`;
}

function ListChooser({ cell, pins, onPin }: { cell: ReviewCell; pins: Pins; onPin: CellSiteReviewProps["onPin"] }) {
  const pin = pins.get(cell.pin) ?? "";
  return (
    <select aria-label={`Placed from: ${cell.cell}`} value={pin} onChange={(e) => onPin(cell.pin, e.target.value === "" ? undefined : e.target.value)}>
      <option value="">{automaticText(cell)}</option>
      {cell.holders.map((holder) => (
        <option key={holder.id} value={holder.id}>{`${holder.label} list`}</option>
      ))}
      {cell.hasOwn && <option value="records">The return's own location</option>}
    </select>
  );
}
