// The heading of a foldable list of the sidebar: a chevron, the name and a count.
import type { MouseEvent } from "react";

interface FoldHeadingProps {
  name: string;
  count: number;
  folded: boolean;
  /** The tooltip while unfolded and while folded. */
  titles: [hide: string, show: string];
  onToggle: () => void;
  onContextMenu?: (event: MouseEvent) => void;
}

export function FoldHeading({ name, count, folded, titles, onToggle, onContextMenu }: FoldHeadingProps) {
  return (
    <button type="button" className="group-heading" aria-expanded={!folded} title={folded ? titles[1] : titles[0]} onClick={onToggle} onContextMenu={onContextMenu}>
      <span className={folded ? "chevron folded" : "chevron"}>▾</span>
      <span className="group-name">{name}</span>
      <span className="group-count">{count}</span>
    </button>
  );
}
