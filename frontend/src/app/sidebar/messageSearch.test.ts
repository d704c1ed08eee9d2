// @vitest-environment node
import { installMockShell, type MockShell } from "../../shell/mock";
import { profileOf } from "../../test-fixtures/profile";
import { messageStoresKey, runMessageSearch, searchHint, type MessageSearch } from "./messageSearch";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
});

const withStore = (id: string, key = "meta_message_store") => profileOf({ provider: "meta", id, raw: { [key]: { path: `/stores/${id}.sqlite`, count: 1 } } });

describe("the message search", () => {
  test("stays current over a case change that leaves every message store where it was", () => {
    const before = messageStoresKey([withStore("a"), profileOf({ provider: "meta", id: "no-store" })]);
    expect(messageStoresKey([{ ...withStore("a"), displayName: "Renamed" }, profileOf({ provider: "meta", id: "no-store" })])).toBe(before);
    expect(messageStoresKey([withStore("a"), withStore("b")])).not.toBe(before);
    expect(messageStoresKey([profileOf({ provider: "meta", id: "a", raw: { meta_message_store: { path: "/moved/a.sqlite", count: 1 } } })])).not.toBe(before);
  });

  test("asks each store once in case order, counts the failed ones and reports after each answer", async () => {
    shell.handle("search_profile_message_store", ({ path }) => {
      if (path === "/stores/b.sqlite") throw "database disk image is malformed";
      return path === "/stores/c.sqlite";
    });
    const states: MessageSearch[] = [];
    const profiles = [withStore("a"), profileOf({ provider: "meta", id: "no-store" }), withStore("b", "discord_message_store"), withStore("c", "communication_message_store")];
    await runMessageSearch(
      "(555) 010-0001",
      profiles,
      "case",
      () => true,
      (state) => states.push(state),
    );
    expect(shell.callsOf("search_profile_message_store")).toEqual(["a", "b", "c"].map((id) => ({ path: `/stores/${id}.sqlite`, query: "(555) 010-0001", phone: "5550100001" })));
    const last = states.at(-1)!;
    expect(last).toMatchObject({ pending: false, failed: 1, stores: "case" });
    expect([...last.matches]).toEqual(["meta:c"]);
    expect(states.slice(0, -1).every((s) => s.pending)).toBe(true);
    expect(searchHint("(555) 010-0001", last)).toBe("1 message store unavailable");
  });

  test("a run that is no longer current stops without reporting again", async () => {
    let current = true;
    shell.handle("search_profile_message_store", () => {
      current = false;
      return true;
    });
    const states: MessageSearch[] = [];
    await runMessageSearch(
      "zebra",
      [withStore("a"), withStore("b")],
      "case",
      () => current,
      (state) => states.push(state),
    );
    expect(shell.callsOf("search_profile_message_store")).toHaveLength(1);
    expect(states).toHaveLength(1);
    expect(states[0].pending).toBe(true);
  });

  test.each<[string, MessageSearch | null, string]>([
    ["ze", null, "Use 3+ characters to include stored messages"],
    ["zebra", null, "Profiles - press Enter to search messages too"],
    ["zebra", { query: "zeb", matches: new Set(), pending: false, failed: 0, stores: "" }, "Profiles - press Enter to search messages too"],
    ["zebra", { query: "zebra", matches: new Set(), pending: true, failed: 0, stores: "" }, "Searching message stores…"],
    ["zebra", { query: "zebra", matches: new Set(), pending: false, failed: 2, stores: "" }, "2 message stores unavailable"],
    ["zebra", { query: "zebra", matches: new Set(), pending: false, failed: 0, stores: "" }, "Profiles and messages"],
  ])("the line under %j", (text, search, line) => expect(searchHint(text, search)).toBe(line));
});
