import { act, fireEvent, screen } from "@testing-library/react";
import { attachLiveLookup, liveLookupFacts } from "../model/case/combineCases";
import { buildCaseFile } from "../model/case/buildCase";
import { installMockShell, type MockShell } from "../shell/mock";
import { flush } from "../test/flush";
import { FOUND, lookUpFromMenu, show } from "../test/instagramLookup";
import { keepLookupInput, lookedUpProfile, lookupCase, LOOKUPS_OFF } from "./instagramLookup";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
});

test.each([
  ["digits kept", "1784140", "1784140"],
  ["letters, _ . and - kept", "Jane_D.x-1", "Jane_D.x-1"],
  ["spaces, signs and other scripts dropped", " 12 3!4\u00e9\uff11 ", "1234"],
])("the card's field: %s", (_, typed, kept) => {
  expect(keepLookupInput(typed)).toBe(kept);
});

test("a found reply becomes an Instagram profile of one lookup, read as its card reads it", () => {
  const profile = lookedUpProfile(lookupCase(FOUND)!)!;
  expect([profile.provider, profile.id, profile.providerLabel, profile.profileIdLabel, profile.displayName]).toEqual(["meta", "77", "INSTAGRAM ACCOUNT", "Instagram ID", "JaneD"]);
  expect(profile.raw.meta_account_facts).toEqual(FOUND.json.user);
  const [entry] = profile.raw.live_profile_lookups as Record<string, unknown>[];
  expect(liveLookupFacts(entry)).toMatchObject({
    instagram_id: "77",
    username: "JaneD",
    profile_picture: "https://cdn.test/p.jpg",
    lookup_captured_at: FOUND.lookedUpAt,
    lookup_http_status: 200,
    lookup_source_url: FOUND.requestedUrl,
    lookup_response_sha256: FOUND.responseSha256,
  });

  // The case's Instagram account of that number receives it.
  const held = buildCaseFile({ ok: true, profiles: [{ provider: "meta", meta_ids: ["77"], meta_request: { service: "Instagram", account_identifier: "77" } }] })!;
  const attached = attachLiveLookup(held, profile);
  expect(attached.target?.raw.live_profile_lookups).toHaveLength(1);
});

async function lookUp(typed: string) {
  fireEvent.change(screen.getByRole("textbox", { name: "Instagram account #" }), { target: { value: typed } });
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Lookup" }));
    await flush();
  });
}

test("Lookup waits for a number; a found account goes to the workspace", async () => {
  shell.handle("lookup_instagram_profile", () => JSON.stringify(FOUND));
  const hooks = show();
  expect(screen.getByRole<HTMLButtonElement>("button", { name: "Lookup" }).disabled).toBe(true);
  await lookUp("77");
  expect(shell.callsOf("lookup_instagram_profile")).toEqual([{ profileId: "77" }]);
  expect(hooks.onFound).toHaveBeenCalledOnce();
  expect(lookedUpProfile(hooks.onFound.mock.calls[0][0])?.id).toBe("77");
  expect(hooks.notify).not.toHaveBeenCalled();
});

test.each<[string, () => void, string]>([
  [
    "an outcome other than found",
    () =>
      shell.handle("lookup_instagram_profile", () => JSON.stringify({ ...FOUND, ok: false, outcome: "notFound", json: null, message: "Instagram shows no account for this ID." })),
    "Instagram shows no account for this ID.",
  ],
  [
    "a refusal",
    () =>
      shell.handle("lookup_instagram_profile", () => {
        throw "An Instagram user ID is a number.";
      }),
    "An Instagram user ID is a number.",
  ],
])("%s is a notice in the program's words, and nothing joins the case", async (_, arrange, text) => {
  arrange();
  const hooks = show();
  await lookUp("12a");
  expect(hooks.notify).toHaveBeenCalledWith({ title: "Instagram Lookup", message: text });
  expect(hooks.onFound).not.toHaveBeenCalled();
});

test("with lookups off nothing is asked, and the notice leads to Settings", async () => {
  const hooks = show(false);
  await lookUp("77");
  expect(shell.callsOf("lookup_instagram_profile")).toEqual([]);
  const notice = hooks.notify.mock.calls[0][0];
  expect(notice.message).toBe(LOOKUPS_OFF);
  notice.action?.run();
  expect(hooks.openSettings).toHaveBeenCalledOnce();
});

test("on an Instagram page each run of 5 to 30 digits is a right-click lookup; elsewhere ids stay text", async () => {
  shell.handle("lookup_instagram_profile", () => JSON.stringify(FOUND));
  show();
  const instagram = screen.getByTestId("instagram");
  expect([...instagram.querySelectorAll(".instagram-id")].map((e) => e.textContent)).toEqual(["17841400000000002"]);
  expect(instagram.textContent).toBe("bob.example (Instagram: 17841400000000002) and 1234");
  expect(screen.getByTestId("other").querySelector(".instagram-id")).toBeNull();

  await lookUpFromMenu(instagram.querySelector(".instagram-id")!);
  expect(shell.callsOf("lookup_instagram_profile")).toEqual([{ profileId: "17841400000000002" }]);
  expect(screen.queryByRole("menu")).toBeNull();
});
