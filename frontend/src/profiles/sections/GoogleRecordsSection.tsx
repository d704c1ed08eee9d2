// "google-records": the record sections of a Google return, each over its own
// list (store-backed lists are read when they come near), and the Drive file
// buttons that open a copy of a document in its usual program.

import { useMemo, useState } from "react";
import { errorText } from "../../util/errorText";
import type { Profile } from "../../model/types";
import { firstValue } from "../../model/values";
import { invokeCommand } from "../../shell";
import { revealedNote } from "../../media/openMedia";
import type { CellAction, SectionRow } from "../../tables/RecordSection";
import { GOOGLE_RECORD_SPECS, GOOGLE_ROW_SHAPES } from "./googleRecords";
import { StoredRecordSection } from "./StoredRecordSection";

export const READ_OUT_FAILED = "The file could not be read out of the return.";

const text = (value: unknown) => (firstValue(value) ?? "").trim();

/** A Drive row can be opened when it names a document on disk, or a member together with its archive. */
export const canOpenDriveFile = (row: SectionRow) => text(row.document_path) !== "" || (text(row.archive_member) !== "" && text(row.archive_source) !== "");

/** The name a copy is opened under: the member's base name, less a trailing "(n)" before its extension. */
export function openedName(member: string): string {
  const base = member.replace(/\\/g, "/").split("/").pop() ?? "";
  return base.replace(/\s*\(\d+\)(?=(\.[^.]*)?$)/, "");
}

/** Said when the system showed the file in its folder, since opening it would have run it. */

/** Prepares a Drive file for opening and hands it to the system; resolves to a note (a failure, a file shown in its folder), else "". */
export async function openDriveFile(row: SectionRow): Promise<string> {
  const member = text(row.archive_member);
  const source = text(row.archive_source);
  const local = text(row.document_path);
  const title = text(row.title) || "the file";
  try {
    const path = await invokeCommand<string | null>("prepare_media_for_native_open", {
      localPath: local || undefined,
      archiveSource: source || undefined,
      archiveMember: member || undefined,
      sourceName: openedName(member || local || text(row.title)) || undefined,
    });
    if (!path) return `Could not open ${title}: ${READ_OUT_FAILED}`;
    const opened = await invokeCommand<{ revealed?: boolean } | null>("open_with_system", { target: path });
    return opened?.revealed ? revealedNote(title) : "";
  } catch (failure) {
    return `Could not open ${title}: ${errorText(failure)}`;
  }
}

export function GoogleRecordsSection({ profile, zone, sourcePaths }: { profile: Profile; zone: string; sourcePaths?: readonly string[] }) {
  const [openNote, setOpenNote] = useState("");
  const driveActions = useMemo<Record<string, CellAction>>(
    () => ({
      file: {
        available: canOpenDriveFile,
        title: "Click to open a copy in its usual program",
        run: (row) => {
          setOpenNote("");
          void openDriveFile(row).then(setOpenNote);
        },
      },
    }),
    [],
  );
  return (
    <div className="google-records">
      {GOOGLE_RECORD_SPECS.map((spec) => (
        <StoredRecordSection
          key={spec.field}
          profile={profile}
          zone={zone}
          sourcePaths={sourcePaths}
          spec={spec}
          shape={GOOGLE_ROW_SHAPES[spec.field]}
          extra={spec.field === "google_drive_items" ? { cellActions: driveActions, status: openNote ? <span role="alert">{openNote}</span> : undefined } : undefined}
        />
      ))}
    </div>
  );
}
