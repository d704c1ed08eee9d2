// The right-click menu of a value: the files of the return it was read from,
// each opened with the system through the case's inputs.

import { useEffect, useRef, useState, type MouseEvent, type ReactElement } from "react";
import { createPortal } from "react-dom";
import { errorText } from "../util/errorText";
import { openProvenanceSource, OpenedSourceNotice, type OpenedSource } from "../ui/sourceFiles";
import type { SourceRef } from "../model/types";
import { useEscape } from "../ui/escape";

const MENU_WIDTH = 280;
const EDGE = 8;

/** A source label's file: its text before " | " or "#", without a trailing " row N...", or the file of "<section> (<file>)". */
export function labelFileName(label: string): string {
  const sectioned = /^[^()]+ \(([^()]*[./][^()]*)\)$/.exec(label.trim());
  const cut = (sectioned ? sectioned[1] : label).split(/ \| |#/)[0];
  return cut.replace(/\s+row\s+\d.*$/i, "").trim();
}

/**
 * The files a value's menu offers: the references given, then one per
 * source label, without blank or repeated names (compared without case); the
 * fallback source alone when there is nothing else.
 */
export function sourceMenuFiles(refs: readonly (SourceRef | undefined)[], labels: readonly string[], fallback?: SourceRef): SourceRef[] {
  const given = refs.filter((ref): ref is SourceRef => ref !== undefined);
  const provider = fallback?.provider ?? given[0]?.provider ?? "unknown";
  const candidates: SourceRef[] = [...given, ...labels.map((label) => ({ provider, fileName: labelFileName(label) }))];
  if (candidates.length === 0 && fallback) candidates.push(fallback);
  const seen = new Set<string>();
  return candidates.filter((ref) => {
    const key = (ref.fileName ?? "").trim().toLowerCase();
    if (!key || seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

const baseName = (name: string) =>
  name
    .split(/[\\/!]/)
    .filter(Boolean)
    .pop() ?? name;

/** The menu's place at the pointer, kept 8 px inside the window. */
export function sourceMenuPlace(x: number, y: number, files: number, win: { width: number; height: number }) {
  const height = Math.min(320, 44 + 38 * files);
  return {
    left: Math.max(EDGE, Math.min(x, win.width - MENU_WIDTH - EDGE)),
    top: Math.max(EDGE, Math.min(y, win.height - height - EDGE)),
    height,
  };
}

interface MenuState {
  x: number;
  y: number;
  files: SourceRef[];
}

type Opening = { state: "idle" } | { state: "opening" } | { state: "failed"; text: string } | { state: "warned"; opened: OpenedSource };

function SourceMenu({ menu, sourcePaths, onClose }: { menu: MenuState; sourcePaths: readonly string[]; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [opening, setOpening] = useState<Opening>({ state: "idle" });
  const close = useRef(onClose);
  close.current = onClose;
  useEscape(onClose);
  useEffect(() => {
    const onPointer = (event: PointerEvent) => {
      if (!ref.current?.contains(event.target as Node)) close.current();
    };
    const onScroll = () => close.current();
    document.addEventListener("pointerdown", onPointer, true);
    window.addEventListener("scroll", onScroll, true);
    return () => {
      document.removeEventListener("pointerdown", onPointer, true);
      window.removeEventListener("scroll", onScroll, true);
    };
  }, []);
  const place = sourceMenuPlace(menu.x, menu.y, menu.files.length, { width: window.innerWidth, height: window.innerHeight });
  const open = async (file: SourceRef) => {
    setOpening({ state: "opening" });
    try {
      const opened = await openProvenanceSource(file.fileName ?? "", [...sourcePaths]);
      // A copy that may not hold what the return holds stays in view with its warning.
      if (opened.warning) setOpening({ state: "warned", opened });
      else close.current();
    } catch (failure) {
      setOpening({ state: "failed", text: errorText(failure).trim() || "Unable to open source file" });
    }
  };
  const single = menu.files.length === 1;
  return createPortal(
    <div ref={ref} role="menu" aria-label="Source files" className="source-menu" style={{ left: place.left, top: place.top, width: MENU_WIDTH, maxHeight: place.height }}>
      {menu.files.map((file) => (
        <button key={file.fileName} type="button" role="menuitem" title={file.fileName} disabled={opening.state === "opening"} onClick={() => void open(file)}>
          {single ? "Open Source File" : `Open ${baseName(file.fileName ?? "")}`}
        </button>
      ))}
      {opening.state === "opening" && <p role="status">Opening...</p>}
      {opening.state === "failed" && (
        <p role="alert" className="dialog-error">
          {opening.text}
        </p>
      )}
      {opening.state === "warned" && <OpenedSourceNotice opened={opening.opened} />}
    </div>,
    document.body,
  );
}

export interface SourceMenuControl {
  /** Opens the menu for a value's files; leaves the browser's own menu alone when there is nothing to open. */
  onContextMenu: (event: MouseEvent, files: readonly SourceRef[]) => void;
  /** The open menu, drawn by the table. */
  menu: ReactElement | null;
}

/** The source menu of one table, given the case's inputs. */
export function useSourceMenu(sourcePaths: readonly string[]): SourceMenuControl {
  const [menu, setMenu] = useState<MenuState | null>(null);
  return {
    onContextMenu: (event, files) => {
      if (files.length === 0 || sourcePaths.length === 0) return;
      event.preventDefault();
      setMenu({ x: event.clientX, y: event.clientY, files: [...files] });
    },
    menu: menu && <SourceMenu key={`${menu.x},${menu.y}`} menu={menu} sourcePaths={sourcePaths} onClose={() => setMenu(null)} />,
  };
}
