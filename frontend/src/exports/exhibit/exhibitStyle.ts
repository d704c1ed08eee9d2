// The style sheet of an HTML exhibit: light and dark variables, the page,
// the chat bubbles, the status pills and the media viewer.

const LIGHT: Record<string, string> = {
  "--bg": "#f3f7fc",
  "--body-bg": "linear-gradient(180deg, #eef4fb, #f8fbff)",
  "--panel": "rgba(255, 255, 255, 0.96)",
  "--control-panel": "rgba(241, 246, 252, 0.92)",
  "--panel-border": "rgba(100, 116, 139, 0.28)",
  "--text": "#0f172a",
  "--strong-text": "#07111f",
  "--muted": "#52637a",
  "--soft-muted": "#64748b",
  "--meta-text": "#52637a",
  "--link-text": "#0f5e9c",
  "--footer-text": "#5b6c83",
  "--outgoing-footer-text": "rgba(237, 247, 255, 0.95)",
  "--timestamp-text": "#52637a",
  "--outgoing-timestamp-text": "rgba(237, 247, 255, 0.92)",
  "--message-text-shadow": "none",
  "--media-local-bg": "linear-gradient(180deg, #dcfce7, #bbf7d0)",
  "--media-local-text": "#064e3b",
  "--media-local-border": "rgba(5, 150, 105, 0.72)",
  "--accent": "#0ea5e9",
  "--control-bg": "#ffffff",
  "--media-bg": "rgba(241, 246, 252, 0.96)",
  "--media-surface": "#eef4fb",
  "--shadow": "rgba(71, 85, 105, 0.14)",
  "--divider": "rgba(100, 116, 139, 0.18)",
  "--incoming-bg": "#e9e9eb",
  "--incoming-border": "transparent",
  "--incoming-text": "#111827",
  "--outgoing-bg": "#1597f6",
  "--outgoing-border": "transparent",
  "--outgoing-text": "#ffffff",
};

const DARK: Record<string, string> = {
  "--bg": "#020617",
  "--body-bg": "radial-gradient(circle at top, rgba(14, 116, 144, 0.18), transparent 34%), linear-gradient(180deg, #020617, #0f172a)",
  "--panel": "rgba(15, 23, 42, 0.82)",
  "--control-panel": "rgba(15, 23, 42, 0.64)",
  "--panel-border": "rgba(148, 163, 184, 0.22)",
  "--text": "#e2e8f0",
  "--strong-text": "#f8fafc",
  "--muted": "#9fb0c7",
  "--soft-muted": "#8ea0ba",
  "--meta-text": "#8ea0ba",
  "--link-text": "#dbeafe",
  "--footer-text": "#c0cedd",
  "--outgoing-footer-text": "rgba(237, 247, 255, 0.95)",
  "--timestamp-text": "#c0cedd",
  "--outgoing-timestamp-text": "rgba(237, 247, 255, 0.95)",
  "--message-text-shadow": "0 1px 0 rgba(2, 6, 23, 0.16)",
  "--media-local-bg": "rgba(16, 185, 129, 0.18)",
  "--media-local-text": "#a7f3d0",
  "--media-local-border": "rgba(16, 185, 129, 0.45)",
  "--accent": "#38bdf8",
  "--control-bg": "rgba(2, 6, 23, 0.42)",
  "--media-bg": "rgba(2, 6, 23, 0.45)",
  "--media-surface": "rgba(2, 6, 23, 0.6)",
  "--shadow": "rgba(2, 6, 23, 0.34)",
  "--divider": "rgba(255, 255, 255, 0.09)",
  "--incoming-bg": "#2b2b2f",
  "--incoming-border": "transparent",
  "--incoming-text": "#f8fafc",
  "--outgoing-bg": "#1597f6",
  "--outgoing-border": "transparent",
  "--outgoing-text": "#ffffff",
};

const variables = (values: Record<string, string>) =>
  Object.entries(values)
    .map(([name, value]) => `${name}: ${value};`)
    .join(" ");

export const EXHIBIT_STYLE = `
:root { color-scheme: light; ${variables(LIGHT)} }
[data-theme="dark"] { color-scheme: dark; ${variables(DARK)} }
html { background: var(--bg); }
body { margin: 0; min-height: 100vh; background: var(--body-bg); background-attachment: fixed; background-repeat: no-repeat; color: var(--text); font-family: "Segoe UI", Tahoma, Geneva, Verdana, sans-serif; }
.export-page { width: min(1040px, 100vw - 32px); margin: 24px auto 40px; }
.export-header, .export-controls { background: var(--panel); border: 1px solid var(--panel-border); border-radius: 16px; box-shadow: 0 10px 30px var(--shadow); padding: 18px 22px; margin-bottom: 14px; }
.export-controls { background: var(--control-panel); display: flex; flex-wrap: wrap; gap: 12px; align-items: center; }
.export-header h1 { margin: 0 0 6px; color: var(--strong-text); font-size: 24px; }
.export-subtitle { margin: 0 0 12px; color: var(--muted); }
.summary-row { display: flex; gap: 8px; padding: 3px 0; border-top: 1px solid var(--divider); }
.summary-label { color: var(--soft-muted); min-width: 120px; font-weight: 600; }
.summary-value { color: var(--text); }
.export-controls select, .export-controls button { background: var(--control-bg); color: var(--text); border: 1px solid var(--panel-border); border-radius: 8px; padding: 6px 10px; font: inherit; }
.export-theme-toggle { display: inline-flex; gap: 4px; margin-left: auto; }
.export-theme-toggle button[aria-pressed="true"] { border-color: var(--accent); box-shadow: inset 0 0 0 1px var(--accent); }
.chat-thread { display: flex; flex-direction: column; gap: 4px; }
.chat-row { display: flex; flex-direction: column; align-items: flex-start; margin-top: 10px; }
.chat-row.outgoing { align-items: flex-end; }
.chat-row.same-sender-before { margin-top: 0; }
.chat-row.same-sender-before .chat-meta { display: none; }
.chat-meta { display: flex; gap: 8px; font-size: 12px; color: var(--meta-text); margin: 0 12px 3px; }
.chat-thread-name::before { content: "· "; }
.chat-bubble { position: relative; max-width: min(74%, 560px); border-radius: 20px; padding: 9px 14px; background: var(--incoming-bg); color: var(--incoming-text); border: 1px solid var(--incoming-border); text-shadow: var(--message-text-shadow); }
.outgoing .chat-bubble { background: var(--outgoing-bg); color: var(--outgoing-text); border-color: var(--outgoing-border); }
.chat-bubble::after { content: ""; position: absolute; bottom: 0; left: -5px; width: 14px; height: 14px; background: inherit; border-bottom-right-radius: 12px; clip-path: polygon(0 100%, 100% 0, 100% 100%); }
.outgoing .chat-bubble::after { left: auto; right: -5px; transform: scaleX(-1); }
.same-sender-after .chat-bubble::after { display: none; }
.chat-text { white-space: pre-wrap; font-size: 16px; font-weight: 650; line-height: 1.28; overflow-wrap: anywhere; }
.chat-share { margin-top: 6px; font-size: 14px; overflow-wrap: anywhere; }
.chat-share summary { cursor: pointer; }
.chat-source-details { white-space: pre-wrap; font-size: 12px; margin-top: 4px; }
.chat-footer { display: flex; flex-wrap: wrap; gap: 8px; margin-top: 6px; font-size: 12px; color: var(--footer-text); }
.chat-footer-time { color: var(--timestamp-text); }
.outgoing .chat-footer { color: var(--outgoing-footer-text); }
.outgoing .chat-footer-time { color: var(--outgoing-timestamp-text); }
.message-flags { display: flex; flex-wrap: wrap; gap: 4px; margin-bottom: 6px; }
.media-status-pill { display: inline-block; font-size: 11px; font-weight: 700; border-radius: 999px; padding: 2px 8px; border: 1px solid var(--media-local-border); background: var(--media-local-bg); color: var(--media-local-text); }
.media-status-missing { background: rgba(239, 68, 68, 0.16); border-color: rgba(239, 68, 68, 0.55); color: #fecaca; }
.media-status-external { background: rgba(245, 158, 11, 0.16); border-color: rgba(245, 158, 11, 0.55); color: #fde68a; }
.message-flag-neutral { background: rgba(148, 163, 184, 0.18); border-color: rgba(148, 163, 184, 0.5); color: var(--text); }
[data-theme="light"] .media-status-missing { background: #fee2e2; color: #7f1d1d; }
[data-theme="light"] .media-status-external { background: #fef3c7; color: #78350f; }
.chat-media-list { display: flex; flex-direction: column; gap: 8px; margin-top: 8px; }
.chat-media-item { background: var(--media-bg); border-radius: 14px; padding: 6px; color: var(--text); }
.message-media-image-link { display: block; width: 100%; padding: 0; border: 0; background: var(--media-surface); cursor: zoom-in; border-radius: 10px; }
.message-media-image, .message-media-video { display: block; width: 100%; max-height: 520px; object-fit: contain; border-radius: 10px; }
.message-media-audio { width: 100%; }
.message-media-link, .message-media-original { color: var(--link-text); display: inline-block; margin-top: 4px; font-size: 13px; }
.message-media-reference, .message-media-remote { display: block; font-size: 13px; overflow-wrap: anywhere; }
.message-media-remote-url { font-family: monospace; }
.message-media-unavailable { display: block; font-size: 12px; color: var(--muted); }
.media-viewer { position: fixed; inset: 0; width: 100vw; height: 100vh; max-width: none; max-height: none; margin: 0; padding: 0; border: 0; background: rgba(2, 6, 23, 0.94); color: #f8fafc; }
.media-viewer::backdrop { background: rgba(2, 6, 23, 0.94); }
.media-viewer-bar { display: flex; justify-content: space-between; align-items: center; padding: 10px 16px; }
.media-viewer-bar button { font: inherit; }
.media-viewer-stage { display: flex; align-items: center; justify-content: center; height: calc(100% - 56px); overflow: hidden; }
.media-viewer-stage img, .media-viewer-stage video { max-width: 92vw; max-height: 84vh; transform-origin: center; }
.media-viewer-stage.zoomed img { cursor: grab; }
@media print { .export-theme-toggle { display: none; } [data-theme="dark"] { color-scheme: light; ${variables(LIGHT)} } body { background: #ffffff; } }
@media (max-width: 800px) { .export-page { width: calc(100vw - 20px); } .chat-bubble { max-width: 100%; } }
`;
