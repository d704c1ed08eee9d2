import { fireEvent, render } from "@testing-library/react";
import type { Point } from "./autoArrange";
import { MapCallout } from "./MapCallout";

const frame = { width: 800, height: 600 };

// The page's engine watches sizes; this one measures nothing.
beforeEach(() => {
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      disconnect() {}
    },
  );
});
afterEach(() => vi.unstubAllGlobals());

function draw(anchor: Point | undefined, extra: Partial<Parameters<typeof MapCallout>[0]> = {}) {
  return (
    <MapCallout anchor={anchor} frameSize={frame} index={0} calloutKey="a" {...extra}>
      Label
    </MapCallout>
  );
}

const box = (container: HTMLElement) => container.querySelector<HTMLElement>(".map-callout")!;
const connector = (container: HTMLElement) => container.querySelector("line");

test("a callout whose point leaves the view hides with its connector and comes back at the same offset", () => {
  const { container, rerender } = render(draw({ x: 300, y: 300 }));
  const el = box(container);
  el.setPointerCapture = () => {};
  // Dragged 40 px right and 20 px down from its default place.
  fireEvent.pointerDown(el, { button: 0, clientX: 0, clientY: 0, pointerId: 1 });
  fireEvent.pointerMove(el, { clientX: 40, clientY: 20, pointerId: 1 });
  fireEvent.pointerUp(el, { pointerId: 1 });
  const placed = [el.style.left, el.style.top];
  expect(placed).toEqual([`${300 + 34 + 40}px`, `${300 - 70 + 20}px`]);

  rerender(draw({ x: -50, y: 300 }));
  expect(box(container).hidden).toBe(true);
  expect(connector(container)).toBeNull();

  rerender(draw({ x: 300, y: 300 }));
  expect(box(container).hidden).toBe(false);
  expect([box(container).style.left, box(container).style.top]).toEqual(placed);
  expect(connector(container)).not.toBeNull();
});

test("a new arrangement replaces the offset, and the box follows its point", () => {
  const { container, rerender } = render(draw({ x: 300, y: 300 }, { arrangedVersion: 0, arrangedOffset: { x: 5, y: 5 } }));
  expect(box(container).style.left).toBe("334px");
  rerender(draw({ x: 300, y: 300 }, { arrangedVersion: 1, arrangedOffset: { x: -100, y: 40 } }));
  expect([box(container).style.left, box(container).style.top]).toEqual(["200px", "340px"]);
  rerender(draw({ x: 400, y: 100 }, { arrangedVersion: 1, arrangedOffset: { x: -100, y: 40 } }));
  expect([box(container).style.left, box(container).style.top]).toEqual(["300px", "140px"]);
});

test("the close button, the accent and no connector when asked", () => {
  const onDismiss = vi.fn();
  const { container, getByRole } = render(draw({ x: 300, y: 300 }, { onDismiss, accentColor: "#dc2626", showConnector: false }));
  fireEvent.click(getByRole("button", { name: "Close this label" }));
  expect(onDismiss).toHaveBeenCalledTimes(1);
  expect(box(container).style.borderLeft).toBe("4px solid rgb(220, 38, 38)");
  expect(connector(container)).toBeNull();
  expect(box(container).title).toBe("Drag to reposition.");
});
