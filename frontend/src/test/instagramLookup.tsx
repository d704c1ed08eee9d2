// The Instagram lookup as a profile page holds it, for the tests of the
// lookup and of the sections that show its ids: the card, a page's text with
// ids on it, and a found reply of the lookup command.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { vi } from "vitest";
import { InstagramIdsInText, InstagramIdsOn, InstagramLookupCard, ProfileLookupProvider, useProfileLookup, type LookupHooks } from "../providers/instagramLookup";
import type { Notice } from "../ui/dialogs/NoticeDialog";
import { flush } from "./flush";

export const FOUND = {
  ok: true,
  outcome: "found",
  message: "",
  status: 200,
  profileId: "77",
  requestedUrl: "https://site.test/uid/77/",
  location: "/JaneD",
  lookedUpAt: "2026-12-19T23:10:01+00:00",
  json: {
    source: "Instagram profile page",
    user: { pk: "77", id: "77", username: "JaneD", full_name: "Jane Doe", profile_pic_url: "https://cdn.test/p.jpg", follower_count: "1,234" },
  },
  body: null,
  responseSha256: "ab".repeat(32),
  profileUrl: "https://site.test/JaneD/",
};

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

export function show(enabled = true, children?: ReactNode) {
  const hooks = { enabled, onFound: vi.fn(), notify: vi.fn<(notice: Notice) => void>(), openSettings: vi.fn() };
  render(<Harness hooks={hooks}>{children}</Harness>);
  return hooks;
}

export async function lookUpFromMenu(control: Element) {
  fireEvent.contextMenu(control);
  await act(async () => {
    fireEvent.click(within(screen.getByRole("menu", { name: "Instagram Lookup" })).getByRole("menuitem", { name: "Look Up on Instagram" }));
    await flush();
  });
}
