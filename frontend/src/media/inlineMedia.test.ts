import { describe, expect, it } from "vitest";
import { inlineMedia, type MediaFilters } from "./MediaGallery";
import { toMediaItem } from "./mediaItem";

const RAW = {
  media_index: [
    { id: "a", file_name: "beach.JPG", date_taken: "2024-01-02T10:00:00Z" },
    { id: "b", mime: "video/mp4", file_name: "clip", sent: "2024-01-03T10:00:00Z" },
    { id: "c", archive_member: "media/voice.opus" },
    { id: "d", file_name: "notes.txt", date_taken: "2024-01-01T10:00:00Z" },
    { id: "e", extension: "png", source_name: "Screenshot", date_taken: "2024-01-01T09:00:00Z" },
  ],
};
const all: MediaFilters = { kind: "all", search: "", newestFirst: true };
const none = { from: "", to: "" };
const ids = (filters: MediaFilters, range = none) => inlineMedia(RAW, filters, range).map((item) => item.id);

describe("the profile's own media items", () => {
  it.each([
    ["newest first, undated last, other files left out", all, none, ["b", "a", "e", "c"]],
    ["oldest first", { ...all, newestFirst: false }, none, ["e", "a", "b", "c"]],
    ["pictures by extension, in any case", { ...all, kind: "image" }, none, ["a", "e"]],
    ["videos by MIME type", { ...all, kind: "video" }, none, ["b"]],
    ["audio from the archive member's name", { ...all, kind: "audio" }, none, ["c"]],
    ["search", { ...all, search: "SCREEN" }, none, ["e"]],
    ["a range leaves undated items out", all, { from: "2024-01-02T00:00:00", to: "2024-01-03T23:59:59" }, ["b", "a"]],
  ] as const)("%s", (_, filters, range, expected) => {
    expect(ids(filters, range)).toEqual(expected);
  });

  it("keeps where a file is to be taken from", () => {
    expect(toMediaItem({ media_id: "m", archive_source: "/r.zip", archive_member: "a/b.jpg" })).toMatchObject({
      id: "m",
      kind: "image",
      name: "b.jpg",
      localPath: "",
      archiveSource: "/r.zip",
      archiveMember: "a/b.jpg",
    });
  });
});
