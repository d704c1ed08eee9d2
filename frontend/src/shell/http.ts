// The automation transport: commands and shell operations as POST requests to
// the program's loopback server, events from one streamed POST /events. Every
// request carries the launch token that the page got in its URL fragment, and
// every one is a POST, so the browser names the page in its Origin, which the
// program checks as well.
import { EventHub } from "./hub";
import type { Transport } from "./transportTypes";

export interface HttpTransportOptions {
  token: string;
  origin: string;
  fetch: typeof fetch;
  /** Waits between reconnections of the event feed, growing up to the last. */
  retryDelaysMs?: number[];
}

const RETRY_DELAYS_MS = [1000, 2000, 5000, 15000];

async function readReply(response: Response): Promise<unknown> {
  if (!response.ok) {
    const text = await response.text().catch(() => "");
    throw text || `${response.status} ${response.statusText}`.trim();
  }
  const type = response.headers.get("content-type") ?? "";
  if (type.startsWith("application/octet-stream")) return new Uint8Array(await response.arrayBuffer());
  const text = await response.text();
  return text === "" ? null : JSON.parse(text);
}

/** Splits a server-sent event stream into the JSON texts of its data fields. */
export class EventStreamParser {
  private buffer = "";

  push(chunk: string): string[] {
    this.buffer += chunk.replace(/\r\n?/g, "\n");
    const blocks = this.buffer.split("\n\n");
    this.buffer = blocks.pop() ?? "";
    const out: string[] = [];
    for (const block of blocks) {
      const data = block
        .split("\n")
        .filter((line) => line.startsWith("data:"))
        .map((line) => line.slice(line.startsWith("data: ") ? 6 : 5));
      if (data.length) out.push(data.join("\n"));
    }
    return out;
  }
}

export function createHttpTransport(options: HttpTransportOptions): Transport {
  const { token, origin, fetch: fetchFn } = options;
  const delays = options.retryDelaysMs ?? RETRY_DELAYS_MS;

  const post = async (path: string, args: Record<string, unknown>) =>
    readReply(
      await fetchFn(new URL(path, origin).href, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Zarvo-Token": token },
        body: JSON.stringify(args),
      }),
    );

  const hub = new EventHub(() => new Promise<void>((firstAttemptDone) => void runFeed(firstAttemptDone)));

  // Runs for the life of the page. The first attempt's outcome, good or bad,
  // lets the waiting listeners go on; later drops are mended by reconnecting.
  async function runFeed(firstAttemptDone: () => void): Promise<never> {
    for (let failures = 0; ;) {
      try {
        const response = await fetchFn(new URL("/events", origin).href, {
          method: "POST",
          headers: { "X-Zarvo-Token": token },
        });
        if (!response.ok || !response.body) throw new Error(`event feed answered ${response.status}`);
        firstAttemptDone();
        failures = 0;
        await readFeed(response.body);
      } catch {
        firstAttemptDone();
      }
      await new Promise((r) => setTimeout(r, delays[Math.min(failures, delays.length - 1)]));
      failures++;
    }
  }

  async function readFeed(body: ReadableStream<Uint8Array>): Promise<void> {
    const reader = body.getReader();
    const decoder = new TextDecoder();
    const parser = new EventStreamParser();
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      for (const data of parser.push(decoder.decode(value, { stream: true }))) {
        let message: { event?: unknown; payload?: unknown };
        try {
          message = JSON.parse(data);
        } catch {
          continue;
        }
        if (typeof message?.event === "string") hub.deliver(message.event, message.payload ?? null);
      }
    }
  }

  return {
    kind: "http",
    invoke: (command, args) => post(`/ipc/${encodeURIComponent(command)}`, args),
    shell: (operation, args) => post(`/shell/${encodeURIComponent(operation)}`, args),
    listen: (event, handler) => hub.listen(event, handler),
  };
}
