import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { clearFullCounts } from "../model/recordStores";
import { installMockShell, type MockShell } from "../shell/mock";
import { useLazySectionRows } from "./lazySectionRows";

let shell: MockShell;
const raw = { meta_relationships_store: { path: "/rel.sqlite", field: "meta_relationships", count: 2 } };
const sample = [{ name: "A" }];

beforeEach(() => {
  shell = installMockShell();
  clearFullCounts();
  shell.handle("read_record_store_page", () =>
    JSON.stringify({
      total: 2,
      records: [
        { bucket: "friends", record: { name: "A" } },
        { bucket: "blocked", record: { name: "B" } },
      ],
    }),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
});

test("without visibility observation the store is read at once and its rows replace the sample", async () => {
  const { result } = renderHook(() => useLazySectionRows(raw, "meta_relationships", sample));
  expect([result.current.total, result.current.loaded]).toEqual([2, false]);
  await waitFor(() => expect(result.current.loaded).toBe(true));
  expect(result.current.rows).toEqual({ friends: [{ name: "A" }], blocked: [{ name: "B" }] });
  expect([result.current.rowsRead, result.current.reading, result.current.failed]).toEqual([2, false, false]);
});

test("with observation the read waits until the section comes within 600 px", async () => {
  const observers: { callback: IntersectionObserverCallback; options?: IntersectionObserverInit }[] = [];
  vi.stubGlobal(
    "IntersectionObserver",
    class {
      constructor(callback: IntersectionObserverCallback, options?: IntersectionObserverInit) {
        observers.push({ callback, options });
      }
      observe() {}
      disconnect() {}
    },
  );
  const { result } = renderHook(() => useLazySectionRows(raw, "meta_relationships", sample));
  act(() => result.current.anchor(document.createElement("section")));
  await waitFor(() => expect(observers).toHaveLength(1));
  expect(observers[0].options).toEqual({ rootMargin: "600px" });
  expect([result.current.rows, shell.callsOf("read_record_store_page")]).toEqual([sample, []]);
  act(() => observers[0].callback([{ isIntersecting: true } as IntersectionObserverEntry], {} as IntersectionObserver));
  await waitFor(() => expect(result.current.loaded).toBe(true));
  expect(shell.callsOf("read_record_store_page")).toHaveLength(1);
});

test("a store that cannot be read keeps the sample and says the read failed", async () => {
  shell.handle("read_record_store_page", () => {
    throw "Record store not found";
  });
  const { result } = renderHook(() => useLazySectionRows(raw, "meta_relationships", sample));
  await waitFor(() => expect(result.current.failed).toBe(true));
  expect([result.current.rows, result.current.loaded]).toEqual([sample, false]);
});

test("a field without a store has its in-memory rows, loaded", () => {
  const { result } = renderHook(() => useLazySectionRows({}, "meta_relationships", sample));
  expect([result.current.rows, result.current.loaded, result.current.total]).toEqual([sample, true, 1]);
});
