import { exitApp, shellEvents, useShellEvent } from "./shell";

// The workspace frame comes later; until then the window shows the program's
// name so the shell and its command bridge can be exercised end to end. With
// no case open there is nothing to save, so a close request ends at once.
export function App() {
  useShellEvent(shellEvents.closeRequested, exitApp);
  return (
    <main className="workspace-placeholder">
      <h1>Zarvo</h1>
    </main>
  );
}
