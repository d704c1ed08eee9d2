import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, test } from "vitest";
import { installMockShell, type MockShell } from "../shell/mock";
import { StorePreparation } from "./StorePreparation";
import { PREPARATION_EVENT, preparationText, readPreparationProgress } from "./storePreparation";

describe("the preparation's progress", () => {
  test.each([
    [
      "a stage with its rows",
      { job: "j", stage: "Ordering messages by time", step: 1, steps: 6, done: 40960, total: 100000 },
      "Step 1 of 6: Ordering messages by time (40,960 of 100,000 messages)",
    ],
    ["a stage that counts no rows", { job: "j", stage: "Building the search table", step: 6, steps: 6, done: 0, total: 0 }, "Step 6 of 6: Building the search table"],
    ["rows done beyond the total are left out", { job: "j", stage: "Ordering", step: 1, steps: 6, done: 12, total: 10 }, "Step 1 of 6: Ordering"],
    ["a total without the rows done is left out", { job: "j", stage: "Ordering", step: 1, steps: 6, total: 10 }, "Step 1 of 6: Ordering"],
    ["none of the rows done yet", { job: "j", stage: "Ordering", step: 1, steps: 6, done: 0, total: 10 }, "Step 1 of 6: Ordering (0 of 10 messages)"],
    ["a step without its steps is left out", { job: "j", stage: "Ordering", step: 1, total: 0 }, "Ordering"],
    ["a step outside its steps is left out", { job: "j", stage: "Ordering", step: 7, steps: 6 }, "Ordering"],
    ["figures that are no counts are left out", { job: "j", stage: "Ordering", step: "1", steps: 6, done: -3, total: 2.5 }, "Ordering"],
  ])("%s", (_, payload, text) => {
    expect(preparationText(readPreparationProgress(payload))).toBe(text);
  });

  test("no event yet, and payloads that are no progress", () => {
    expect(preparationText(undefined)).toBe("Preparing messages for reading…");
    for (const payload of [null, "x", [], { stage: "Ordering" }, { job: "j" }, { job: "j", stage: "  " }]) expect(readPreparationProgress(payload)).toBeUndefined();
  });
});

let shell: MockShell;
let store = 0;
let path = "";
beforeEach(() => {
  shell = installMockShell();
  path = `/case/old-${++store}.sqlite`;
});

const reader = <p>the first page</p>;
const pending = () => {
  const settle = { resolve: (_: unknown) => {}, reject: (_: unknown) => {} };
  shell.handle("prepare_message_store", () => new Promise((yes, no) => Object.assign(settle, { resolve: yes, reject: no })));
  return settle;
};

describe("before the reader's first page", () => {
  test("a prepared store goes straight to the reader, asked about once", async () => {
    shell.handle("message_store_needs_preparation", () => ({ needed: false }));
    const first = render(<StorePreparation path={path}>{reader}</StorePreparation>);
    await screen.findByText("the first page");
    first.unmount();
    render(<StorePreparation path={path}>{reader}</StorePreparation>);
    screen.getByText("the first page");
    expect(shell.callsOf("message_store_needs_preparation")).toHaveLength(1);
    expect(shell.callsOf("prepare_message_store")).toHaveLength(0);
  });

  test("an old store shows its own job's progress, then the reader", async () => {
    shell.handle("message_store_needs_preparation", () => ({ needed: true }));
    const settle = pending();
    const view = render(<StorePreparation path={path}>{reader}</StorePreparation>);
    const status = await screen.findByRole("status");
    expect(status.textContent).toContain("Preparing messages for reading…");
    expect(status.querySelector("progress")).toBeNull();
    const [{ job, path: asked }] = shell.callsOf("prepare_message_store");
    expect(asked).toBe(path);
    act(() => shell.emit(PREPARATION_EVENT, { job: "another", stage: "Ordering messages by time", step: 1, steps: 6, done: 5, total: 9 }));
    expect(status.textContent).not.toContain("Ordering");
    act(() => shell.emit(PREPARATION_EVENT, { job, stage: "Ordering messages by time", step: 1, steps: 6, done: 4096, total: 10000 }));
    expect(status.textContent).toContain("Step 1 of 6: Ordering messages by time (4,096 of 10,000 messages)");
    expect(status.querySelector("progress")?.getAttribute("value")).toBe("4096");
    act(() => shell.emit(PREPARATION_EVENT, { job, stage: "Building the search table", step: 6, steps: 6, done: 0, total: 0 }));
    expect(status.textContent).toContain("Step 6 of 6: Building the search table");
    expect(status.querySelector("progress")).toBeNull();
    expect(screen.queryByText("the first page")).toBeNull();
    await act(async () => settle.resolve({ ok: true }));
    screen.getByText("the first page");
    // The job has ended: closing the reader cancels nothing.
    view.unmount();
    expect(shell.callsOf("cancel_message_store_preparation")).toHaveLength(0);
  });

  test("Cancel says so plainly and the preparation can start again with a job of its own", async () => {
    shell.handle("message_store_needs_preparation", () => ({ needed: true }));
    shell.handle("cancel_message_store_preparation", () => null);
    let settle = pending();
    render(<StorePreparation path={path}>{reader}</StorePreparation>);
    fireEvent.click(await screen.findByRole("button", { name: "Cancel" }));
    const [{ job }] = shell.callsOf("prepare_message_store");
    expect(shell.callsOf("cancel_message_store_preparation")).toEqual([{ job }]);
    await act(async () => settle.reject("Message preparation was canceled."));
    expect(screen.queryByRole("alert")).toBeNull();
    screen.getByText(/Preparing the messages was canceled/);
    expect(screen.queryByText("the first page")).toBeNull();

    settle = pending();
    fireEvent.click(screen.getByRole("button", { name: "Prepare Messages" }));
    const again = shell.callsOf("prepare_message_store")[1];
    expect(again.job).not.toBe(job);
    await act(async () => settle.resolve({ ok: true }));
    screen.getByText("the first page");
  });

  test("a failure shows the program's text and Try Again", async () => {
    shell.handle("message_store_needs_preparation", () => ({ needed: true }));
    shell.handle("prepare_message_store", () => {
      throw "Failed to migrate message directions: database or disk is full";
    });
    render(<StorePreparation path={path}>{reader}</StorePreparation>);
    expect((await screen.findByRole("alert")).textContent).toContain("Failed to migrate message directions: database or disk is full");
    shell.handle("prepare_message_store", () => ({ ok: true }));
    fireEvent.click(screen.getByRole("button", { name: "Try Again" }));
    await screen.findByText("the first page");
  });

  test("a store that cannot be checked is left to the reader, and a closed reader stops its preparation", async () => {
    shell.handle("message_store_needs_preparation", () => {
      throw "This case's messages could not be found.";
    });
    const gone = render(<StorePreparation path={path}>{reader}</StorePreparation>);
    await screen.findByText("the first page");
    gone.unmount();

    shell.handle("message_store_needs_preparation", () => ({ needed: true }));
    shell.handle("cancel_message_store_preparation", () => null);
    pending();
    const open = render(<StorePreparation path={`${path}-other`}>{reader}</StorePreparation>);
    await screen.findByRole("status");
    const [{ job }] = shell.callsOf("prepare_message_store");
    open.unmount();
    expect(shell.callsOf("cancel_message_store_preparation")).toEqual([{ job }]);
  });

  test("a reader whose store moves stays open while the new place is checked, and gives way only to a store that needs preparing", async () => {
    const answers = new Map<string, boolean>();
    let check = { resolve: (_: unknown) => {} };
    shell.handle("message_store_needs_preparation", (args) => {
      const known = answers.get((args as { path: string }).path);
      return known === undefined ? new Promise((yes) => (check = { resolve: yes })) : { needed: known };
    });
    answers.set(path, false);
    let mounts = 0;
    const Reader = () => {
      const [mounted] = useState(() => ++mounts);
      return <p>the first page, mount {mounted}</p>;
    };
    const view = render(
      <StorePreparation path={path}>
        <Reader />
      </StorePreparation>,
    );
    await screen.findByText("the first page, mount 1");

    // The case was saved: the same store, at its new place.
    view.rerender(
      <StorePreparation path={`${path}-saved`}>
        <Reader />
      </StorePreparation>,
    );
    screen.getByText("the first page, mount 1");
    await act(async () => check.resolve({ needed: false }));
    screen.getByText("the first page, mount 1");

    // Another store that needs preparing takes the reader's place.
    answers.set(`${path}-older`, true);
    pending();
    view.rerender(
      <StorePreparation path={`${path}-older`}>
        <Reader />
      </StorePreparation>,
    );
    await screen.findByRole("status");
    expect(screen.queryByText(/^the first page, mount/)).toBeNull();
  });

  test("messages held in the page need no preparation", () => {
    render(<StorePreparation path={undefined}>{reader}</StorePreparation>);
    screen.getByText("the first page");
    expect(shell.calls.filter((c) => c.command !== "append_frontend_diagnostic")).toEqual([]);
  });
});
