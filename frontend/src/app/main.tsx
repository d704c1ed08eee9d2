import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { CrashBoundary } from "./CrashScreen";
import { lazyScreen } from "./lazyScreen";
import { installExternalLinkGuard } from "../ui/linkGuard";
import { startMainThreadMonitor } from "./mainThreadMonitor";
import { migrateLegacySettings } from "../storage/settings";
import { installFailureListeners } from "../shell";
import "../ui/styles.css";
import "../tables/tables.css";
import "../profiles/sections/sections.css";

// The order matters: the watchdog and the failure listeners are in place
// before anything else of the page can go wrong.
startMainThreadMonitor();
installFailureListeners();
installExternalLinkGuard();
migrateLegacySettings();

const TestProbe = new URLSearchParams(window.location.search).has("test-probe") ? lazyScreen(() => import("./TestProbe")) : null;

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <CrashBoundary>
      <App />
      {TestProbe && <TestProbe />}
    </CrashBoundary>
  </StrictMode>,
);
