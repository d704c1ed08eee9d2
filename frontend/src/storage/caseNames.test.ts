// @vitest-environment node
import { caseNameProblem, cleanCaseName, uniqueCaseName } from "./caseNames";

test.each<[string, string | null]>([
  ["", null],
  ["   ", null],
  ["Operation Lantern 2024", null],
  ["a<b", "A case name cannot contain <. Windows does not allow it in a name."],
  ["a/b/c", "A case name cannot contain /. Windows does not allow it in a name."],
  ["what? *now*", "A case name cannot contain ? *. Windows does not allow them in a name."],
  ["line\nbreak\tand tab", "A case name cannot contain a line break or tab. Windows does not allow it in a name."],
  ['x:"y"\n', 'A case name cannot contain : ". Windows does not allow them in a name.'],
  ["a|b\\c>\u0001", "A case name cannot contain | \\ > a line break or tab. Windows does not allow them in a name."],
  ["Case 12.", "A case name cannot end with a period."],
  ["con", '"con" is a name Windows keeps for itself. Choose another.'],
  ["LPT9.notes", '"LPT9.notes" is a name Windows keeps for itself. Choose another.'],
  ["Com1.tar.gz", '"Com1.tar.gz" is a name Windows keeps for itself. Choose another.'],
  ["COM0", null],
  ["Console", null],
  ["a".repeat(80), null],
  ["a".repeat(81), "A case name can be up to 80 characters. This one is 81."],
  // Characters, not UTF-16 units, are counted.
  ["☕".repeat(40) + "😀".repeat(40), null],
])("the problem of %j", (name, problem) => {
  expect(caseNameProblem(name)).toBe(problem);
});

test.each<[string, string]>([
  ["Smith: burglary", "Smith - burglary"],
  ["Smith:burglary", "Smith - burglary"],
  ["a<b>c", "a b c"],
  ["  many   spaces\tand\ttabs  ", "many spaces and tabs"],
  ["ends with dots...", "ends with dots"],
  ["ends with. . .", "ends with"],
  ["nul", "nul case"],
  ["AUX.txt", "AUX case.txt"],
  ["x".repeat(79) + " y", "x".repeat(79)],
  ["x".repeat(79) + ".yz", "x".repeat(79)],
  ["", ""],
])("cleaning %j gives %j, which passes the check", (name, cleaned) => {
  expect(cleanCaseName(name)).toBe(cleaned);
  expect(caseNameProblem(cleaned)).toBeNull();
});

test.each<[string, string[], string]>([
  ["Lantern", [], "Lantern"],
  ["Lantern", ["lantern"], "Lantern (2)"],
  ["Lantern", ["LANTERN", "lantern (2)"], "Lantern (3)"],
  ["Lantern", ["Lantern (2)"], "Lantern"],
  ["", [], "Case"],
  ["???", ["case"], "Case (2)"],
  ["notes.META", [], "notes.META case"],
  ["__unsaved_workspace__", [], "__unsaved_workspace__ case"],
  ["a".repeat(80), ["a".repeat(80)], "a".repeat(76) + " (2)"],
])("a unique name for %j with %j taken is %j", (name, taken, unique) => {
  expect(uniqueCaseName(name, taken)).toBe(unique);
  expect(caseNameProblem(unique)).toBeNull();
});
