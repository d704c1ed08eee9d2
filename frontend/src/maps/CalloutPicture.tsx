// A picture inside a callout, turned by quarter turns and at the height the
// map gives it; a turned picture takes the frame its turned shape needs.
import { useState } from "react";
import { turnedFrame, type ImageAdjustment, imageHeight } from "./boxGeometry";
import type { PictureState } from "./locationPictures";

interface CalloutPictureProps {
  picture: PictureState | undefined;
  baseHeight: number;
  adjustment?: ImageAdjustment;
  alt: string;
  onBroke?: () => void;
}

export function CalloutPicture({ picture, baseHeight, adjustment = {}, alt, onBroke }: CalloutPictureProps) {
  const [natural, setNatural] = useState<{ width: number; height: number } | null>(null);
  if (!picture || picture.state === "loading") return <div className="callout-picture-note">Loading image...</div>;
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
