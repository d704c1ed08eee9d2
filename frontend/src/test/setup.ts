import { installMockShell } from "../shell/mock";

// No test reaches a real program: each starts with a fresh mock shell, and a
// test that needs to answer commands installs its own.
beforeEach(() => {
  installMockShell();
});
