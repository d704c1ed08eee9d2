import { act, fireEvent, render, screen } from "@testing-library/react";
import { ConfirmHost } from "./ConfirmHost";
import { NameDialog } from "./NameDialog";
import { confirmOverwrite } from "./overwrite";

function open(taken: string[] = [], initialName = "") {
  const onSave = vi.fn();
  const onCancel = vi.fn();
  render(
    <>
      <ConfirmHost />
      <NameDialog title="Save Map" note="Saved maps are listed in the sidebar." taken={taken} initialName={initialName} onSave={onSave} onCancel={onCancel} />
    </>,
  );
  const field = screen.getByRole("textbox", { name: "Name" }) as HTMLInputElement;
  const submit = async () => {
    await act(async () => {
      fireEvent.submit(field.form!);
    });
  };
  return { onSave, onCancel, field, submit };
}

test("the name is trimmed and handed on; a blank name cannot be saved", async () => {
  const { onSave, field, submit } = open();
  expect(document.activeElement).toBe(field);
  expect(field.maxLength).toBe(120);
  const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
  fireEvent.change(field, { target: { value: "   " } });
  expect(save.disabled).toBe(true);
  await submit();
  expect(onSave).not.toHaveBeenCalled();
  fireEvent.change(field, { target: { value: "  Scene and route  " } });
  expect(save.disabled).toBe(false);
  await submit();
  expect(onSave).toHaveBeenCalledWith("Scene and route");
});

test("a name taken in other letter case asks to overwrite", async () => {
  const { onSave, field, submit } = open(["Area Canvass"], "area canvass ");
  await submit();
  expect(screen.getByRole("heading", { name: "Map name already used" })).toBeTruthy();
  expect(screen.getByText('A map named "area canvass" already exists. Overwrite it?')).toBeTruthy();
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Overwrite" }));
  });
  expect(onSave).toHaveBeenCalledWith("area canvass");
  expect(field).toBeTruthy();
});

test("choosing a new name keeps the dialog and selects the name for editing", async () => {
  const { onSave, field, submit } = open(["North"], "north");
  await submit();
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Choose a New Name" }));
  });
  expect(onSave).not.toHaveBeenCalled();
  expect([field.selectionStart, field.selectionEnd]).toEqual([0, 5]);
});

test.each<[string, (field: HTMLElement) => void]>([
  ["Escape", (field) => fireEvent.keyDown(field, { key: "Escape" })],
  ["a click on the backdrop", () => fireEvent.mouseDown(document.querySelector(".modal-backdrop")!)],
  ["Cancel", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" }))],
])("%s cancels", (_, act) => {
  const { onCancel, onSave, field } = open();
  act(field);
  expect(onCancel).toHaveBeenCalledTimes(1);
  expect(onSave).not.toHaveBeenCalled();
});

test("a click inside is not a backdrop click, and a right click does not reach the map that opened the dialog", () => {
  const onCancel = vi.fn();
  const mapMenu = vi.fn();
  render(
    <div onContextMenu={mapMenu}>
      <NameDialog title="Save Map" onSave={() => {}} onCancel={onCancel} />
    </div>,
  );
  const field = screen.getByRole("textbox", { name: "Name" });
  fireEvent.mouseDown(field);
  fireEvent.contextMenu(field);
  expect(onCancel).not.toHaveBeenCalled();
  expect(mapMenu).not.toHaveBeenCalled();
});

test("a free name needs no question, and the kind names the question", async () => {
  render(<ConfirmHost />);
  expect(await confirmOverwrite("New", ["Old"])).toBe(true);
  let answer!: Promise<boolean>;
  await act(async () => {
    answer = confirmOverwrite(" Downtown ", ["downtown"], "view");
  });
  expect(screen.getByRole("heading", { name: "View name already used" })).toBeTruthy();
  expect(screen.getByText('A view named "Downtown" already exists. Overwrite it?')).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Choose a New Name" }));
  expect(await answer).toBe(false);
});
