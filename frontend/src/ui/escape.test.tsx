import { fireEvent, render } from "@testing-library/react";
import { useState } from "react";
import { Modal } from "./dialogs/Modal";
import { pressEscape, useEscape } from "./escape";

/** A thing that closes on Escape, shown while its name is in the open list. */
function Closable({ name, onClose }: { name: string; onClose: (name: string) => void }) {
  useEscape(() => onClose(name));
  return <div>{name}</div>;
}

/** Opens the named things one after another, in the order given, and closes them on Escape. */
function Layers({ order, closed }: { order: string[]; closed: string[] }) {
  const [open, setOpen] = useState(order);
  const close = (name: string) => {
    closed.push(name);
    setOpen((now) => now.filter((n) => n !== name));
  };
  return (
    <>
      {open.map((name) => (
        <Closable key={name} name={name} onClose={close} />
      ))}
    </>
  );
}

const escape = () => fireEvent.keyDown(window, { key: "Escape" });

test("each Escape closes the thing opened last, and only it; once all are closed Escape passes on", () => {
  const closed: string[] = [];
  const page = render(<Layers order={["reader"]} closed={closed} />);
  page.rerender(<Layers order={["reader"]} closed={closed} />);
  // The export window opens over the reader, its result over the window.
  const over = render(<Layers order={["export window"]} closed={closed} />);
  const top = render(<Layers order={["Export Complete"]} closed={closed} />);
  const later = vi.fn();
  window.addEventListener("keydown", later);

  escape();
  expect(closed).toEqual(["Export Complete"]);
  escape();
  escape();
  expect(closed).toEqual(["Export Complete", "export window", "reader"]);
  expect(later).not.toHaveBeenCalled();
  escape();
  expect(later).toHaveBeenCalledTimes(1);
  expect(pressEscape()).toBe(false);

  window.removeEventListener("keydown", later);
  [page, over, top].forEach((r) => r.unmount());
});

test("a thing that closes by other means gives Escape back to the one beneath; a new closer keeps its place", () => {
  const closed: string[] = [];
  const bottom = vi.fn();
  function Reader({ version }: { version: number }) {
    useEscape(() => bottom(version));
    return null;
  }
  const reader = render(<Reader version={1} />);
  const dialog = render(<Layers order={["dialog"]} closed={closed} />);
  reader.rerender(<Reader version={2} />);
  dialog.unmount();
  escape();
  expect(bottom).toHaveBeenCalledWith(2);
  expect(closed).toEqual([]);
  reader.unmount();
});

test("a dialog that stays open on Escape still takes the key from what lies beneath; put aside, it gives it back", () => {
  const reader = vi.fn();
  function Reader() {
    useEscape(reader);
    return null;
  }
  const beneath = render(<Reader />);
  const running = render(
    <Modal label="Exporting" onEscape="stays open">
      <p>Working…</p>
    </Modal>,
  );
  escape();
  expect(reader).not.toHaveBeenCalled();
  expect(running.getByRole("dialog", { name: "Exporting" })).toBeTruthy();

  running.rerender(
    <Modal label="Exporting" onEscape="stays open" hidden>
      <p>Working…</p>
    </Modal>,
  );
  escape();
  expect(reader).toHaveBeenCalledTimes(1);
  [beneath, running].forEach((r) => r.unmount());
});
