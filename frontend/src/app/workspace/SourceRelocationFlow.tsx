// Returns that are no longer where the case has them: after a case is opened,
// and when a screen could not read one of its files, each of its source paths
// is checked as recorded and through the case's relocations. Missing ones are listed with one folder choice that looks for
// them there (the chosen folder as the return itself or one of its parents,
// then the program's search for folders renamed since the parse); each one
// found becomes a relocation the case keeps and the program reads through.
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { filesBelowMissing, locationGuesses, relocateSourcePath, sendRelocations, withRelocations } from "../../model/case/sourceRelocation";
import { parentFolder, pathExists, sourceFiles } from "../../model/returnAttribution";
import type { CaseFile, SourceRelocation } from "../../model/types";
import { invokeCommand, invokeJson, openDialog } from "../../shell";
import { Modal } from "../../ui/dialogs/Modal";
import { SOURCE_MISSING } from "../../ui/sourceFiles";
import type { Notice } from "../../ui/dialogs/NoticeDialog";
import { errorText } from "../../util/errorText";
import { lastPart } from "./parseOutcome";
import { hasReturnFileExtension } from "./reparseTexts";
import { readUnpackedItems, takeUnnoted, unpackedNotice } from "./unpackedCopies";

export const MISSING_RETURNS_TITLE = "Some Returns Have Moved";
export const SEARCHING_TEXT = "Zarvo is looking in the chosen folder for folders renamed since the case was parsed.";
export const NOTHING_FOUND_TEXT = "None of the missing source files are in the chosen folder. Choose the folder that holds them or a folder above it.";

interface RelocationOptions {
  current: () => CaseFile;
  setCaseFile: (update: (shown: CaseFile) => CaseFile) => void;
  notify: (notice: Notice) => void;
}

interface MissingScreen {
  missing: string[];
  status: "idle" | "searching" | "none";
}

/** The case's source paths, trimmed, each once. */
export function caseSourcePaths(caseFile: CaseFile): string[] {
  const paths: string[] = [];
  for (const raw of caseFile.sourcePaths) {
    const path = raw.trim();
    if (path && !paths.includes(path)) paths.push(path);
  }
  return paths;
}

/** Every file the case's profiles were read from. */
function caseFiles(caseFile: CaseFile): string[] {
  return caseFile.providers.flatMap((group) => group.profiles.flatMap((profile) => sourceFiles(profile)));
}

/** The source paths found neither where they were recorded nor where the relocations put them. */
export async function missingSources(paths: readonly string[], relocations: readonly SourceRelocation[]): Promise<string[]> {
  const checks = await Promise.all(
    paths.map(async (path) => {
      if (await pathExists(path)) return null;
      const mapped = relocateSourcePath(path, relocations);
      return mapped !== null && (await pathExists(mapped)) ? null : path;
    }),
  );
  return checks.filter((path): path is string => path !== null);
}

/** The folder a missing return is looked for as: a return file by the folder it was in. */
function searchedFolder(missing: string): string {
  return (hasReturnFileExtension(missing) && parentFolder(missing)) || missing;
}

/** The guess that holds the missing folder: the first where a few of its files exist. */
async function guessedLocation(missing: string, chosen: string, files: readonly string[]): Promise<string | null> {
  const guesses = locationGuesses(missing, chosen);
  for (const guess of guesses) {
    if (files.length === 0) {
      // Without files to check, the chosen folder itself counts only under the missing folder's own name.
      if (guess === guesses[0] && lastPart(chosen).toLowerCase() !== lastPart(missing).toLowerCase()) continue;
      if (await pathExists(guess)) return guess;
      continue;
    }
    const sample = files.slice(0, 3).map((relative) => `${guess.replace(/\/$/, "")}/${relative}`);
    if ((await Promise.all(sample.map(pathExists))).some(Boolean)) return guess;
  }
  return null;
}

async function renamedFolder(root: string, relative: string[]): Promise<string | null> {
  if (relative.length === 0) return null;
  try {
    const found = await invokeCommand<unknown>("find_renamed_source", { root, relative, maxDepth: 5 });
    return typeof found === "string" && found !== "" ? found : null;
  } catch {
    return null;
  }
}

/** Decrypted returns missing unpacked copies get one notice, once per return; a failed call is let go. */
async function noteUnpackedCopies(paths: string[], notify: (notice: Notice) => void): Promise<void> {
  if (paths.length === 0) return;
  let reply: unknown;
  try {
    reply = await invokeJson<unknown>("unpacked_copies_missing", { paths });
  } catch {
    return;
  }
  const fresh = takeUnnoted(readUnpackedItems(reply));
  if (fresh.length > 0) notify(unpackedNotice(fresh));
}

export function useSourceRelocation(options: RelocationOptions) {
  const latest = useRef(options);
  latest.current = options;
  const [screen, setScreen] = useState<MissingScreen | null>(null);
  // Returns the investigator chose to go on without are not asked about again until the case is opened again.
  const skipped = useRef(new Set<string>());
  const checking = useRef(false);
  const shown = useRef(false);
  shown.current = screen !== null;

  // A check answers only if nothing newer (another check, a folder chosen, going on without) came since it began.
  const generation = useRef(0);
  const listMissing = async (caseFile: CaseFile) => {
    const mine = ++generation.current;
    const missing = (await missingSources(caseSourcePaths(caseFile), caseFile.sourceRelocations)).filter((path) => !skipped.current.has(path));
    if (mine === generation.current) setScreen(missing.length > 0 ? { missing, status: "idle" } : null);
  };

  /** After a case is opened: lists its returns that are missing; nothing shows when all are found. */
  const check = async (caseFile: CaseFile) => {
    skipped.current.clear();
    void noteUnpackedCopies(caseSourcePaths(caseFile), latest.current.notify);
    await listMissing(caseFile);
  };

  // A screen that could not read one of the case's files: a return may have moved since the case was opened.
  useEffect(() => {
    const onMissing = () => {
      if (checking.current || shown.current) return;
      checking.current = true;
      void listMissing(latest.current.current()).finally(() => {
        checking.current = false;
      });
    };
    window.addEventListener(SOURCE_MISSING, onMissing);
    return () => window.removeEventListener(SOURCE_MISSING, onMissing);
  }, []);

  const locate = async (shown: MissingScreen) => {
    generation.current++;
    const picked = await openDialog({ title: "Choose the folder the missing returns are in now", directory: true, multiple: false });
    const chosen = Array.isArray(picked) ? picked[0] : picked;
    if (typeof chosen !== "string" || chosen === "") return;
    const files = caseFiles(latest.current.current());
    const folders = [...new Set(shown.missing.map(searchedFolder))];
    const below = new Map(folders.map((folder) => [folder, filesBelowMissing(folder, files)]));
    const found: SourceRelocation[] = [];
    for (const folder of folders) {
      const to = await guessedLocation(folder, chosen, below.get(folder) ?? []);
      if (to) found.push({ from: folder, to });
    }
    const left = folders.filter((folder) => !found.some((r) => r.from === folder));
    if (left.length > 0) {
      setScreen({ ...shown, status: "searching" });
      for (const folder of left) {
        const to = await renamedFolder(chosen, below.get(folder) ?? []);
        if (to) found.push({ from: folder, to });
      }
    }
    const list = withRelocations(latest.current.current().sourceRelocations, found);
    if (found.length > 0) {
      latest.current.setCaseFile((c) => ({ ...c, sourceRelocations: list }));
      sendRelocations(list);
    }
    const still = found.length === 0 ? shown.missing : await missingSources(shown.missing, list);
    setScreen(still.length === 0 ? null : { missing: still, status: found.length === 0 ? "none" : "idle" });
  };

  const ui: ReactNode = screen && (
    <MissingReturnsDialog
      screen={screen}
      onLocate={() =>
        void locate(screen).catch((failure) => {
          setScreen({ ...screen, status: "idle" });
          latest.current.notify({ title: "Unable to Locate the Returns", message: errorText(failure) });
        })
      }
      onSkip={() => {
        generation.current++;
        for (const path of screen.missing) skipped.current.add(path);
        setScreen(null);
      }}
    />
  );

  return { check, ui };
}

function MissingReturnsDialog({ screen, onLocate, onSkip }: { screen: MissingScreen; onLocate: () => void; onSkip: () => void }) {
  const titleId = useId();
  const searching = screen.status === "searching";
  const one = screen.missing.length === 1;
  return (
    <Modal labelledBy={titleId} className="reparse-dialog missing-returns-dialog" onEscape="stays open">
      <h2 id={titleId}>{MISSING_RETURNS_TITLE}</h2>
      <p>
        {one
          ? "This return of the case is no longer where the case has it. Choose the folder it is in now, or a folder above it."
          : "These returns of the case are no longer where the case has them. Choose the folder they are in now, or a folder above it."}
      </p>
      <ol className="reparse-returns">
        {screen.missing.map((path) => (
          <li key={path} className="reparse-return">
            <div className="reparse-return-path">{lastPart(path)}</div>
            <div className="dialog-note">{path}</div>
          </li>
        ))}
      </ol>
      {searching && <p role="status">{SEARCHING_TEXT}</p>}
      {screen.status === "none" && <p className="warning-text">{NOTHING_FOUND_TEXT}</p>}
      <div className="dialog-buttons">
        <button type="button" onClick={onSkip} disabled={searching}>
          Go On Without Them
        </button>
        <button type="button" className="primary" onClick={onLocate} disabled={searching}>
          Locate…
        </button>
      </div>
    </Modal>
  );
}
