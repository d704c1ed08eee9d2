// A column's value filter: the "▾" button in its header and the menu of the
// column's values it opens.

import { useMemo, useState } from "react";
import { FilterButton } from "./FilterButton";
import { BLANK_MARKER, containsMarker, countValues, listValues, valueFilterText } from "./valueFilter";

export interface ValueFilterProps {
  label: string;
  filter: string;
  onFilter: (filter: string) => void;
  /** The column's displayed values in the rows every other filter leaves; read when the menu opens. */
  values: () => Iterable<string>;
}

export function filterButtonTitle(label: string, filter: string): string {
  return filter === "" ? `Filter by ${label}` : `Filtered by ${label}: ${valueFilterText(filter)}`;
}

function ValueMenu({ label, values, onChoose }: { label: string; values: () => Iterable<string>; onChoose: (filter: string) => void }) {
  const counted = useMemo(() => countValues(values()), [values]);
  const [query, setQuery] = useState("");
  const list = useMemo(() => listValues(counted, query), [counted, query]);
  const typed = query.trim();
  return (
    <>
      <input
        type="search"
        autoFocus
        aria-label={`Find a value in ${label}`}
        placeholder={`Type to find in ${label}`}
        value={query}
        onChange={(event) => setQuery(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && typed) onChoose(containsMarker(typed));
        }}
      />
      <div role="listbox" aria-label={`Filter by ${label}`} className="value-list">
        {typed && (
          <div role="option" aria-selected={false} className="value-option" onClick={() => onChoose(containsMarker(typed))}>
            {`Contains "${typed}"`}
          </div>
        )}
        <div role="option" aria-selected={false} className="value-option" onClick={() => onChoose("")}>
          All
        </div>
        {list.listed.map(({ value, count }) => (
          <div key={value} role="option" aria-selected={false} className="value-option" onClick={() => onChoose(value)}>
            <span className="value-text">{value}</span> <span className="value-count">{count.toLocaleString("en-US")}</span>
          </div>
        ))}
        {!typed && list.blanks > 0 && (
          <div role="option" aria-selected={false} className="value-option" onClick={() => onChoose(BLANK_MARKER)}>
            <span className="value-text">(blank)</span> <span className="value-count">{list.blanks.toLocaleString("en-US")}</span>
          </div>
        )}
      </div>
      {list.more > 0 && <p className="value-note">{`${list.more.toLocaleString("en-US")} more values: type to find one.`}</p>}
      {typed && list.matching === 0 && <p className="value-note">{`No value holds "${typed}".`}</p>}
    </>
  );
}

export function ValueFilter({ label, filter, onFilter, values }: ValueFilterProps) {
  return (
    <FilterButton title={filterButtonTitle(label, filter)} active={filter !== ""} role="listbox" label={`Filter by ${label}`}>
      {(close) => (
        <ValueMenu
          label={label}
          values={values}
          onChoose={(chosen) => {
            close();
            onFilter(chosen);
          }}
        />
      )}
    </FilterButton>
  );
}
