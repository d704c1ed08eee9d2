import { Workspace } from "./workspace/Workspace";

/** The application the page draws: the workspace, for as long as the page lives. */
export function App() {
  return <Workspace />;
}
