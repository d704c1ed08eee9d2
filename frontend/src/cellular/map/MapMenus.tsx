// The cellular map's menus: the map's right-click entries, a record row's menu, and the
// handovers and header choices.
import { useCallback, useState, type ComponentProps } from "react";
import type { Handovers } from "../model/cellularRecords";
import { CellSitesMenu } from "./CellSitesMenu";
import { RecordRowMenu, type RowMenuItem } from "./RecordRowMenu";
import { HEADER_OPTIONS, type HeaderOption } from "./mapHeader";
import { ChoiceGroup } from "./SideColumn";

const HANDOVER_CHOICES: Array<{ value: Handovers; label: string; title: string }> = [
  { value: "all", label: "All Towers", title: "Map every cell each record used, handovers included" },
  { value: "start", label: "Start Tower", title: "Map only the cell each record began on" },
];

/** The Map options' radio choices: which cells of a record are drawn, and where the header's dates go. */
export function MapChoices(props: { handovers: Handovers; onHandovers: (value: Handovers) => void; header: HeaderOption; onHeader: (value: HeaderOption) => void }) {
  return (
    <>
      <ChoiceGroup legend="Handovers" name="cellular-handovers" choices={HANDOVER_CHOICES} value={props.handovers} onChoose={props.onHandovers} />
      <ChoiceGroup legend="Header" name="cellular-header" choices={HEADER_OPTIONS} value={props.header} onChoose={props.onHeader} />
    </>
  );
}

/** The entries of the map's right-click menu; each closes the menu once chosen. */
export function MapMenu({ close, onArea, ...sites }: ComponentProps<typeof CellSitesMenu> & { close: () => void; onArea: () => void }) {
  return (
    <>
      <button
        type="button"
        role="menuitem"
        onClick={() => {
          onArea();
          close();
        }}
      >
        Events in This Area…
      </button>
      <CellSitesMenu
        {...sites}
        onAuto={(on) => {
          sites.onAuto(on);
          close();
        }}
        onCarrier={(carrier) => {
          sites.onCarrier(carrier);
          close();
        }}
        onOff={() => {
          sites.onOff();
          close();
        }}
      />
    </>
  );
}

/** A record row's right-click menu: where it opened and its entries, and the menu drawn while it is open. */
export function useRowMenu() {
  const [rowMenu, setRowMenu] = useState<{ at: { x: number; y: number }; menu: RowMenuItem[] } | null>(null);
  const closeRowMenu = useCallback(() => setRowMenu(null), []);
  return {
    open: (at: { x: number; y: number }, menu: RowMenuItem[]) => setRowMenu({ at, menu }),
    element: rowMenu && <RecordRowMenu at={rowMenu.at} menu={rowMenu.menu} onClose={closeRowMenu} />,
  };
}
