// The files of a tower dump whose records lie in no search window: their times
// name no zone the reader knows, so the store keeps them without a time.
import type { DescribedFile } from "./towerDumpSearch";

const count = (n: number) => n.toLocaleString("en-US");

function untimedText(file: DescribedFile, untimed: number): string {
  const which =
    file.records === 1
      ? "its record gives"
      : untimed === file.records
        ? `all ${count(untimed)} of its records give`
        : `${count(untimed)} of its ${count(file.records)} records ${untimed === 1 ? "gives" : "give"}`;
  return `${file.name}: ${which} a time in no time zone the reader knows, so no search finds ${untimed === 1 ? "it" : "them"}.`;
}

export default function UntimedFilesNote({ files }: { files: DescribedFile[] }) {
  const untimed = files.filter((file) => (file.untimed ?? 0) > 0);
  if (untimed.length === 0) return null;
  return (
    <div className="dialog-note" role="note" aria-label="Records without a time">
      {untimed.map((file) => (
        <p key={file.id}>{untimedText(file, file.untimed ?? 0)}</p>
      ))}
    </div>
  );
}
