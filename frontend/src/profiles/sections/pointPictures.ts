// The picture a mapped location carries: a plate read's photo, or a located
// photo's or video's thumbnail (the one kept with the item first). The
// location maps take it as a picture callout, the single-point map as the
// picture of its one point.
import { useEffect, useState } from "react";
import type { LocationMapPoint } from "../../maps/LocationMapWindow";
import type { SinglePointMapProps } from "../../maps/SinglePointMap";
import { photoPicture } from "../../media/mediaFiles";
import type { LocationRecord } from "../../model/types";
import { firstValue } from "../../model/values";
import { photoFileName } from "../../model/profile/derivedLocations";
import { pointDescription } from "./locationRecords";
import { hasPicture, missingNote, pictureMissing, readPicture } from "./plateReads";

/** What a record's picture is made from. */
export type PictureRecord = Pick<LocationRecord, "label" | "dateTime" | "dataSet" | "sourceType" | "flockRead" | "media">;

type Loader = (fresh?: boolean) => Promise<string | null>;

/** How the record's picture is fetched; undefined when it has none to fetch. */
export function pictureLoader(record: PictureRecord): Loader | undefined {
  const { flockRead: read, media } = record;
  if (read) return hasPicture(read) ? (fresh) => readPicture(read, fresh) : undefined;
  if (media) return (fresh) => photoPicture(media, fresh);
  return undefined;
}

/** The picture fields of a map point of this record: the read, or the photo shaped as one, and its loader. */
export function pointPicture(key: string, record: PictureRecord, at: { latitude: number; longitude: number }): Partial<LocationMapPoint> {
  const { flockRead: read, media } = record;
  if (read) {
    return {
      read,
      pictureKind: "flock",
      loadImage: pictureLoader(record),
      pictureNote: pictureMissing(read) ? missingNote(read) : undefined,
    };
  }
  if (!media) return {};
  const file = photoFileName(media);
  return {
    read: { id: key, latitude: at.latitude, longitude: at.longitude, capture_datetime_utc: record.dateTime, capture_camera: file, image_file_name: file },
    pictureKind: "photo",
    loadImage: pictureLoader(record),
  };
}

/**
 * The picture of the one point a single-point map shows, fetched each time the
 * map moves to another point; a picture that breaks while shown is fetched
 * again fresh once, then given up.
 */
export function usePointPicture(key: string | null, record: PictureRecord | undefined): Pick<SinglePointMapProps, "picture" | "pictureNote" | "onPictureError"> {
  const [held, setHeld] = useState<{ key: string; url: string | null } | null>(null);
  const [freshKey, setFreshKey] = useState<string | null>(null);
  const load = record ? pictureLoader(record) : undefined;
  const fresh = key !== null && freshKey === key;
  useEffect(() => {
    if (key === null || !load) return;
    let current = true;
    load(fresh).then(
      (url) => current && setHeld({ key, url }),
      () => current && setHeld({ key, url: null }),
    );
    return () => {
      current = false;
    };
    // The key stands for the record.
  }, [key, fresh]); // eslint-disable-line react-hooks/exhaustive-deps
  if (key === null || !record) return {};
  const read = record.flockRead;
  const pictureNote = read && pictureMissing(read) ? missingNote(read) : undefined;
  if (!load) return { pictureNote };
  // Undefined while it loads, null when it cannot be had.
  const url = held?.key === key ? held.url : undefined;
  return {
    picture: { url, text: (read && firstValue(read.plate)) || pointDescription(record) },
    pictureNote,
    onPictureError: () => {
      if (fresh) return setHeld({ key, url: null });
      setHeld(null);
      setFreshKey(key);
    },
  };
}
