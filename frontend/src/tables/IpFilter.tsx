// A column of IP addresses filters by address or part of one, and by IP version.

import { useState } from "react";
import { countByVersion, EMPTY_IP_FILTER, ipFilterActive, type IpFilter as IpFilterValue, type IpVersionChoice } from "../model/ip";
import { FilterButton } from "./FilterButton";

export function ipFilterTitle(label: string, filter: IpFilterValue): string {
  if (!ipFilterActive(filter)) return `Filter by ${label}`;
  const parts: string[] = [];
  if (filter.version !== "all") parts.push(filter.version === "v4" ? "IPv4 only" : "IPv6 only");
  if (filter.text.trim()) parts.push(`"${filter.text.trim()}"`);
  return `Filtered: ${parts.join(", ")}`;
}

export interface IpFilterProps {
  label: string;
  filter: IpFilterValue;
  onFilter: (filter: IpFilterValue) => void;
  /** The column's values; read when the panel opens, for the version counts. */
  values: () => Iterable<unknown>;
}

function IpPanel({ label, filter, onFilter, values, onClose }: IpFilterProps & { onClose: () => void }) {
  // The values are read once, when the panel opens: typing into it changes none of them.
  const [counts] = useState(() => countByVersion([...values()]));
  const versions: Array<[IpVersionChoice, string]> = [
    ["all", "All"],
    ["v4", `IPv4 ${counts.v4.toLocaleString("en-US")}`],
    ["v6", `IPv6 ${counts.v6.toLocaleString("en-US")}`],
  ];
  return (
    <>
      <input
        type="search"
        autoFocus
        aria-label={`${label} contains`}
        placeholder="Type an IP or part of one"
        value={filter.text}
        onChange={(event) => onFilter({ ...filter, text: event.target.value })}
        onKeyDown={(event) => {
          if (event.key === "Enter") onClose();
        }}
      />
      <div role="radiogroup" aria-label="IP version" className="ip-versions">
        {versions.map(([version, text]) => (
          <label key={version}>
            <input type="radio" name={`ip-version-${label}`} checked={filter.version === version} onChange={() => onFilter({ ...filter, version })} />
            {text}
          </label>
        ))}
      </div>
      {ipFilterActive(filter) && (
        <button
          type="button"
          onClick={() => {
            onFilter(EMPTY_IP_FILTER);
            onClose();
          }}
        >
          Clear filter
        </button>
      )}
    </>
  );
}

export function IpFilter(props: IpFilterProps) {
  return (
    <FilterButton title={ipFilterTitle(props.label, props.filter)} active={ipFilterActive(props.filter)} role="dialog" label={`Filter by ${props.label}`}>
      {(close) => <IpPanel {...props} onClose={close} />}
    </FilterButton>
  );
}
