// The heat choices of the cellular map, in the frame's heat menu: the modes
// the loaded records offer and the records the heat is drawn from.
import type { HeatChoice, HeatFrom } from "./heatModes";
import { PeriodFields } from "../../ui/DateField";

export function HeatChoices(props: {
  choices: readonly HeatChoice[];
  on: boolean;
  mode: string;
  from: HeatFrom;
  period: { from: string; to: string };
  /** The first and last record's times, which bound the period's fields. */
  span?: { min: string; max: string };
  onMode: (mode: string | null) => void;
  onFrom: (from: HeatFrom) => void;
  onPeriod: (period: { from: string; to: string }) => void;
}) {
  return (
    <div className="cellular-heat-choices" role="group" aria-label="Heat of the records">
      <label title="No heat map">
        <input type="radio" name="cellular-heat-mode" checked={!props.on} onChange={() => props.onMode(null)} />
        Off
      </label>
      {props.choices.map((m) => (
        <label key={m.value} title={m.title}>
          <input type="radio" name="cellular-heat-mode" checked={props.on && props.mode === m.value} onChange={() => props.onMode(m.value)} />
          {m.label}
        </label>
      ))}
      <span>From</span>
      <label title="Every record of the numbers shown, mapped or not. Other sources' locations only of the ratings turned on.">
        <input type="radio" name="cellular-heat-from" checked={props.from === "all"} onChange={() => props.onFrom("all")} />
        All records
      </label>
      <label title="The records the table shows now: its kinds, ratings, dates, IMS, Mappable only and Hide TA 0">
        <input type="radio" name="cellular-heat-from" checked={props.from === "table"} onChange={() => props.onFrom("table")} />
        The table's filters
      </label>
      <label title="The records between two dates and times of your own">
        <input type="radio" name="cellular-heat-from" checked={props.from === "period"} onChange={() => props.onFrom("period")} />A period
      </label>
      {props.from === "period" && (
        <div className="cellular-heat-period">
          <PeriodFields period={props.period} onPeriod={props.onPeriod} span={props.span} />
        </div>
      )}
    </div>
  );
}
