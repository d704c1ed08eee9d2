// The About box: the program's version from the shell, the day the front end
// was built, what Zarvo reads, and whose names those are.
import { useId } from "react";
import { Modal } from "../../ui/dialogs/Modal";

export const COMPATIBLE_SOURCES = [
  "Apple",
  "Berla",
  "Cellebrite",
  "Discord",
  "Flock",
  "Google",
  "Google Voice",
  "Kick",
  "Leonardo",
  "Life360",
  "Lyft",
  "Meta",
  "Microsoft",
  "OnStar",
  "Pinger (TextFree)",
  "Snapchat",
  "TextNow",
  "TikTok",
  "WhatsApp",
  "X",
];

/** The program's mark, drawn in the colours of the theme it sits on. */
function Logo({ variant }: { variant: "light" | "dark" }) {
  const ink = variant === "light" ? "#18202e" : "#e3e9f3";
  return (
    <svg className={`about-logo about-logo-${variant}`} viewBox="0 0 160 40" role="img" aria-label="Zarvo">
      <rect x="2" y="4" width="32" height="32" rx="8" fill="#2463d6" />
      <path d="M11 13h14L11 27h14" fill="none" stroke="#ffffff" strokeWidth="3.2" strokeLinecap="round" strokeLinejoin="round" />
      <text x="44" y="29" fontFamily="system-ui, sans-serif" fontSize="24" fontWeight="700" fill={ink}>
        Zarvo
      </text>
    </svg>
  );
}

export function AboutBox({ version, onClose }: { version: string | null; onClose: () => void }) {
  const titleId = useId();
  return (
    <Modal labelledBy={titleId} className="about-box" onBackdrop={onClose} onEscape={onClose}>
      <h2 id={titleId} className="about-title">
        <Logo variant="light" />
        <Logo variant="dark" />
      </h2>
      <p>{`Version ${version ?? "unknown"}`}</p>
      <p>{`Built ${__BUILD_DATE__}`}</p>
      <p>A desktop platform for analyzing account records from social media, communications, and other service providers.</p>
      <h3>Compatible Data Sources</h3>
      <ul className="about-sources">
        {COMPATIBLE_SOURCES.map((name) => (
          <li key={name}>{name}</li>
        ))}
      </ul>
      <h3>Legal</h3>
      <p className="dialog-note">
        The names and trademarks of these and other companies belong to their owners. Zarvo uses them only to identify the data sources it supports; no company named here makes,
        endorses or supports Zarvo.
      </p>
      <div className="dialog-buttons">
        <button type="button" className="primary" onClick={onClose}>
          OK
        </button>
      </div>
    </Modal>
  );
}
