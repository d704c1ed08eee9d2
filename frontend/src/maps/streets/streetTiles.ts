// Where Zarvo Streets reads its tiles: a street-map file on this computer,
// served to the page by the media streaming server, or the map tile service.
import { invokeCommand } from "../../shell";
import { readMapServices, readStreetTilesPath } from "../mapSettings";
import type { StreetTiles } from "./streetStyle";

export async function resolveStreetTiles(): Promise<StreetTiles> {
  const path = readStreetTilesPath();
  if (path) return { kind: "file", url: await invokeCommand<string>("register_streaming_media_url", { path }) };
  const host = readMapServices().vector;
  if (!host) throw new Error("no map tile service is set for it.");
  return { kind: "server", host };
}

export interface AddressSource {
  credit: string;
  licence: string;
}

// One list per tile service for the page's life; a failed fetch is tried again next time.
const sourceLists = new Map<string, Promise<AddressSource[]>>();

export function houseNumberSources(host: string): Promise<AddressSource[]> {
  let list = sourceLists.get(host);
  if (!list) {
    list = fetch(`${host}/v1/addresses/sources.json`)
      .then(async (response) => {
        if (!response.ok) throw new Error(String(response.status));
        const answer = (await response.json()) as { sources?: unknown };
        if (!Array.isArray(answer.sources)) throw new Error("no list");
        return answer.sources.map((s) => ({
          credit: typeof s?.credit === "string" ? s.credit : "",
          licence: typeof s?.licence === "string" ? s.licence : "",
        }));
      })
      .catch(() => {
        sourceLists.delete(host);
        return [];
      });
    sourceLists.set(host, list);
  }
  return list;
}

/** "House numbers: {credit} ({licence}); ..." for the sources on screen, or "" for none. */
export function houseNumberAttribution(sources: readonly AddressSource[], shown: Iterable<unknown>): string {
  const parts: string[] = [];
  const seen = new Set<number>();
  for (const s of shown) {
    const i = typeof s === "number" ? s : typeof s === "string" && s.trim() !== "" ? Number(s) : NaN;
    if (!Number.isInteger(i) || seen.has(i) || !sources[i]) continue;
    seen.add(i);
    parts.push(`${sources[i].credit} (${sources[i].licence})`);
  }
  return parts.length ? `House numbers: ${parts.join("; ")}` : "";
}
