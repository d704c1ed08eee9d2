// Looking an Instagram account up by its number: one routine for the
// dashboard's card and for the right-click item on every Instagram id a Meta
// profile shows. A found profile becomes a Meta profile of one live lookup,
// which the workspace joins to the account it describes or adds to the case;
// every other answer is a notice in the program's own words.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { buildCaseFile } from "../model/case/buildCase";
import type { CaseFile, Profile, RawData } from "../model/types";
import { invokeJson } from "../shell";
import type { Notice } from "../ui/dialogs/NoticeDialog";
import { errorText } from "../util/errorText";
import { useEscape } from "../ui/escape";

export const LOOKUP_TITLE = "Instagram Lookup";
export const LOOKUPS_OFF = "Instagram lookups are switched off. Switch them on in Settings → Online Access → Instagram Lookup, and sign in there once.";

/** What the card's field keeps of typed or pasted text. */
export const keepLookupInput = (text: string) => text.replace(/[^A-Za-z0-9_.-]/g, "");

const record = (value: unknown): RawData => (typeof value === "object" && value !== null && !Array.isArray(value) ? (value as RawData) : {});
const text = (value: unknown) => (typeof value === "string" ? value : "");

/**
 * The case of one Meta profile made from a found lookup, as a parse would have given it: the
 * account's facts from the page Instagram showed, and the lookup itself with
 * when, where and what digest it was read.
 */
export function lookupCase(reply: RawData): CaseFile | undefined {
  const id = text(reply.profileId);
  const user = record(record(reply.json).user);
  if (!id) return undefined;
  const username = text(user.username);
  const fullName = text(user.full_name);
  const picture = text(user.profile_pic_url);
  const entry: RawData = {
    provider: "meta",
    meta_ids: [id],
    meta_usernames: username ? [username] : [],
    names: fullName ? [fullName] : [],
    meta_request: { service: "Instagram", account_identifier: id },
    meta_account_facts: user,
    instagram_live_lookup: true,
    live_profile_lookups: [
      {
        looked_up_at: text(reply.lookedUpAt),
        http_status: reply.status,
        requested_url: text(reply.requestedUrl),
        response_sha256: text(reply.responseSha256),
        profile_url: text(reply.profileUrl),
        fields: { instagramId: id, ...user },
        ...(picture ? { profile_picture: picture } : {}),
      },
    ],
  };
  return buildCaseFile({ ok: true, profiles: [entry] });
}

/** The lookup's own profile in its case. */
export const lookedUpProfile = (lookup: CaseFile): Profile | undefined => lookup.providers.flatMap((group) => group.profiles)[0];

export interface LookupHooks {
  /** Whether the user allowed lookups (Settings, Online Access). */
  enabled: boolean;
  /** The workspace's "add an Instagram lookup profile" action, given the lookup's case. */
  onFound: (lookup: CaseFile) => void;
  notify: (notice: Notice) => void;
  /** Opens Settings, for the notice of lookups switched off. */
  openSettings: () => void;
}

/** The lookup routine and whether one is under way. */
export function useProfileLookup({ enabled, onFound, notify, openSettings }: LookupHooks) {
  const [busy, setBusy] = useState(false);
  const lookup = useCallback(
    async (profileId: string) => {
      if (!enabled) {
        notify({ title: LOOKUP_TITLE, message: LOOKUPS_OFF, action: { label: "Open Settings", run: openSettings } });
        return;
      }
      setBusy(true);
      try {
        const reply = record(await invokeJson("lookup_instagram_profile", { profileId }));
        const found = reply.ok === true ? lookupCase(reply) : undefined;
        if (found && lookedUpProfile(found)) onFound(found);
        else notify({ title: LOOKUP_TITLE, message: text(reply.message) || "Instagram did not answer the lookup the way Zarvo expected." });
      } catch (error) {
        notify({ title: LOOKUP_TITLE, message: errorText(error) });
      } finally {
        setBusy(false);
      }
    },
    [enabled, onFound, notify, openSettings],
  );
  return { lookup, busy };
}

export type ProfileLookup = ReturnType<typeof useProfileLookup>;

const LookupContext = createContext<ProfileLookup | null>(null);
export const ProfileLookupProvider = ({ lookup, children }: { lookup: ProfileLookup; children: ReactNode }) => (
  <LookupContext.Provider value={lookup}>{children}</LookupContext.Provider>
);

export function InstagramLookupCard() {
  const lookup = useContext(LookupContext);
  const [typed, setTyped] = useState("");
  if (!lookup) return null;
  return (
    <div className="panel tool-card">
      <h3>Lookup IG Profile by Account #</h3>
      <p>Opens this account's Instagram profile page with the Instagram account Zarvo is signed in with.</p>
      <form
        className="instagram-lookup-form"
        onSubmit={(event) => {
          event.preventDefault();
          if (typed) void lookup.lookup(typed);
        }}
      >
        <input type="text" aria-label="Instagram account #" placeholder="Instagram account #" value={typed} onChange={(e) => setTyped(keepLookupInput(e.target.value))} />
        <button type="submit" disabled={!typed || lookup.busy}>
          {lookup.busy ? "Looking up..." : "Lookup"}
        </button>
      </form>
    </div>
  );
}

function LookupMenu({ x, y, onLookup, onClose }: { x: number; y: number; onLookup: () => void; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  useEscape(onClose);
  useEffect(() => {
    const onPointer = (event: PointerEvent) => {
      if (!ref.current?.contains(event.target as Node)) close.current();
    };
    document.addEventListener("pointerdown", onPointer, true);
    return () => {
      document.removeEventListener("pointerdown", onPointer, true);
    };
  }, []);
  return createPortal(
    <div ref={ref} className="source-menu" role="menu" aria-label="Instagram Lookup" style={{ position: "fixed", left: x, top: y }}>
      <button type="button" role="menuitem" autoFocus onClick={onLookup}>
        Look Up on Instagram
      </button>
    </div>,
    document.body,
  );
}

// Whether the page shown is an Instagram account's, whose ids are Instagram ids.
const InstagramPage = createContext(false);
export const InstagramIdsOn = ({ on, children }: { on: boolean; children: ReactNode }) => <InstagramPage.Provider value={on}>{children}</InstagramPage.Provider>;

/** An Instagram id on an Instagram profile's page: right-click to look the account up. Plain text elsewhere. */
export function InstagramIdControl({ id, children }: { id: string; children?: ReactNode }) {
  const offered = useContext(InstagramPage);
  const lookup = useContext(LookupContext);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const shown = children ?? id;
  if (!lookup || !offered) return <>{shown}</>;
  const open = (event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    setMenu({ x: event.clientX, y: event.clientY });
  };
  return (
    <>
      <span className="instagram-id" title="Right-click to look this account up on Instagram" onContextMenu={open}>
        {shown}
      </span>
      {menu && (
        <LookupMenu
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          onLookup={() => {
            setMenu(null);
            void lookup.lookup(id);
          }}
        />
      )}
    </>
  );
}

/** The text with every run of 5 to 30 digits made a lookup control. */
export function InstagramIdsInText({ text: shown }: { text: string }) {
  const parts = shown.split(/(?<!\d)(\d{5,30})(?!\d)/);
  return <>{parts.map((part, i) => (i % 2 === 1 ? <InstagramIdControl key={i} id={part} /> : part))}</>;
}
