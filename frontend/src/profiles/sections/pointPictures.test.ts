import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { photoPicture } from "../../media/mediaFiles";
import { installMockShell, type MockShell } from "../../shell/mock";
import { clearReadPictures } from "./plateReads";
import { pictureLoader, pointPicture, usePointPicture } from "./pointPictures";

let shell: MockShell;
const missing = new Set<string>();
beforeEach(() => {
  shell = installMockShell();
  clearReadPictures();
  missing.clear();
  shell.handle("register_streaming_media_url", ({ path }) => {
    if (missing.has(String(path))) throw `Media file not found: ${path}`;
    return `http://127.0.0.1:9/media/${path}`;
  });
  shell.handle("create_image_thumbnail_for_preview", ({ path }) => `/cache/image-thumb-of${path}`);
  shell.handle("create_video_thumbnail_for_preview", ({ path }) => `/cache/video-thumb-of${path}`);
  shell.handle("ensure_local_media_path", ({ archiveMember }) => `/unpacked/${archiveMember}`);
});

const photo = (over: Record<string, unknown> = {}) => ({
  media_id: "m1",
  kind: "image",
  source_name: "IMG_1.jpg",
  local_path: "/case/IMG_1.jpg",
  archive_source: "",
  archive_member: "",
  thumbnail_path: "/case/thumbs/m1.jpg",
  photo_metadata: { latitude: 40.5, longitude: -74.25, original_filename: "beach.jpg" },
  ...over,
});

/** Every command the fetch sent, with its path argument. */
const sent = () => shell.calls.filter((c) => c.command !== "append_frontend_diagnostic").map((c) => `${c.command} ${c.args.path ?? c.args.archiveMember}`);

describe("a located photo's picture", () => {
  it.each([
    ["the kept thumbnail, served as it is", photo(), false, "/case/thumbs/m1.jpg", ["register_streaming_media_url /case/thumbs/m1.jpg"]],
    [
      "a thumbnail of the file when a fresh one is asked for",
      photo(),
      true,
      "/cache/image-thumb-of/case/IMG_1.jpg",
      ["create_image_thumbnail_for_preview /case/IMG_1.jpg", "register_streaming_media_url /cache/image-thumb-of/case/IMG_1.jpg"],
    ],
    [
      "a thumbnail of the file without a kept one",
      photo({ thumbnail_path: null }),
      false,
      "/cache/image-thumb-of/case/IMG_1.jpg",
      ["create_image_thumbnail_for_preview /case/IMG_1.jpg", "register_streaming_media_url /cache/image-thumb-of/case/IMG_1.jpg"],
    ],
    [
      "a video's thumbnail of its file taken out of the archive",
      photo({ kind: "video", local_path: "", archive_source: "/r.zip", archive_member: "v/clip.mp4", thumbnail_path: "  " }),
      false,
      "/cache/video-thumb-of/unpacked/v/clip.mp4",
      ["ensure_local_media_path v/clip.mp4", "create_video_thumbnail_for_preview /unpacked/v/clip.mp4", "register_streaming_media_url /cache/video-thumb-of/unpacked/v/clip.mp4"],
    ],
  ])("is %s", async (_, item, fresh, served, commands) => {
    expect(await photoPicture(item, fresh)).toBe(`http://127.0.0.1:9/media/${served}`);
    expect(sent()).toEqual(commands);
  });

  it("is made from the file when the kept thumbnail is gone, and fails when the file is gone too", async () => {
    missing.add("/case/thumbs/m1.jpg");
    expect(await photoPicture(photo())).toBe("http://127.0.0.1:9/media//cache/image-thumb-of/case/IMG_1.jpg");
    shell.handle("create_image_thumbnail_for_preview", ({ path }) => {
      throw `Media file not found: ${path}`;
    });
    await expect(photoPicture(photo())).rejects.toBe("Media file not found: /case/IMG_1.jpg");
  });
});

describe("a mapped point's picture", () => {
  const at = { latitude: 40.5, longitude: -74.25 };

  it("shapes a photo as a read named by its file, timed as its record", async () => {
    const media = photo();
    const point = pointPicture("k|1", { label: "Photo: beach.jpg", dateTime: "2024-05-01T10:00:00Z", media }, at);
    expect(point).toMatchObject({
      pictureKind: "photo",
      read: { id: "k|1", ...at, capture_datetime_utc: "2024-05-01T10:00:00Z", capture_camera: "beach.jpg", image_file_name: "beach.jpg" },
    });
    expect(await point.loadImage!()).toBe("http://127.0.0.1:9/media//case/thumbs/m1.jpg");
  });

  it("gives a plate read its picture, or only the note when its return lacks the picture", () => {
    const held = pointPicture("r1", { flockRead: { id: "1", local_path: "/case/read.jpg" } }, at);
    expect(held).toMatchObject({ pictureKind: "flock", pictureNote: undefined });
    expect(held.loadImage).toBeTypeOf("function");
    const lacking = pointPicture("r2", { flockRead: { id: "2", image_file_name: "read2.jpg" } }, at);
    expect(lacking.loadImage).toBeUndefined();
    expect(lacking.pictureNote?.text).toBe("No photo in this return");
    expect(pointPicture("p", { label: "Cafe" }, at)).toEqual({});
    expect(pictureLoader({ label: "Cafe" })).toBeUndefined();
  });

  it("on the single-point map loads once per point, and a picture that breaks is fetched fresh once before it is given up", async () => {
    const record = { label: "Photo: beach.jpg", dataSet: "photos", media: photo() };
    const { result, rerender } = renderHook(({ key }) => usePointPicture(key, key ? record : undefined), { initialProps: { key: "a" as string | null } });
    expect(result.current.picture).toEqual({ url: undefined, text: "beach.jpg - Media EXIF" });
    await waitFor(() => expect(result.current.picture?.url).toBe("http://127.0.0.1:9/media//case/thumbs/m1.jpg"));

    act(() => result.current.onPictureError!());
    await waitFor(() => expect(result.current.picture?.url).toBe("http://127.0.0.1:9/media//cache/image-thumb-of/case/IMG_1.jpg"));
    act(() => result.current.onPictureError!());
    expect(result.current.picture?.url).toBeNull();
    expect(shell.callsOf("create_image_thumbnail_for_preview")).toHaveLength(1);

    rerender({ key: null });
    expect(result.current).toEqual({});
  });
});
