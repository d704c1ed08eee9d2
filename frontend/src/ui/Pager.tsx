// The line of a paged list: which rows are shown of how many, and the
// previous and next pages.
import "./pager.css";

export interface PagerProps {
  offset: number;
  shown: number;
  total: number;
  pageSize: number;
  /** "emails", "media items": what the list holds. */
  noun: string;
  emptyText: string;
  onOffset: (offset: number) => void;
}

const grouped = (n: number) => n.toLocaleString("en-US");

export function Pager({ offset, shown, total, pageSize, noun, emptyText, onOffset }: PagerProps) {
  return (
    <p className="list-pager">
      <span className="list-page-line">{total === 0 ? emptyText : `${grouped(offset + 1)}-${grouped(offset + shown)} of ${grouped(total)} ${noun}`}</span>
      <button type="button" disabled={offset === 0} onClick={() => onOffset(Math.max(0, offset - pageSize))}>
        Previous
      </button>
      <button type="button" disabled={offset + pageSize >= total} onClick={() => onOffset(offset + pageSize)}>
        Next
      </button>
    </p>
  );
}
