// The workspace's side of the provider tools: the Apple download, whose run
// outlives its window, and the Instagram lookup, whose found profiles join
// the case.
import { useCallback, type MutableRefObject, type ReactNode } from "react";
import { attachLiveLookup, combineCaseFiles } from "../../model/case/combineCases";
import { profileKey } from "../../model/caseFile";
import type { CaseFile } from "../../model/types";
import { AppleDownloadCard, AppleDownloadWindow } from "../../providers/AppleDownloadWindow";
import { useAppleDownload } from "../../providers/appleDownload";
import { InstagramLookupCard, lookedUpProfile, ProfileLookupProvider, useProfileLookup } from "../../providers/instagramLookup";
import type { Notice } from "../../ui/dialogs/NoticeDialog";

interface ProviderToolHooks {
  caseRef: MutableRefObject<CaseFile>;
  setCaseFile: (next: CaseFile) => void;
  openProfileOfKey: (key: string) => void;
  lookupsEnabled: boolean;
  notify: (notice: Notice) => void;
  openSettings: () => void;
  openHelp: (topicId: string) => void;
  /** Parses a folder into the case (the add-returns flow). */
  addFolder: (folder: string) => void;
}

export function useProviderTools(hooks: ProviderToolHooks) {
  const { caseRef, setCaseFile, openProfileOfKey } = hooks;
  const apple = useAppleDownload();

  // "Add an Instagram lookup profile": joined to the account it looked up when the case holds it, else added.
  const addLookupProfile = useCallback(
    (incoming: CaseFile) => {
      const lookup = lookedUpProfile(incoming);
      if (!lookup) return;
      const attached = attachLiveLookup(caseRef.current, lookup);
      if (attached.target) {
        setCaseFile(attached.caseFile);
        openProfileOfKey(profileKey(attached.target));
        return;
      }
      setCaseFile(combineCaseFiles(caseRef.current, incoming));
      openProfileOfKey(profileKey(lookup));
    },
    [caseRef, setCaseFile, openProfileOfKey],
  );
  const lookup = useProfileLookup({ enabled: hooks.lookupsEnabled, onFound: addLookupProfile, notify: hooks.notify, openSettings: hooks.openSettings });

  const cards = (
    <>
      <AppleDownloadCard download={apple} />
      <InstagramLookupCard />
    </>
  );
  const ui = apple.windowOpen && <AppleDownloadWindow download={apple} onAddToCase={hooks.addFolder} onHelp={() => hooks.openHelp("tool-apple-download")} />;
  const withLookups = (children: ReactNode) => <ProfileLookupProvider lookup={lookup}>{children}</ProfileLookupProvider>;
  return { cards, ui, withLookups };
}
