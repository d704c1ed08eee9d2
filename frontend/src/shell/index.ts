// The page's only way to the program. Nothing outside this folder knows which
// transport carries a call.
export { invokeCommand, invokeJson, readJsonReply, sendDiagnostic, withTimeLimit } from "./commands";
export { CommandNotBuilt, describeFailure, installFailureListeners, isCancellation, isCommandNotBuilt, reportFailure } from "./failures";
export type { FailureSource } from "./failures";
export { useShellEvent } from "./events";
export { appVersion, exitApp, fileUrl, listenFileDrops, messageBox, openDialog, revealPath, saveDialog, shellEvents } from "./operations";
export type { FileDropHandlers, FileFilter, MessageBoxOptions, OpenDialogOptions, SaveDialogOptions } from "./operations";
export { hashForLog, insideShell, invokeRaw, listen } from "./transport";
export type { Unlisten } from "./transport";
