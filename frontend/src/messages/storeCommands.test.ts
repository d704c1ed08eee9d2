import { threadLabel } from "./threadNames";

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
