import { render, screen } from "@testing-library/react";
import { installMockShell, type MockShell } from "../shell/mock";
import { OpenedSourceNotice, openProvenanceSource, readOpenedSource } from "./sourceFiles";

const warning = "The archive member's checksum does not match: its contents may be damaged.";

test.each<[string, unknown, unknown]>([
  ["a bare path", "/cache/a.jpg", { path: "/cache/a.jpg" }],
  ["a path with its warning", { path: "/cache/a.jpg", warning }, { path: "/cache/a.jpg", warning }],
  ["a blank warning", { path: "/cache/a.jpg", warning: " " }, { path: "/cache/a.jpg" }],
  ["a warning that is not text", { path: "/cache/a.jpg", warning: 7 }, { path: "/cache/a.jpg" }],
])("the reply of opening a source file: %s", (_, reply, opened) => {
  expect(readOpenedSource(reply)).toEqual(opened);
});

test.each<[string, unknown]>([
  ["null", null],
  ["an object without a path", { warning }],
  ["a number", 3],
])("an answer of %s is refused rather than read as a path", (_, reply) => {
  expect(() => readOpenedSource(reply)).toThrow(/could not be read/);
});

describe("opening a source file", () => {
  let shell: MockShell;
  beforeEach(() => {
    shell = installMockShell();
  });

  test("sends the name and the case's inputs and reads the warning of a damaged member", async () => {
    shell.handle("open_provenance_source", () => ({ path: "/cache/a.jpg", warning }));
    await expect(openProvenanceSource("r.zip!a.jpg", ["/cases/r.zip"])).resolves.toEqual({
      path: "/cache/a.jpg",
      warning,
    });
    expect(shell.callsOf("open_provenance_source")).toEqual([{ fileName: "r.zip!a.jpg", sourcePaths: ["/cases/r.zip"] }]);
  });

  test("rejects with the program's text", async () => {
    shell.handle("open_provenance_source", () => {
      throw "Source filename is empty";
    });
    await expect(openProvenanceSource(" ", [])).rejects.toBe("Source filename is empty");
  });
});

test("the notice at an opened file shows its warning and the file, and nothing for a sound file", () => {
  const { rerender } = render(<OpenedSourceNotice opened={{ path: "/cache/a.jpg", warning }} />);
  expect(screen.getByRole("alert").textContent).toBe(`${warning} /cache/a.jpg`);
  rerender(<OpenedSourceNotice opened={{ path: "/cache/b.jpg" }} />);
  expect(screen.queryByRole("alert")).toBeNull();
  rerender(<OpenedSourceNotice opened={null} />);
  expect(screen.queryByRole("alert")).toBeNull();
});
