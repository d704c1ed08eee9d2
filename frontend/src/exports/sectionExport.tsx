// Saving a section's CSV where the user chooses, and the notice that says
// how it went.

import { useState, type ReactNode } from "react";
import { errorText } from "../util/errorText";
import { NoticeDialog, type Notice } from "../ui/dialogs/NoticeDialog";
import { TextFileSaver } from "./textFileSaver";
import type { FileFilter } from "../shell";

export const CSV_TYPE: FileFilter[] = [{ name: "CSV", extensions: ["csv"] }];

export const exportedText = (title: string, rows: number) => `${title} CSV exported successfully (${rows.toLocaleString("en-US")} record${rows === 1 ? "" : "s"}).`;

/** save(text, name, filters, title, rows) and the notice it leaves, to be drawn by the section. */
export function useSectionExport(): { save: (text: string, name: string, filters: FileFilter[], title: string, rows: number) => Promise<void>; notice: ReactNode } {
  const [notice, setNotice] = useState<Notice | null>(null);
  const save = async (text: string, name: string, filters: FileFilter[], title: string, rows: number) => {
    try {
      const path = await TextFileSaver.save(text, name, filters);
      if (path) setNotice({ title: "Export Complete", message: `${exportedText(title, rows)}\n\n${path}` });
    } catch (error) {
      setNotice({ title: "Export Failed", message: errorText(error) });
    }
  };
  return { save, notice: notice && <NoticeDialog notice={notice} onClose={() => setNotice(null)} /> };
}
