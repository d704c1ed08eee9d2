// The case text goes to the program in the pieces of model/caseJson, each a
// command of its own, so that no message carries the whole of a large case.
import { jsonPieces, UPLOAD_PIECE_CHARS } from "../model/caseJson";
import { describeFailure, invokeCommand, sendDiagnostic, withTimeLimit } from "../shell";

const WRITE_LIMIT_MS = 600_000;
const PIECE_LIMIT_MS = 60_000;

/**
 * Hands the case text to the program as the saved case `caseId`: in one
 * command when it is one piece, else piece by piece through an upload that is
 * cancelled when any step fails. Resolves with the save command's reply.
 */
export async function writeCaseText(caseId: string, value: unknown, reason: string): Promise<unknown> {
  const pieces = jsonPieces(value, UPLOAD_PIECE_CHARS);
  const first = pieces.next();
  const content = first.done ? "" : first.value;
  let next = pieces.next();
  if (next.done) return withTimeLimit(invokeCommand("write_saved_project", { projectId: caseId, content }), WRITE_LIMIT_MS, "saving the case");

  const started = Date.now();
  let chars = 0;
  let uploadId: string | undefined;
  sendDiagnostic({ phase: "projectWriteStarted", reason });
  try {
    uploadId = await withTimeLimit(invokeCommand<string>("begin_text_upload"), PIECE_LIMIT_MS, "starting to save the case");
    let n = 0;
    const send = async (chunk: string) => {
      n++;
      await withTimeLimit(invokeCommand("append_text_upload", { uploadId, chunk }), PIECE_LIMIT_MS, `taking piece ${n} of the case`);
      chars += chunk.length;
    };
    await send(content);
    for (; !next.done; next = pieces.next()) await send(next.value);
    const reply = await withTimeLimit(invokeCommand("write_saved_project_upload", { projectId: caseId, uploadId }), WRITE_LIMIT_MS, "writing the case to disk");
    sendDiagnostic({ phase: "projectWriteDone", reason, chars, pieces: n, ms: Date.now() - started });
    return reply;
  } catch (error) {
    sendDiagnostic({ phase: "projectWriteFailed", reason, chars, ms: Date.now() - started, error: describeFailure(error) });
    if (uploadId !== undefined) invokeCommand("cancel_text_upload", { uploadId }).catch(() => {});
    throw error;
  }
}
