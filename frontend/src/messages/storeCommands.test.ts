import { threadLabel } from "./storeCommands";

const ID = "340282366841710300949128137443944310000";

test.each<[string, string, string[], number | undefined, string]>([
  ["the return's own name", "Weekend plans", ["alice", "bob"], undefined, "Weekend plans"],
  ["a name that is only the id gives way to the participants", ID, ["alice.example", "bob.r"], undefined, "alice.example, bob.r"],
  ["no name", "", ["alice.example"], undefined, "alice.example"],
  ["more people than the label holds", "", ["a", "b", "c", "d", "e"], undefined, "a, b, c and 2 more"],
  ["members the store counts beyond those listed", "", ["a", "b", "c"], 2500, "a, b, c and 2,497 more"],
  ["nobody known: the id is all there is", "", [], 4, ID],
])("%s", (_, name, participants, members, expected) => {
  expect(threadLabel(ID, name, participants, members)).toBe(expected);
});
