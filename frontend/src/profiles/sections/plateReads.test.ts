import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installMockShell } from "../../shell/mock";
import { clearReadPictures, partialPlateMatcher, pictureMissing, plateCsv, plateFileName, playbackStepMs, readPicture } from "./plateReads";
import { act, renderHook } from "@testing-library/react";
import { useStepPlayback } from "../../vehicles/playback";

describe("partial plates", () => {
  const match = partialPlateMatcher("jfn");
  it.each([
    ["ABJFN12", 1, "Contains"],
    ["jfn-001", 1, "Contains"],
    ["J7F2N", 2, "Numbers between"],
    ["J77F2N9", 2, "Numbers between"],
    ["JXN", 3, "2 of 3"],
    ["JFQ5N", 3, "2 of 3"],
    ["AFN", 3, "2 of 3"],
    ["JQF2N", 3, "2 of 3"],
    ["J5X2N7L", 3, "2 of 3"],
  ])("%s ranks %i (%s)", (plate, rank, label) => {
    expect(match(plate)).toEqual({ rank, label });
  });

  it.each(["JXQN", "NFJ", "ABCDEF", ""])("%s does not match", (plate) => {
    expect(match(plate)).toBeNull();
  });

  it("needs three characters for the one-missing rank", () => {
    const two = partialPlateMatcher("JF");
    expect(two("J9F")).toEqual({ rank: 2, label: "Numbers between" });
    expect(two("JQF")).toBeNull();
    expect(partialPlateMatcher(" - ")("ANY")).toBeNull();
  });
});

describe("the plate CSV", () => {
  const read = (over: Record<string, unknown>) => ({
    plate: "ABC 123",
    capture_datetime_utc: "2024-01-02T03:04:05Z",
    latitude: "40.1",
    longitude: -75.2,
    ...over,
  });

  it("quotes a camera with a comma and ends every line, the last too, in CR LF; unmapped reads are left out", () => {
    const csv = plateCsv([read({ capture_camera: "Main St, NB", color: "Red", make: "Ford" }), read({ latitude: "" })]);
    const lines = csv.split("\r\n");
    expect(lines).toHaveLength(3);
    expect(lines[2]).toBe("");
    expect(lines[0]).toBe("Date/Time UTC,Latitude,Longitude,Callout,Plate,State,Camera,Network,Vehicle,Image Path,Image File Name,Source File,Source Row");
    expect(lines[1]).toBe('2024-01-02T03:04:05Z,40.1,-75.2,"2024-01-02T03:04:05Z | ABC 123 | Main St, NB",ABC 123,,"Main St, NB",,Red Ford,,,,');
  });

  it.each([
    [[{ plate: "ABC 123" }], "ABC-123-mapview.csv"],
    [[{ plate: "/..//" }], "flock-mapview.csv"],
    [[], "flock-mapview.csv"],
  ])("names the file of %j %s", (reads, name) => {
    expect(plateFileName(reads)).toBe(name);
  });
});

describe("playback", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    [4, 450],
    [0.5, 3600],
    [1, 1800],
    [8, 350],
  ])("at %s× steps every %i ms and stops at the last read", (speed, ms) => {
    expect(playbackStepMs(speed)).toBe(ms);
    const { result } = renderHook(() => useStepPlayback(3, playbackStepMs(speed)));
    act(() => result.current.toggle());
    act(() => void vi.advanceTimersByTime(ms - 1));
    expect(result.current.cursor).toBe(0);
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current.cursor).toBe(1);
    act(() => void vi.advanceTimersByTime(ms * 5));
    expect(result.current.cursor).toBe(2);
    expect(result.current.playing).toBe(false);
  });
});

describe("pictures of reads", () => {
  afterEach(() => clearReadPictures());

  it("marks a named picture the return does not hold", () => {
    expect(pictureMissing({ image_file_name: "a.jpg" })).toBe(true);
    expect(pictureMissing({ image_file_name: "a.jpg", local_path: "/x/a.jpg" })).toBe(false);
    expect(pictureMissing({})).toBe(false);
  });

  it("fetches a picture once for every caller, as a data URL, else a streaming address", async () => {
    const shell = installMockShell();
    shell.handle("ensure_local_media_path", () => "/cache/a.jpg");
    shell.handle("read_media_data_url", () => "data:image/jpeg;base64,AAAA");
    const read = { id: "1", local_path: "/x/a.jpg", image_file_name: "a.jpg" };
    const [a, b] = await Promise.all([readPicture(read), readPicture(read)]);
    expect(a).toBe("data:image/jpeg;base64,AAAA");
    expect(b).toBe(a);
    expect(shell.callsOf("read_media_data_url")).toEqual([{ path: "/cache/a.jpg", extension: "jpg" }]);

    const streaming = installMockShell();
    streaming.handle("ensure_local_media_path", () => "/cache/b.png");
    streaming.handle("read_media_data_url", () => {
      throw new Error("too large");
    });
    streaming.handle("register_streaming_media_url", () => "http://127.0.0.1:5000/media/b");
    expect(await readPicture({ id: "2", archive_source: "/r.zip", archive_member: "b.png" })).toBe("http://127.0.0.1:5000/media/b");
    expect(streaming.calls.map((c) => c.command)).toContain("register_streaming_media_url");
  });
});
