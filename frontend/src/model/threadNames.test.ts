import { messageThreadName } from "./threadNames";

const RAW = "340282366920938463463374607431768211456";

test.each<[string, Record<string, unknown>, string | null]>([
  ["the return's own name", { thread_id: RAW, thread_name: "Weekend plans", participants: ["alice", "bob"] }, "Weekend plans"],
  ["a raw id as its name: its people", { thread_id: `instagram:${RAW}`, thread_name: RAW, participants: ["alice (Instagram: 1784)", "bob", "alice"] }, "alice, bob"],
  ["no name: its people, and how many more", { thread_id: RAW, participants: ["a", "b", "c", "d"], participant_count: 6 }, "a, b, c and 3 more"],
  ["no one listed: the id is all there is", { thread_id: RAW }, RAW],
  ["the return's unthreaded messages", { thread_name: "Unthreaded" }, null],
  ["no thread", {}, null],
])("a message's thread is named by %s", (_what, message, name) => {
  expect(messageThreadName(message)).toBe(name);
});
