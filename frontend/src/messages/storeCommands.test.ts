import { timeJumpBlocked } from "./storeCommands";
import type { ReaderFilter } from "./readerQuery";
import { threadLabel } from "../model/threadNames";

const RAW = "340282366841710300949128137443944310000";
const ID = `Instagram:${RAW}`;
const ALICE = ["alice.example", "bob.r", "alice.example (Instagram: 17841400000000001)", "bob.r (Instagram: 17841400000000002)"];

test.each<[string, string, string[], number | undefined, string]>([
  ["the return's own name", "Weekend plans", ["alice", "bob"], undefined, "Weekend plans"],
  ["a name that is the raw id gives way to the people, each once", RAW, ALICE, undefined, "alice.example, bob.r"],
  ["so does the whole id", ID, ALICE, undefined, "alice.example, bob.r"],
  ["no name", "", ["alice.example"], undefined, "alice.example"],
  ["a word that names a list of its own is kept", "likes", ["alice.example"], undefined, "likes"],
  ["more people than the label holds", "", ["a", "b", "c", "d", "e"], undefined, "a, b, c and 2 more"],
  ["members the store counts beyond those listed", "", ["a", "b", "c"], 2500, "a, b, c and 2,497 more"],
  ["nobody known: the id is all there is", RAW, [], 4, RAW],
])("%s", (_, name, participants, members, expected) => {
  expect(threadLabel(ID, name, participants, members)).toBe(expected);
});

test.each<[string, Partial<ReaderFilter>, string | undefined]>([
  ["no filter in its way", {}, undefined],
  ["a text search", { search: "hello" }, "Go to Time is off while a text search is active: clear the search to jump to a time."],
  ["a From date", { fromDate: "2023-03-02T00:00:00" }, "Go to Time is off while the From or To date is set: clear the dates to jump to a time."],
  ["a direction", { direction: "incoming" }, "Go to Time is off while the Direction filter is set: clear it to jump to a time."],
  ["a category turned off", { disabledCategories: ["Likes"] }, "Go to Time is off while categories are turned off: clear the category filter to jump to a time."],
])("Go to Time under %s", (_, given, why) => {
  const filter = { search: "", fromDate: "", toDate: "", direction: "all", disabledCategories: [], ...given } as ReaderFilter;
  expect(timeJumpBlocked(filter)).toBe(why);
});
