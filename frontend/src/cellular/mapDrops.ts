// Files dropped on the cellular map: the database's classifier tells carrier
// cell-site lists from everything else, which is read as returns.
import { invokeJson } from "../shell";

interface Detected {
  path?: unknown;
  group?: unknown;
}

/** The dropped paths that are, or hold, the lists the classifier found, and the others. */
export async function classifyDrop(paths: readonly string[]): Promise<{ lists: string[]; returns: string[] }> {
  const answer = await invokeJson<unknown>("cell_site_db", { action: "detect", args: { paths } });
  const found = (Array.isArray(answer) ? (answer as Detected[]) : []).flatMap((d) =>
    [d.path, d.group].filter((p): p is string => typeof p === "string" && p !== ""),
  );
  const isList = (path: string) => found.some((p) => p === path || p.startsWith(`${path.replace(/[\\/]+$/, "")}/`));
  return { lists: paths.filter(isList), returns: paths.filter((p) => !isList(p)) };
}

export const readingHint = (count: number): string =>
  `Reading ${count} dropped item${count === 1 ? "" : "s"} as records: they join the map when the parse is done.`;

export const NO_IMPORT_HINT =
  "To add records, open the map from Cellular Records in the sidebar and drop them there, or drop them on Zarvo's window.";
