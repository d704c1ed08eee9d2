// The cellular map's side of the list review: the reviews of its numbers,
// the "Warnings" button, the messages shown as records are mapped, the notice
// of newly added lists that place records elsewhere, the "Cell Site Review"
// dialog and the usage handed to the database's list dialog.
import { useEffect, useMemo, useRef, useState } from "react";
import { SCREENSHOT_EXCLUDE } from "../../maps/mapScreenshot";
import type { CellularPerson } from "../model/cellularBase";
import type { CellularMapSettings } from "../model/cellularMapSettings";
import { personTitle } from "../model/cellularNames";
import { openCellSiteDatabase, type DroppedList } from "../cellSiteDb/cellSiteOpener";
import type { ListCells, ListEntry } from "../model/cellPlacement";
import CellSiteReview from "./CellSiteReview";
import { hasWarnings, listChanges, listChangesText, listSettingsOf, listUsage, mappedMessages, newTold, reviewPeople, warnedMonthCount, withPin } from "./cellSiteReview";

/** Messages about newly mapped records stay this long. */
const MESSAGES_MS = 15_000;
const WARNINGS_TITLE = "Records paired with a list of another month, or cells in no list: open Cell Site Review";

export interface CellSiteReviewInput {
  /** The map's numbers as read, with no other location sources. */
  people: readonly CellularPerson[];
  byNetwork: ReadonlyMap<string, readonly ListCells[]>;
  lists: readonly ListEntry[];
  /** The people and lists are being read. */
  loading: boolean;
  /** The database folder is set and could be read. */
  dbRead: boolean;
  settings: CellularMapSettings;
  change: (next: Partial<CellularMapSettings>) => void;
  mapped: ReadonlySet<string>;
  carriers: () => string[];
  readError?: string;
  formatTime: (iso: string) => string;
}

export function useCellSiteReview(input: CellSiteReviewInput) {
  const { people, byNetwork, lists, settings, change } = input;
  const { pins, farUseRecords, acks, seen } = listSettingsOf(settings);
  const pinsKey = JSON.stringify([...pins]);
  const reviews = useMemo(
    () => reviewPeople(people, byNetwork, lists, pins, farUseRecords),
    [people, byNetwork, lists, pinsKey, farUseRecords], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const [open, setOpen] = useState<{ focus?: string } | null>(null);
  const [told] = useState(newTold);
  const [messages, setMessages] = useState<{ texts: string[]; review: boolean } | null>(null);

  // The first time the case sees the database, every list it holds is known: only lists added later are news.
  useEffect(() => {
    if (!input.loading && input.dbRead && seen === undefined && people.length > 0) change({ listsSeen: lists.map((l) => l.id) });
  }, [input.loading, input.dbRead, lists, people.length]); // eslint-disable-line react-hooks/exhaustive-deps

  const seenKey = seen?.join("\n");
  const changes = useMemo(
    () => (seen === undefined || input.loading ? [] : listChanges(people, seen, byNetwork, pins, input.mapped, farUseRecords)),
    [people, byNetwork, seenKey, pinsKey, input.mapped, farUseRecords, input.loading], // eslint-disable-line react-hooks/exhaustive-deps
  );

  useEffect(() => {
    if (!messages) return;
    const timer = setTimeout(() => setMessages(null), MESSAGES_MS);
    return () => clearTimeout(timer);
  }, [messages]);

  const latestReviews = useRef(reviews);
  latestReviews.current = reviews;
  /** Tells of the lists other months' records were matched to, for records just ticked. */
  const onMapped = (keys: readonly string[]) => {
    const fresh = new Set(keys.filter((k) => !input.mapped.has(k)));
    if (fresh.size === 0) return;
    const outcome = mappedMessages(latestReviews.current, fresh, acks, settings.names, told);
    if (outcome.messages.length > 0) setMessages({ texts: outcome.messages, review: outcome.review });
  };

  const warned = warnedMonthCount(reviews, acks);
  /** The database's list dialog with what each list places here, and any lists dropped on the map. */
  const openLists = (drops?: DroppedList[], dropNote?: string) =>
    openCellSiteDatabase({ drops, dropNote, carriers: input.carriers(), readError: input.readError, listUsage: listUsage(people, byNetwork, pins, farUseRecords) });
  const openReview = (focus?: string) => setOpen({ focus });
  const firstWarned = () => reviews.find((r) => hasWarnings(r, acks))?.person.key;

  const banners = (
    <>
      {warned > 0 && (
        <div className={`cellular-list-warnings ${SCREENSHOT_EXCLUDE}`} role="note">
          <button type="button" title={WARNINGS_TITLE} onClick={() => openReview(firstWarned())}>
            <strong>{`⚠ Warnings (${warned})`}</strong> Review
          </button>
        </div>
      )}
      {changes.length > 0 && (
        <div className={`cellular-list-notice ${SCREENSHOT_EXCLUDE}`} role="status" aria-label="Lists changed">
          <p>{listChangesText(changes)}</p>
          <button type="button" onClick={() => change({ listsSeen: lists.map((l) => l.id) })}>
            Dismiss
          </button>
        </div>
      )}
    </>
  );

  const messageBox = messages && (
    <div className={`cellular-mapped-messages ${SCREENSHOT_EXCLUDE}`} role="status" aria-label="Mapped records">
      {messages.texts.map((text) => (
        <p key={text}>{text}</p>
      ))}
      <div className="dialog-actions">
        {messages.review && (
          <button
            type="button"
            onClick={() => {
              setMessages(null);
              openReview(firstWarned());
            }}
          >
            Review
          </button>
        )}
        <button type="button" aria-label="Dismiss" onClick={() => setMessages(null)}>
          ×
        </button>
      </div>
    </div>
  );

  const dialog = open && (
    <CellSiteReview
      reviews={reviews}
      focus={open.focus}
      titleOf={(person) => personTitle(person, settings.names)}
      acknowledged={(review) => acks[review.person.key] === review.signature}
      pins={pins}
      farUseRecords={farUseRecords}
      formatTime={input.formatTime}
      onPin={(pin, choice) => change({ listPins: withPin(pins, pin, choice) })}
      onClearPins={() => change({ listPins: {} })}
      onFarUseRecords={(on) => change({ farUseRecords: on })}
      onAcknowledge={(review, on) => {
        const { [review.person.key]: _old, ...rest } = acks;
        change({ listAcks: on ? { ...rest, [review.person.key]: review.signature } : rest });
      }}
      onOpenLists={() => {
        setOpen(null);
        openLists();
      }}
      onClose={() => setOpen(null)}
    />
  );

  return { banners, messageBox, dialog, onMapped, openReview, openLists };
}
