import { createNativeTransport, decodeBase64, type NativeBridge } from "./native";

function bridgeAnswering(answer: (message: Record<string, unknown>) => unknown) {
  const messages: unknown[] = [];
  const bridge: NativeBridge = {
    postMessage: async (message) => {
      messages.push(message);
      return answer(message as Record<string, unknown>);
    },
  };
  return { bridge, messages };
}

test("commands and shell operations are posted in their own message kinds", async () => {
  const { bridge, messages } = bridgeAnswering(() => ({ ok: true, value: null }));
  const transport = createNativeTransport(bridge, window);
  await transport.invoke("path_exists", { path: "/x" });
  await transport.shell("app_version", {});
  expect(messages).toEqual([
    { kind: "invoke", command: "path_exists", args: { path: "/x" } },
    { kind: "shell", operation: "app_version", args: {} },
  ]);
});

test.each<[string, unknown, unknown]>([
  ["a value", { ok: true, value: { rows: [1] } }, { rows: [1] }],
  ["false", { ok: true, value: false }, false],
  ["no value as null", { ok: true }, null],
  ["bytes", { ok: true, bytesBase64: "AP8Hew==" }, new Uint8Array([0, 255, 7, 123])],
])("an answer with %s", async (_, answer, expected) => {
  const transport = createNativeTransport(bridgeAnswering(() => answer).bridge, window);
  const value = await transport.invoke("x", {});
  expect(value instanceof Uint8Array ? Uint8Array.from(value) : value).toEqual(expected);
});

test("a failed answer rejects with the command's own text", async () => {
  const transport = createNativeTransport(bridgeAnswering(() => ({ ok: false, error: "Failed to measure path size: gone" })).bridge, window);
  await expect(transport.invoke("path_size_bytes", {})).rejects.toBe("Failed to measure path size: gone");
});

test("events pushed by the program reach the listeners of their name only", async () => {
  const transport = createNativeTransport(bridgeAnswering(() => null).bridge, window);
  const seen: unknown[] = [];
  const stop = await transport.listen("export-progress", (p) => seen.push(p));
  window.__zarvoShellEvent?.("export-progress", { current: 1 });
  window.__zarvoShellEvent?.("parse-progress", { current: 9 });
  stop();
  window.__zarvoShellEvent?.("export-progress", { current: 2 });
  expect(seen).toEqual([{ current: 1 }]);
});

test("an event before anyone listens is dropped without an error", () => {
  createNativeTransport(bridgeAnswering(() => null).bridge, window);
  expect(() => window.__zarvoShellEvent?.("shell:drag-leave", {})).not.toThrow();
});

test("base64 of every byte value decodes back", () => {
  const all = Uint8Array.from({ length: 256 }, (_, i) => i);
  const text = btoa(String.fromCharCode(...all));
  expect(Uint8Array.from(decodeBase64(text))).toEqual(all);
});
