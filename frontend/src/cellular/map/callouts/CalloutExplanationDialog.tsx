// The Callout Explanation dialog: the slide of one callout line, the line and
// how many lines above it to show, and the picture copied or saved as a PNG.
import { useEffect, useMemo, useState } from "react";
import { Modal } from "../../../ui/dialogs/Modal";
import { errorText } from "../../../util/errorText";
import { copyPicture, savePictureStatus } from "../../model/pictures";
import { canvasMeasure, defaultRow, explanationFileName, explanationSlide, MOST_LINES_ABOVE, type SlideRow } from "./calloutExplanation";

export interface CalloutExplanationProps {
  title: string;
  tower: number | null;
  color: string;
  rows: readonly SlideRow[];
  zone: string;
  durationStyle: "mmss" | "seconds";
  onClose: () => void;
}

export function CalloutExplanationDialog(props: CalloutExplanationProps) {
  const [explained, setExplained] = useState(() => Math.max(0, defaultRow(props.rows)));
  const [above, setAbove] = useState(MOST_LINES_ABOVE);
  const [status, setStatus] = useState("");
  const measure = useMemo(canvasMeasure, []);
  const slide = useMemo(
    () => (props.rows.length > 0 ? explanationSlide({ ...props, rows: props.rows, explained, linesAbove: above, measure }) : undefined),
    [props, explained, above, measure],
  );
  useEffect(() => setStatus(""), [explained, above]);
  const byDate = useMemo(() => {
    const groups = new Map<string, Array<{ row: SlideRow; index: number }>>();
    props.rows.forEach((row, index) => groups.set(row.date, [...(groups.get(row.date) ?? []), { row, index }]));
    return [...groups];
  }, [props.rows]);

  return (
    <Modal labelledBy="callout-explanation-title" className="callout-explanation" onEscape={props.onClose}>
      <h2 id="callout-explanation-title">Callout Explanation</h2>
      <div className="callout-explanation-choices">
        <label>
          <span>Line explained</span>
          <select value={explained} onChange={(e) => setExplained(Number(e.target.value))}>
            {byDate.map(([date, entries]) => (
              <optgroup key={date} label={date}>
                {entries.map(({ row, index }) => (
                  <option key={row.key} value={index}>
                    {row.parts.map((p) => p.before + p.text).join("")}
                  </option>
                ))}
              </optgroup>
            ))}
          </select>
        </label>
        <label>
          <span>Lines above it</span>
          <select value={above} onChange={(e) => setAbove(Number(e.target.value))}>
            {Array.from({ length: MOST_LINES_ABOVE + 1 }, (_, n) => (
              <option key={n} value={n}>
                {n}
              </option>
            ))}
          </select>
        </label>
      </div>
      {slide && <img className="callout-explanation-slide" alt="The callout explained" src={`data:image/svg+xml;charset=utf-8,${encodeURIComponent(slide.svg)}`} />}
      {status && <p role="status">{status}</p>}
      <div className="dialog-actions">
        <button
          type="button"
          disabled={!slide}
          onClick={() => {
            if (!slide) return;
            copyPicture(slide.svg, slide.width, slide.height).then(
              () => setStatus("Copied. Paste it into a slide."),
              (error: unknown) => setStatus(`It could not be copied: ${errorText(error)}. Save it as a picture instead.`),
            );
          }}
        >
          Copy Picture
        </button>
        <button
          type="button"
          disabled={!slide}
          onClick={() => {
            if (!slide) return;
            void savePictureStatus(slide.svg, slide.width, slide.height, explanationFileName(props.tower)).then((status) => status !== null && setStatus(status));
          }}
        >
          Save Picture
        </button>
        <button type="button" onClick={props.onClose}>
          Close
        </button>
      </div>
    </Modal>
  );
}
