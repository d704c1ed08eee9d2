// The workspace frame comes later; until then the window shows the program's
// name so the shell and its command bridge can be exercised end to end.
export function App() {
  return (
    <main className="workspace-placeholder">
      <h1>Zarvo</h1>
    </main>
  );
}
