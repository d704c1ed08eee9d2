// The window's close button. The shell never closes by itself: the page asks
// when there is work that closing would lose, then ends the program.
import { useRef } from "react";
import { exitApp, shellEvents, useShellEvent } from "../../shell";
import { confirm } from "../confirm";
import { forgetRecovery } from "./session";

/** True when the program is on its way out. */
async function closeFlow(unsavedWork: boolean): Promise<boolean> {
  if (unsavedWork) {
    const leave = await confirm(
      "This work is not in a saved case, and saving cases is not available in this version of Zarvo yet. Closing now loses it.",
      {
        title: "Save this work before closing?",
        okLabel: "Close Without Saving",
        cancelLabel: "Keep Working",
        tone: "danger",
      },
    );
    if (!leave) return false;
  }
  await forgetRecovery();
  exitApp();
  return true;
}

export function useCloseFlow(unsavedWork: boolean): void {
  const latest = useRef(unsavedWork);
  latest.current = unsavedWork;
  const closing = useRef(false);
  useShellEvent(shellEvents.closeRequested, () => {
    // A second click on the close button while the first is being handled.
    if (closing.current) return;
    closing.current = true;
    void closeFlow(latest.current).then((leaving) => {
      if (!leaving) closing.current = false;
    });
  });
}
