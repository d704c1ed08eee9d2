// A picture inside a callout, turned by quarter turns and at the height the
// map gives it; a turned picture takes the frame its turned shape needs.
import { useState } from "react";
import { turnedFrame, type ImageAdjustment, imageHeight } from "../boxGeometry";
import type { PictureState } from "../locationPictures";

interface CalloutPictureProps {
  picture: PictureState | undefined;
  baseHeight: number;
  adjustment?: ImageAdjustment;
  alt: string;
  onBroke?: () => void;
}

export function CalloutPicture({ picture, baseHeight, adjustment = {}, alt, onBroke }: CalloutPictureProps) {
  const [natural, setNatural] = useState<{ width: number; height: number } | null>(null);
  // Marked as loading: the map's automatic arrangement waits for the picture's size.
  if (!picture || picture.state === "loading")
    return (
      <div className="callout-picture-note" data-loading="">
        Loading image...
      </div>
    );
  if (picture.state === "unavailable") return <div className="callout-picture-note">Preview unavailable</div>;
  const height = imageHeight(baseHeight, adjustment.steps);
  const turns = adjustment.turns ?? 0;
  const sideways = turns % 2 === 1;
  const frame = sideways && natural ? turnedFrame(height, natural.width, natural.height) : null;
  return (
    <div className="callout-picture" style={frame ? { width: frame.width, height: frame.height } : undefined}>
      <img
        src={picture.url}
        alt={alt}
        draggable={false}
        style={{
          height: frame ? frame.width : height,
          transform: turns ? `rotate(${turns * 90}deg)` : undefined,
        }}
        onLoad={(e) => setNatural({ width: e.currentTarget.naturalWidth, height: e.currentTarget.naturalHeight })}
        onError={onBroke}
      />
    </div>
  );
}

interface ReadCalloutBodyProps {
  /** The picture, when one is expected; undefined when the read has none to fetch. */
  picture?: PictureState;
  /** Said in place of the picture when the return names one it does not hold. */
  note?: { text: string; title?: string };
  show: { image: boolean; camera: boolean; coordinates: boolean };
  timeText: string;
  camera?: string;
  latitude: number;
  longitude: number;
  baseHeight: number;
  adjustment?: ImageAdjustment;
  alt: string;
  onBroke?: () => void;
}

/** The lines of a picture callout: the picture, the time in two lines, the camera and the position as chosen. */
export function ReadCalloutBody(p: ReadCalloutBodyProps) {
  const at = p.timeText.indexOf(" at ");
  const [date, clock] = at < 0 ? [p.timeText || "No timestamp"] : [p.timeText.slice(0, at), p.timeText.slice(at + 4)];
  return (
    <>
      {p.show.image && p.note && (
        <div className="callout-picture-note" title={p.note.title}>
          {p.note.text}
        </div>
      )}
      {p.show.image && p.picture && <CalloutPicture picture={p.picture} baseHeight={p.baseHeight} adjustment={p.adjustment} alt={p.alt} onBroke={p.onBroke} />}
      <div className="callout-time">{date}</div>
      {clock && <div className="callout-time">{clock}</div>}
      {p.show.camera && p.camera && <div>{p.camera}</div>}
      {p.show.coordinates && <div>{`${p.latitude.toFixed(4)}, ${p.longitude.toFixed(4)}`}</div>}
    </>
  );
}
