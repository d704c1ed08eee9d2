import { act, fireEvent, render, screen, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { StoredLookups } from "../profiles/sections/MetaAccountFactsSection";
import { attachLiveLookup, liveLookupFacts } from "../model/combineCases";
import { buildCaseFile } from "../model/buildCase";
import { profileSections } from "../model/sections";
import { MetaBasicInfo } from "../profiles/sections/ContactSection";
import { installMockShell, type MockShell } from "../shell/mock";
import { flush } from "../test/flush";
import type { Notice } from "../ui/dialogs/NoticeDialog";
import {
  InstagramIdsInText,
  InstagramIdsOn,
  InstagramLookupCard,
  keepLookupInput,
  lookedUpProfile,
  lookupCase,
  LOOKUPS_OFF,
  ProfileLookupProvider,
  useProfileLookup,
  type LookupHooks,
} from "./instagramLookup";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
});

const FOUND = {
  ok: true,
  outcome: "found",
  message: "",
  status: 200,
  profileId: "77",
  requestedUrl: "https://site.test/uid/77/",
  location: "/JaneD",
  lookedUpAt: "2026-12-19T23:10:01+00:00",
  json: { source: "Instagram profile page", user: { pk: "77", id: "77", username: "JaneD", full_name: "Jane Doe", profile_pic_url: "https://cdn.test/p.jpg", follower_count: "1,234" } },
  body: null,
  responseSha256: "ab".repeat(32),
  profileUrl: "https://site.test/JaneD/",
};

test.each([
  ["digits kept", "1784140", "1784140"],
  ["letters, _ . and - kept", "Jane_D.x-1", "Jane_D.x-1"],
  ["spaces, signs and other scripts dropped", " 12 3!4\u00e9\uff11 ", "1234"],
])("the card's field: %s", (_, typed, kept) => {
  expect(keepLookupInput(typed)).toBe(kept);
});

test("a found reply becomes an Instagram profile of one lookup, read as its card reads it", () => {
  const profile = lookedUpProfile(lookupCase(FOUND)!)!;
  expect([profile.provider, profile.id, profile.providerLabel, profile.profileIdLabel, profile.displayName]).toEqual([
    "meta",
    "77",
    "INSTAGRAM ACCOUNT",
    "Instagram ID",
    "JaneD",
  ]);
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

test("a found profile's BASIC INFO counts the values it shows: its one name, not the name again and the username", () => {
  const profile = lookedUpProfile(lookupCase(FOUND)!)!;
  const { container } = render(<MetaBasicInfo profile={profile} zone="UTC" />);
  expect([...container.querySelectorAll("dt")].map((dt) => dt.textContent)).toEqual(["Name"]);
  expect(profileSections(profile).find((s) => s.key === "contact")?.count).toBe(1);
  // A birth date and a phone (given twice) are shown, and counted, once each.
  const fuller = { ...profile, contact: { ...profile.contact, dateOfBirth: "1990-02-03", phoneNumbers: ["+15551234567", "+15551234567"] } };
  const again = render(<MetaBasicInfo profile={fuller} zone="UTC" />);
  expect([...again.container.querySelectorAll("dt")].map((dt) => dt.textContent)).toEqual(["Name", "DOB", "Phones"]);
  expect(profileSections(fuller).find((s) => s.key === "contact")?.count).toBe(3);
});

function Harness({ hooks, children }: { hooks: LookupHooks; children?: ReactNode }) {
  const lookup = useProfileLookup(hooks);
  return (
    <ProfileLookupProvider lookup={lookup}>
      <InstagramLookupCard />
      <InstagramIdsOn on>
        <p data-testid="instagram">
          <InstagramIdsInText text="bob.example (Instagram: 17841400000000002) and 1234" />
        </p>
        {children}
      </InstagramIdsOn>
      <p data-testid="other">
        <InstagramIdsInText text="Facebook 100000000000042" />
      </p>
    </ProfileLookupProvider>
  );
}

function show(enabled = true, children?: ReactNode) {
  const hooks = { enabled, onFound: vi.fn(), notify: vi.fn<(notice: Notice) => void>(), openSettings: vi.fn() };
  render(<Harness hooks={hooks}>{children}</Harness>);
  return hooks;
}

async function lookUpFromMenu(control: Element) {
  fireEvent.contextMenu(control);
  await act(async () => {
    fireEvent.click(within(screen.getByRole("menu", { name: "Instagram Lookup" })).getByRole("menuitem", { name: "Look Up on Instagram" }));
    await flush();
  });
}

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
    () => shell.handle("lookup_instagram_profile", () => JSON.stringify({ ...FOUND, ok: false, outcome: "notFound", json: null, message: "Instagram shows no account for this ID." })),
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

test("a lookup's card shows the facts it was read into, its account numbers as lookup controls and no other number", async () => {
  shell.handle("lookup_instagram_profile", () => JSON.stringify(FOUND));
  const id = "17841400000000077";
  const user = { pk: id, id, username: "JaneD", follower_count: "123456" };
  const found = lookedUpProfile(lookupCase({ ...FOUND, profileId: id, lookedUpAt: "", json: { user } })!)!;
  show(true, <StoredLookups profile={found} zone="UTC" />);
  expect(screen.getByRole("heading", { level: 4, name: /^Live Instagram Lookup/ }).textContent).toBe("Live Instagram Lookup — Capture time unavailable");
  const fact = (key: string) => document.querySelector(`[data-fact="${key}"]`)!;
  expect([fact("instagram_id"), fact("lookup_http_status"), fact("follower_count")].map((row) => row.textContent)).toEqual([`Instagram Id${id}`, "Lookup Http Status200", "Follower Count123456"]);
  const controls = [...document.querySelectorAll(".stored-lookup .instagram-id")];
  expect(controls.map((control) => [control.closest("[data-fact]")?.getAttribute("data-fact"), control.textContent])).toEqual([
    ["instagram_id", id],
    ["pk", id],
    ["id", id],
  ]);
  await lookUpFromMenu(fact("instagram_id").querySelector(".instagram-id")!);
  expect(shell.callsOf("lookup_instagram_profile")).toEqual([{ profileId: id }]);
});
