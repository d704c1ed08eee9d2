// The right-click menu of a record in the cellular map's table: naming its
// numbers, and for a target's record that can be drawn, listing it in the
// Not Mapped callout instead of on its tower.
import { useEffect } from "react";
import { useEscape } from "../../ui/escape";
import { mappable, normaliseNumber, numberText } from "../model/cellularRecords";
import type { MapRow } from "../model/mapRecords";

/** Numbers shorter than this are service codes and short codes, not worth a name. */
const NAMEABLE_DIGITS = 7;

export interface RowMenuItem {
  heading: string;
  items: Array<{ label: string; title?: string; run: () => void }>;
}

export function rowMenuItems(
  row: MapRow,
  held: ReadonlySet<string>,
  names: ReadonlyMap<string, string>,
  act: { name: (number: string) => void; hold: (key: string, on: boolean) => void },
): RowMenuItem[] {
  const { person, event } = row;
  const naming: RowMenuItem["items"] = [];
  const other = normaliseNumber(event.other);
  if (other.length >= NAMEABLE_DIGITS) naming.push({ label: `Name ${numberText(event.other, names)}…`, run: () => act.name(other) });
  if (!person.source && normaliseNumber(person.number)) naming.push({ label: `Name ${person.label}…`, run: () => act.name(normaliseNumber(person.number)) });
  const menu: RowMenuItem[] = naming.length > 0 ? [{ heading: "Names", items: naming }] : [];
  if (!person.source && mappable(person, event))
    menu.push({
      heading: "Not Mapped",
      items: [
        held.has(row.key)
          ? { label: "Map on Its Tower", title: "Take it out of Not Mapped and draw it on its tower", run: () => act.hold(row.key, false) }
          : {
              label: "Add to Not Mapped",
              title: "List it in the Not Mapped callout with the number of the tower it would have mapped to, and draw nothing for it on the tower",
              run: () => act.hold(row.key, true),
            },
      ],
    });
  return menu;
}

export function RecordRowMenu({ at, menu, onClose }: { at: { x: number; y: number }; menu: readonly RowMenuItem[]; onClose: () => void }) {
  useEffect(() => {
    const away = (e: PointerEvent) => {
      if (!(e.target instanceof Element && e.target.closest(".cellular-row-menu"))) onClose();
    };
    window.addEventListener("pointerdown", away, true);
    return () => window.removeEventListener("pointerdown", away, true);
  }, [onClose]);
  useEscape(onClose);
  if (menu.length === 0) return null;
  return (
    <div className="cellular-context-menu cellular-row-menu" role="menu" aria-label="Record" style={{ position: "fixed", left: at.x, top: at.y }}>
      {menu.map((group) => (
        <div key={group.heading} role="group" aria-label={group.heading}>
          <strong>{group.heading}</strong>
          {group.items.map((item) => (
            <button
              key={item.label}
              type="button"
              role="menuitem"
              title={item.title}
              onClick={() => {
                onClose();
                item.run();
              }}
            >
              {item.label}
            </button>
          ))}
        </div>
      ))}
    </div>
  );
}
