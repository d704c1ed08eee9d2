import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, expect, test } from "vitest";
import { installMockShell, type MockShell } from "../shell/mock";
import { SmartAnalysis } from "./SmartAnalysis";

let shell: MockShell;
beforeEach(() => {
  localStorage.clear();
  shell = installMockShell();
});

const target = { kind: "messages" as const, path: "/case/messages.sqlite", filter: null };

test("only its own job's progress counts, and Cancel ends the run quietly, ready for another", async () => {
  let reject: (why: unknown) => void = () => {};
  shell.handle("extract_message_store_contacts", () => new Promise((_, no) => (reject = no)));
  shell.handle("cancel_contact_analysis", () => null);
  render(<SmartAnalysis target={target} listOwner="/case/messages.sqlite" title="alice" zone="UTC" onClose={() => {}} />);
  const [{ job }] = shell.callsOf("extract_message_store_contacts");
  expect(typeof job).toBe("string");
  act(() => shell.emit("contact-analysis-progress", { job: "someone-else", phase: "reading", done: 9, total: 9 }));
  expect(screen.getByRole("status").textContent).toContain("Starting Smart Analysis");
  act(() => shell.emit("contact-analysis-progress", { job, phase: "reading", done: 250000, total: 500000 }));
  await screen.findByText("Reading: 250,000 of 500,000");
  act(() => shell.emit("contact-analysis-progress", { job, phase: "scanning", done: 10, total: 500000 }));
  await screen.findByText("Scanning: 10 of 500,000");

  fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
  expect(shell.callsOf("cancel_contact_analysis")).toEqual([{ job }]);
  await act(async () => reject("Smart Analysis was canceled."));
  expect(screen.queryByRole("alert")).toBeNull();
  screen.getByText("Smart Analysis was canceled.");

  // Another run has a job of its own.
  shell.handle("extract_message_store_contacts", () => JSON.stringify({ analyzed: 0, phones: [], addresses: [] }));
  fireEvent.click(screen.getByRole("button", { name: "Run Smart Analysis" }));
  await screen.findByText("0 items analyzed");
  const runs = shell.callsOf("extract_message_store_contacts");
  expect(runs[1].job).not.toBe(job);
});

test("a failure is shown as the program words it", async () => {
  shell.handle("extract_message_store_contacts", () => {
    throw "Failed to read message store: disk I/O error";
  });
  render(<SmartAnalysis target={target} listOwner="o" title="alice" zone="UTC" onClose={() => {}} />);
  expect((await screen.findByRole("alert")).textContent).toContain("Failed to read message store: disk I/O error");
});
