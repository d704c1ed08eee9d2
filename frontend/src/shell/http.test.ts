// @vitest-environment node
import { flush } from "../test/flush";
import { createHttpTransport, EventStreamParser } from "./http";

const ORIGIN = "http://127.0.0.1:4321";

interface Feed {
  push(text: string): void;
  end(): void;
}

// A stand-in for the program's loopback server: answers POSTs from a table and
// hands out one controllable stream per POST /events.
function fakeServer(answer: (path: string, body: unknown) => Response = () => Response.json(null)) {
  const requests: Array<{ url: string; method: string; headers: Headers; body: unknown }> = [];
  const feeds: Feed[] = [];
  let feedStatus = 200;
  const fetch = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = String(input);
    const headers = new Headers(init.headers);
    const body = typeof init.body === "string" ? JSON.parse(init.body) : undefined;
    requests.push({ url, method: init.method ?? "GET", headers, body });
    const path = new URL(url).pathname;
    if (path !== "/events") return answer(path, body);
    if (feedStatus !== 200) return new Response("Forbidden", { status: feedStatus });
    const encoder = new TextEncoder();
    let controller!: ReadableStreamDefaultController<Uint8Array>;
    const stream = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
    feeds.push({ push: (text) => controller.enqueue(encoder.encode(text)), end: () => controller.close() });
    return new Response(stream, { headers: { "Content-Type": "text/event-stream" } });
  });
  return {
    requests,
    feeds,
    fetch: fetch as unknown as typeof globalThis.fetch,
    refuseFeed: (status: number) => void (feedStatus = status),
  };
}

const transportFor = (server: ReturnType<typeof fakeServer>) => createHttpTransport({ token: "t0k3n", origin: ORIGIN, fetch: server.fetch, retryDelaysMs: [5] });

describe("commands and shell operations", () => {
  test("post the arguments as JSON with the token, to the command's own path", async () => {
    const server = fakeServer();
    const transport = transportFor(server);
    await transport.invoke("path_exists", { path: "/a b" });
    await transport.shell("dialog_open", { multiple: true });
    expect(server.requests.map((r) => [r.method, r.url, r.headers.get("X-Zarvo-Token"), r.body])).toEqual([
      ["POST", `${ORIGIN}/ipc/path_exists`, "t0k3n", { path: "/a b" }],
      ["POST", `${ORIGIN}/shell/dialog_open`, "t0k3n", { multiple: true }],
    ]);
    expect(server.requests[0].headers.get("Content-Type")).toBe("application/json");
  });

  test.each<[string, () => Response, unknown]>([
    ["a JSON value", () => Response.json({ ok: true, n: [1] }), { ok: true, n: [1] }],
    ["a JSON text", () => Response.json('{"a":1}'), '{"a":1}'],
    ["null", () => Response.json(null), null],
    ["raw bytes", () => new Response(new Uint8Array([0, 255, 7]), { headers: { "Content-Type": "application/octet-stream" } }), new Uint8Array([0, 255, 7])],
  ])("read %s", async (_, reply, expected) => {
    const transport = transportFor(fakeServer(reply));
    const value = await transport.invoke("x", {});
    expect(value instanceof Uint8Array ? Uint8Array.from(value) : value).toEqual(expected);
  });

  test.each<[string, () => Response, string]>([
    ["the command's error text", () => new Response("command sync_echo missing required key text", { status: 400 }), "command sync_echo missing required key text"],
    ["a refusal", () => new Response("Forbidden", { status: 403 }), "Forbidden"],
    ["a status without a body", () => new Response("", { status: 500, statusText: "Internal Server Error" }), "500 Internal Server Error"],
  ])("reject with %s", async (_, reply, text) => {
    await expect(transportFor(fakeServer(reply)).invoke("x", {})).rejects.toBe(text);
  });

  test("a network failure rejects with the browser's error", async () => {
    const failing = vi.fn(async () => {
      throw new TypeError("Failed to fetch");
    }) as unknown as typeof fetch;
    const transport = createHttpTransport({ token: "t", origin: ORIGIN, fetch: failing });
    await expect(transport.invoke("x", {})).rejects.toThrow("Failed to fetch");
  });
});

describe("the event feed", () => {
  test("is opened once, with the token, when the first listener comes", async () => {
    const server = fakeServer();
    const transport = transportFor(server);
    await transport.listen("a", () => {});
    await transport.listen("b", () => {});
    // A POST, so the browser sends the page's Origin with it.
    const feeds = server.requests.filter((r) => r.url.endsWith("/events"));
    expect(feeds.map((r) => [r.method, r.url, r.headers.get("X-Zarvo-Token")])).toEqual([["POST", `${ORIGIN}/events`, "t0k3n"]]);
  });

  test("delivers each event to its listeners, whatever the chunking", async () => {
    const server = fakeServer();
    const transport = transportFor(server);
    const progress: unknown[] = [];
    const other: unknown[] = [];
    await transport.listen("parse-progress", (p) => progress.push(p));
    const stop = await transport.listen("export-progress", (p) => other.push(p));
    const feed = server.feeds[0];
    feed.push(': keep-alive\n\ndata: {"event":"parse-progress","payload":{"current":1}}\n\ndata: {"event":"export-');
    feed.push('progress","payload":{"total":2}}\r\n\r\ndata: {"event":"parse-progress","payload":{"stage":"ü"}}');
    await flush();
    expect(progress).toEqual([{ current: 1 }]);
    feed.push("\n\ndata: not json\n\n");
    stop();
    feed.push('data: {"event":"export-progress","payload":{}}\n\n');
    await flush();
    expect(progress).toEqual([{ current: 1 }, { stage: "ü" }]);
    expect(other).toEqual([{ total: 2 }]);
  });

  test("reconnects after the feed ends, and after a refused attempt", async () => {
    const server = fakeServer();
    const transport = transportFor(server);
    const seen: unknown[] = [];
    await transport.listen("tick", (p) => seen.push(p));
    server.refuseFeed(403);
    server.feeds[0].end();
    await vi.waitFor(() => expect(server.requests.filter((r) => r.url.endsWith("/events")).length).toBeGreaterThanOrEqual(2));
    server.refuseFeed(200);
    await vi.waitFor(() => expect(server.feeds).toHaveLength(2));
    server.feeds[1].push('data: {"event":"tick","payload":2}\n\n');
    await vi.waitFor(() => expect(seen).toEqual([2]));
  });

  test("a feed that cannot be opened still lets the listener go on", async () => {
    const server = fakeServer();
    server.refuseFeed(403);
    await expect(transportFor(server).listen("x", () => {})).resolves.toBeTypeOf("function");
  });
});

test("the stream parser joins multi-line data and skips comments and other fields", () => {
  const parser = new EventStreamParser();
  expect(parser.push("id: 1\ndata: [1,\ndata:2]\n\n: c\n\nevent: x\n\ndata: 3")).toEqual(["[1,\n2]"]);
  expect(parser.push("\n\n")).toEqual(["3"]);
});
