// @vitest-environment node
import { detectTransport, hashForLog, tokenFromHash } from "./transport";

function fakeWindow(overrides: { hash?: string; bridge?: unknown }): Window {
  return {
    location: { hash: overrides.hash ?? "", origin: "http://127.0.0.1:5000" },
    fetch: () => Promise.reject(new Error("no network in tests")),
    __zarvoNative: overrides.bridge,
  } as unknown as Window;
}

test.each<[string, { hash?: string; bridge?: unknown }, string]>([
  ["the native bridge wins", { bridge: { postMessage: () => Promise.resolve() }, hash: "#token=abc" }, "native"],
  ["a token in the fragment means automation", { hash: "#token=abc" }, "http"],
  ["the token may sit among other fragment values", { hash: "#view=x&token=abc" }, "http"],
  ["an empty token is no token", { hash: "#token=" }, "none"],
  ["a page outside Zarvo", {}, "none"],
])("%s", (_, setup, kind) => {
  expect(detectTransport(fakeWindow(setup)).kind).toBe(kind);
});

test("a page outside Zarvo refuses calls with a plain sentence and never hears events", async () => {
  const transport = detectTransport(fakeWindow({}));
  await expect(transport.invoke("path_exists", {})).rejects.toBe("This page is not connected to Zarvo.");
  await expect(transport.shell("app_version", {})).rejects.toBe("This page is not connected to Zarvo.");
  await expect(transport.listen("x", () => {})).resolves.toBeTypeOf("function");
});

test.each([
  ["#token=abc", ""],
  ["#view=map&token=abc", "#view=map"],
  ["#view=map", "#view=map"],
  ["", ""],
])("the hash %j is logged as %j", (hash, logged) => {
  expect(hashForLog(hash)).toBe(logged);
});

test("the token is read from the fragment", () => {
  expect(tokenFromHash("#token=9f00")).toBe("9f00");
  expect(tokenFromHash("token=9f00")).toBe("9f00");
  expect(tokenFromHash("#tokens=9f00")).toBeNull();
});
