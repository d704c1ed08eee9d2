import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installMockShell, type MockShell } from "../shell/mock";
import { openMediaWithSystem, openOutcomeText, type OpenableMedia, type OpenRoads } from "./openMedia";

describe("opening media with the system", () => {
  let shell: MockShell;
  let roads: OpenRoads & { asked: string[]; linked: string[] };
  let agree: boolean;
  const item = (fields: Partial<OpenableMedia>): OpenableMedia => ({ localPath: "", archiveSource: "", archiveMember: "", url: "", name: "", extension: "", ...fields });
  const opened = () => shell.callsOf("open_with_system").map((args) => args.target);

  beforeEach(() => {
    shell = installMockShell();
    agree = true;
    roads = {
      asked: [],
      linked: [],
      askLinked: async (url) => (roads.asked.push(url), agree),
      openLink: async (url) => void roads.linked.push(url),
    };
    shell.handle("open_with_system", () => null);
  });
  afterEach(() => vi.restoreAllMocks());

  it("opens the prepared copy of an item inside an archive, with its extension", async () => {
    shell.handle("prepare_media_for_native_open", () => "/cache/media-open/ab12.jpg");
    const outcome = await openMediaWithSystem(item({ archiveSource: "/r/return.zip", archiveMember: "media/p.jpg", name: "p.jpg" }), roads);
    expect(outcome).toEqual({ state: "opened", path: "/cache/media-open/ab12.jpg", failures: [] });
    expect(shell.callsOf("prepare_media_for_native_open")).toEqual([
      { localPath: null, archiveSource: "/r/return.zip", archiveMember: "media/p.jpg", sourceName: "p.jpg", extension: "jpg" },
    ]);
  });

  it("falls back in order and keeps each failure", async () => {
    shell.handle("prepare_media_for_native_open", () => {
      throw "Failed to prepare media for external open: disk full";
    });
    shell.handle("ensure_local_media_path", () => "/cache/extracted/p.jpg");
    const zipped = await openMediaWithSystem(item({ archiveSource: "/r/return.zip", archiveMember: "p.jpg" }), roads);
    expect(zipped).toMatchObject({ state: "opened", path: "/cache/extracted/p.jpg", failures: ["Failed to prepare media for external open: disk full"] });

    const own = await openMediaWithSystem(item({ localPath: "/r/p.jpg" }), roads);
    expect(own).toMatchObject({ state: "opened", path: "/r/p.jpg" });
    expect(opened()).toEqual(["/cache/extracted/p.jpg", "/r/p.jpg"]);
  });

  it("shows the opener's refusal, the last error when every road fails", async () => {
    shell.handle("prepare_media_for_native_open", () => "/cache/media-open/x.desktop");
    shell.handle("open_with_system", () => {
      throw "Refusing to open a desktop launcher";
    });
    const outcome = await openMediaWithSystem(item({ localPath: "/r/x.desktop" }), roads);
    expect(outcome.state).toBe("failed");
    expect(outcome.failures.at(-1)).toBe("Refusing to open a desktop launcher");
  });

  it("says so when the opener showed the file's folder instead of running it", async () => {
    shell.handle("prepare_media_for_native_open", () => "/cache/media-open/run.sh");
    shell.handle("open_with_system", () => ({ revealed: true }));
    const outcome = await openMediaWithSystem(item({ localPath: "/r/run.sh", name: "run.sh" }), roads);
    expect(outcome).toMatchObject({ state: "revealed", path: "/cache/media-open/run.sh" });
    expect(openOutcomeText("run.sh", outcome)).toMatch(/^run\.sh was not opened: it could run as a program/);
  });

  it("asks before a linked item is fetched, and fetches nothing when declined", async () => {
    agree = false;
    const linked = item({ url: "https://media.example/p.jpg", name: "p.jpg" });
    expect(await openMediaWithSystem(linked, roads)).toEqual({ state: "cancelled", failures: [] });
    expect(shell.callsOf("cache_url_media_for_native_open")).toEqual([]);

    agree = true;
    shell.handle("cache_url_media_for_native_open", () => "/cache/media-open/c0.jpg");
    expect(await openMediaWithSystem(linked, roads)).toMatchObject({ state: "opened", path: "/cache/media-open/c0.jpg" });
    expect(shell.callsOf("cache_url_media_for_native_open")).toEqual([{ url: "https://media.example/p.jpg", sourceName: "p.jpg", extension: "jpg" }]);
    expect(roads.asked).toHaveLength(2);
  });

  it("hands the address to the link guard when the download fails", async () => {
    shell.handle("cache_url_media_for_native_open", () => {
      throw "Download failed: 404";
    });
    const outcome = await openMediaWithSystem(item({ url: "https://media.example/gone.mp4" }), roads);
    expect(outcome).toEqual({ state: "browser", failures: ["Download failed: 404"] });
    expect(roads.linked).toEqual(["https://media.example/gone.mp4"]);
  });

  it("never fetches or opens an address that is not on the web", async () => {
    const outcome = await openMediaWithSystem(item({ url: "file:///etc/passwd" }), roads);
    expect(outcome.state).toBe("failed");
    expect(roads.asked).toEqual([]);
    expect(opened()).toEqual([]);
  });
});
