// A column filter of the records table: the choices with their counts, a
// search, Select All, and OK by the rules of cellularTable's okPicks. The
// list can hold thousands of numbers, so only the rows in sight are drawn.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useEscape } from "../../ui/escape";
import { choiceMatches, FILTER_TEXTS, okPicks, type FilterChoice, type FilterKind } from "./cellularTable";

const LIST_ROW = 24;
const LIST_HEIGHT = 240;

export function FilterPanel(props: {
  kind: FilterKind;
  choices: readonly FilterChoice[];
  picked: ReadonlySet<string> | undefined;
  /** The funnel's box: the panel opens under it, or over it where the window ends first. */
  at: { left: number; top: number; bottom: number };
  /** The filter's new picks, or null when it picks every choice and goes. */
  onPick: (picked: ReadonlySet<string> | null) => void;
  onClose: () => void;
}) {
  const texts = FILTER_TEXTS[props.kind];
  const all = useMemo(() => props.choices.map((c) => c.key), [props.choices]);
  const [ticked, setTicked] = useState<ReadonlySet<string>>(() => new Set(props.picked ? all.filter((k) => props.picked!.has(k)) : all));
  const [query, setQuery] = useState("");
  const [allAtSearch, setAllAtSearch] = useState(false);
  const [scroll, setScroll] = useState(0);
  const panel = useRef<HTMLDivElement>(null);
  useEscape(props.onClose);
  const [top, setTop] = useState(props.at.bottom + 2);
  useLayoutEffect(() => {
    const height = panel.current?.offsetHeight ?? 0;
    setTop(props.at.bottom + 2 + height > window.innerHeight - 8 ? Math.max(8, props.at.top - height - 2) : props.at.bottom + 2);
  }, [props.at.top, props.at.bottom]);

  const searching = query.trim() !== "";
  const results = useMemo(() => (searching ? props.choices.filter((c) => choiceMatches(c, query)) : props.choices), [props.choices, query, searching]);
  const resultKeys = results.map((c) => c.key);
  const picks = okPicks({ all, ticked, results: searching ? resultKeys : null, allTickedAtSearch: allAtSearch });
  const pickedCount = picks === null ? all.length : picks.size;
  const canOk = picks === null || picks.size > 0;
  const ok = () => canOk && props.onPick(picks);

  useEffect(() => {
    const outside = (event: MouseEvent) => {
      if (panel.current && !panel.current.contains(event.target as Node)) props.onClose();
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [props.onClose]); // eslint-disable-line react-hooks/exhaustive-deps

  const inResults = resultKeys.filter((k) => ticked.has(k)).length;
  const allShownTicked = results.length > 0 && inResults === results.length;
  const toggleShown = () => setTicked((t) => (allShownTicked ? new Set([...t].filter((k) => !resultKeys.includes(k))) : new Set([...t, ...resultKeys])));
  const first = Math.floor(scroll / LIST_ROW);
  const drawn = results.slice(first, first + Math.ceil(LIST_HEIGHT / LIST_ROW) + 2);

  return (
    <div
      ref={panel}
      className="cellular-filter-panel"
      role="dialog"
      aria-label={`Filter ${texts.name}`}
      style={{ left: props.at.left, top }}
      onKeyDown={(event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          ok();
        }
      }}
    >
      <input
        type="search"
        autoFocus
        aria-label={texts.placeholder}
        placeholder={texts.placeholder}
        value={query}
        onChange={(e) => {
          if (!searching) setAllAtSearch(ticked.size === all.length);
          setQuery(e.target.value);
          setScroll(0);
        }}
      />
      <label className="cellular-filter-all">
        <input
          type="checkbox"
          checked={allShownTicked}
          ref={(el) => {
            if (el) el.indeterminate = inResults > 0 && !allShownTicked;
          }}
          onChange={toggleShown}
        />
        {searching ? "(Select All Search Results)" : "(Select All)"}
      </label>
      {results.length === 0 ? (
        <p className="cellular-filter-none">{texts.none}</p>
      ) : (
        <div className="cellular-filter-list" style={{ height: Math.min(LIST_HEIGHT, results.length * LIST_ROW) }} onScroll={(e) => setScroll(e.currentTarget.scrollTop)}>
          <div style={{ height: results.length * LIST_ROW, position: "relative" }}>
            {drawn.map((choice, i) => (
              <label key={choice.key} className="cellular-filter-choice" style={{ top: (first + i) * LIST_ROW }}>
                <input
                  type="checkbox"
                  checked={ticked.has(choice.key)}
                  onChange={() => setTicked((t) => (t.has(choice.key) ? new Set([...t].filter((k) => k !== choice.key)) : new Set([...t, choice.key])))}
                />
                <span>{choice.label}</span>
                <span className="cellular-filter-count">{choice.count.toLocaleString()}</span>
              </label>
            ))}
          </div>
        </div>
      )}
      <p className="cellular-filter-picked">{`${pickedCount.toLocaleString()} of ${all.length.toLocaleString()} picked`}</p>
      <div className="dialog-actions">
        {props.picked && (
          <button type="button" onClick={() => props.onPick(null)}>
            Clear Filter
          </button>
        )}
        <button type="button" disabled={!canOk} title={canOk ? undefined : "Check at least one"} onClick={ok}>
          OK
        </button>
        <button type="button" onClick={props.onClose}>
          Cancel
        </button>
      </div>
    </div>
  );
}
