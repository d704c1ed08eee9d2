import { beforeEach, expect, test } from "vitest";
import { caseStore } from "../../storage/caseStore";
import { writeCaseCategories } from "../../bookmarks/categories";
import { blankWorkspace } from "../../model/caseFile";
import type { CaseFile } from "../../model/types";
import { installMockShell } from "../../shell/mock";
import { profileOf } from "../../test-fixtures/profile";
import { recordingReporter } from "../../test-fixtures/reporter";
import { caseBookmarks } from "./caseBookmarks";
import { exportBookmarks } from "../../exports/exhibit/exhibitBuilder";

const ALICE = profileOf({
  id: "42",
  provider: "meta",
  providerLabel: "Meta",
  displayName: "Alice",
  profileIdLabel: "Account ID",
  raw: { meta_message_store: { path: "/s/alice.sqlite" } },
});
const BO = profileOf({ id: "43", provider: "x", providerLabel: "X", primaryIdentifier: "@bo", profileIdLabel: "User ID" });
const CY = profileOf({ id: "44", provider: "x", providerLabel: "X", displayName: "Cy" });
const caseFile: CaseFile = {
  ...blankWorkspace(),
  providers: [
    { key: "meta", displayName: "Meta", icon: "", profiles: [ALICE] },
    { key: "x", displayName: "X Corp", icon: "", profiles: [BO, CY] },
  ],
};
const file = (key: string, bookmarks: Record<string, unknown>) => caseStore.set(key, JSON.stringify({ categories: [], bookmarks }));

beforeEach(() => {
  localStorage.clear();
  caseStore.clear();
  writeCaseCategories([{ id: "suspect", label: "Suspect", color: "#dc2626" }]);
  // Messages under the store's place in the profile, media and e-mail under the profile; a category the list no longer knows; an emptied item.
  file("zarvodesk.communication-bookmarks.v1:meta:42:meta_message_store", { m1: ["suspect", "important"], m2: ["gone"], m3: [] });
  file("zarvodesk.media-bookmarks.v1:meta:42", { p1: ["suspect"] });
  file("zarvodesk.email-bookmarks.v1:meta:42:emails", { e1: ["important"] });
  // A profile without a store files under itself.
  file("zarvodesk.communication-bookmarks.v1:x:43", { t1: "suspect" });
  // Another case's profile, and an entry of the store's path that no reader writes, are not this case's bookmarks.
  file("zarvodesk.communication-bookmarks.v1:meta:45:meta_message_store", { z: ["suspect"] });
  file("zarvodesk.communication-bookmarks.v1:/s/alice.sqlite", { y: ["suspect"] });
});

test("the inventory lists each bookmarked profile's sections and only the categories in use", () => {
  const { inventory, lists } = caseBookmarks(caseFile);
  expect(inventory).toEqual([
    {
      profileKey: "meta:42",
      providerKey: "meta",
      providerLabel: "Meta",
      profileLabel: "Alice",
      profileIdLabel: "Account ID",
      profileId: "42",
      total: 4,
      sections: [
        {
          section: "communications",
          label: "Communications",
          total: 2,
          categories: [
            { id: "important", label: "Important", color: "#f59e0b", count: 1 },
            { id: "suspect", label: "Suspect", color: "#dc2626", count: 1 },
            { id: "gone", label: "gone", color: "#94a3b8", count: 1 },
          ],
        },
        { section: "media", label: "Media", total: 1, categories: [{ id: "suspect", label: "Suspect", color: "#dc2626", count: 1 }] },
        { section: "emails", label: "Emails", total: 1, categories: [{ id: "important", label: "Important", color: "#f59e0b", count: 1 }] },
      ],
    },
    {
      profileKey: "x:43",
      providerKey: "x",
      providerLabel: "X Corp",
      profileLabel: "@bo",
      profileIdLabel: "User ID",
      profileId: "43",
      total: 1,
      sections: [{ section: "communications", label: "Timeline", total: 1, categories: [{ id: "suspect", label: "Suspect", color: "#dc2626", count: 1 }] }],
    },
  ]);
  expect(lists["meta:42"]?.communications).toEqual({ m1: ["suspect", "important"], m2: ["gone"] });
});

test("an item filed in two categories is exported under either", async () => {
  const shell = installMockShell();
  shell.handle("read_message_store_messages_by_ids", ({ ids }) => ({
    ok: true,
    messages: (ids as string[]).map((id) => ({ id, author: "Alice", body: id, sent: "2024-01-01T00:00:00Z" })),
  }));
  shell.handleShell("dialog_save", () => "/out/x.html");
  shell.handle("write_text_file", () => null);
  const { inventory, lists } = caseBookmarks(caseFile);
  const { runner, reports } = recordingReporter();
  await exportBookmarks(
    caseFile,
    ["meta:42|communications|important"],
    "one-report",
    false,
    lists,
    inventory,
    { format: "html", heading: "", theme: "light", zone: { value: "UTC", label: "UTC" }, hideRecipients: false },
    runner,
  );
  expect(shell.callsOf("read_message_store_messages_by_ids")).toEqual([{ path: "/s/alice.sqlite", ids: ["m1"] }]);
  expect(reports.at(-1)).toBe("success Report created with 1 item. /out/x.html");
});
