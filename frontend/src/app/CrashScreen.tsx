import { Component, type CSSProperties, type ErrorInfo, type ReactNode } from "react";
import { describeFailure, reportFailure } from "../shell";

/** Where a drawing failure happened: the innermost components of React's stack. */
export function drawFailureContext(componentStack: string | null | undefined): string {
  const lines = (componentStack ?? "")
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .slice(0, 4);
  return lines.length ? `screen failed to draw: ${lines.join(" < ")}` : "screen failed to draw";
}

// Dark whatever the theme: the theme itself may be what broke.
const styles: Record<string, CSSProperties> = {
  screen: {
    position: "fixed",
    inset: 0,
    display: "flex",
    alignItems: "center",
    justifyContent: "center",
    padding: 24,
    background: "#0b1220",
    color: "#e5ebf5",
    fontFamily: "system-ui, sans-serif",
    overflow: "auto",
  },
  card: { maxWidth: 640, width: "100%" },
  heading: { margin: "0 0 12px", fontSize: 24 },
  text: { margin: "0 0 20px", lineHeight: 1.5, color: "#c3cede" },
  button: {
    background: "#2f6feb",
    color: "#ffffff",
    border: "none",
    borderRadius: 8,
    padding: "10px 20px",
    fontSize: 15,
    cursor: "pointer",
  },
  details: { marginTop: 24, color: "#c3cede" },
  pre: {
    whiteSpace: "pre-wrap",
    wordBreak: "break-word",
    background: "#111a2e",
    padding: 12,
    borderRadius: 6,
    fontSize: 12,
  },
};

export function CrashScreen({ error, onReload }: { error: unknown; onReload: () => void }) {
  return (
    <div role="alert" style={styles.screen}>
      <div style={styles.card}>
        <h1 style={styles.heading}>Something went wrong</h1>
        <p style={styles.text}>
          Zarvo hit an error while drawing this screen. Reload to carry on. The error has been written to Zarvo's log: Settings, Support Log saves it to send to support.
        </p>
        <button type="button" style={styles.button} autoFocus onClick={onReload}>
          Reload
        </button>
        <details style={styles.details}>
          <summary>Details</summary>
          <pre style={styles.pre}>{describeFailure(error)}</pre>
        </details>
      </div>
    </div>
  );
}

interface Props {
  children: ReactNode;
  reload?: () => void;
}

/** Replaces the whole application with the crash screen when any part of it fails to draw. */
export class CrashBoundary extends Component<Props, { failed: boolean; error: unknown }> {
  state = { failed: false, error: undefined as unknown };

  static getDerivedStateFromError(error: unknown) {
    return { failed: true, error };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    reportFailure("window", drawFailureContext(info.componentStack), error);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    const reload = this.props.reload ?? (() => window.location.reload());
    return <CrashScreen error={this.state.error} onReload={reload} />;
  }
}
