// The Instagram account Zarvo looks profiles up with. The sign-in window
// answers through an event that can come long after Settings was closed, so
// this state lives as long as the workspace.
import { useCallback, useState } from "react";
import { invokeCommand, invokeJson, useShellEvent } from "../../shell";
import { failureText, READING, readingOf, type Reading } from "../../util/reading";
import { readSetting, settingKeys, writeSetting } from "../../storage/settings";

export interface InstagramSession {
  signedIn: boolean;
  capturedAt?: string;
  accountId?: string;
}

const SIGN_IN_ENDED: Record<string, string> = {
  signedIn: "Signed in. Lookups now use this Instagram account.",
  closed: "The sign-in window was closed before signing in finished.",
  timedOut: "Signing in took over 20 minutes, so the window was closed. Click Sign In to try again.",
};

export const SIGNING_IN = "Signing in to Instagram";

function readSession(answer: unknown): InstagramSession {
  if (typeof answer !== "object" || answer === null) throw "Zarvo's answer about the Instagram sign-in could not be read.";
  const a = answer as Record<string, unknown>;
  return {
    signedIn: a.signedIn === true,
    capturedAt: typeof a.capturedAt === "string" ? a.capturedAt : undefined,
    accountId: typeof a.accountId === "string" ? a.accountId : undefined,
  };
}

export function useInstagramLookup() {
  const [enabled, setEnabledState] = useState(() => readSetting(settingKeys.instagramLookup) === "true");
  const [session, setSession] = useState<Reading<InstagramSession>>(READING);
  const [signingIn, setSigningIn] = useState(false);
  const [message, setMessage] = useState("");

  const setEnabled = useCallback((on: boolean) => {
    setEnabledState(on);
    writeSetting(settingKeys.instagramLookup, on ? "true" : "false");
  }, []);

  const readStatus = useCallback(async () => {
    setSession(await readingOf(invokeJson("instagram_session_status").then(readSession)));
  }, []);

  const signIn = useCallback(async () => {
    setMessage("");
    setSigningIn(true);
    try {
      await invokeCommand("open_instagram_login");
    } catch (error) {
      setSigningIn(false);
      setMessage(failureText(error, SIGNING_IN));
    }
  }, []);

  const signOut = useCallback(async () => {
    try {
      await invokeCommand("sign_out_instagram");
      setMessage("Signed out of Instagram.");
    } catch (error) {
      setMessage(failureText(error, "Signing out of Instagram"));
    }
    await readStatus();
  }, [readStatus]);

  useShellEvent<{ state?: unknown; message?: unknown }>("instagram-login", (payload) => {
    setSigningIn(false);
    const state = typeof payload?.state === "string" ? payload.state : "";
    if (state === "signedIn") setEnabled(true);
    const own = typeof payload?.message === "string" && payload.message.trim() ? payload.message : "";
    setMessage(Object.hasOwn(SIGN_IN_ENDED, state) ? SIGN_IN_ENDED[state] : own || "Signing in to Instagram did not finish.");
    void readStatus();
  });

  return { enabled, setEnabled, session, signingIn, message, readStatus, signIn, signOut };
}

export type InstagramLookup = ReturnType<typeof useInstagramLookup>;
