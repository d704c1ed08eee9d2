import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState, type ComponentType } from "react";
import { installMockShell, type MockShell } from "../shell/mock";
import { flush } from "../test/flush";
import { CrashBoundary, drawFailureContext } from "./CrashScreen";
import { lazyScreen } from "./lazyScreen";

let shell: MockShell;
let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  shell = installMockShell();
  // React prints every caught drawing error; the tests read the log instead.
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  consoleError.mockRestore();
});

function Fails({ error }: { error: unknown }): never {
  throw error;
}

function Breakable({ error }: { error: unknown }) {
  const [broken, setBroken] = useState(false);
  return broken ? (
    <Fails error={error} />
  ) : (
    <button type="button" onClick={() => setBroken(true)}>
      break
    </button>
  );
}

test("a drawing error replaces the application with the crash screen and logs where it happened", async () => {
  const error = new TypeError("profile.rows is undefined");
  error.stack = "TypeError: profile.rows is undefined\n    at ProfilePage (index.js:1:1)";
  const reload = vi.fn();
  render(
    <CrashBoundary reload={reload}>
      <h1>Workspace</h1>
      <section>
        <Breakable error={error} />
      </section>
    </CrashBoundary>,
  );
  fireEvent.click(screen.getByRole("button", { name: "break" }));

  const alert = screen.getByRole("alert");
  expect(screen.queryByRole("heading", { name: "Workspace" })).toBeNull();
  expect(screen.getByRole("heading", { name: "Something went wrong" })).toBeTruthy();
  expect(alert.textContent).toContain(
    "Zarvo hit an error while drawing this screen. Reload to carry on. The error has been written to Zarvo's log: Settings, Support Log saves it to send to support.",
  );
  const reloadButton = screen.getByRole("button", { name: "Reload" });
  expect(document.activeElement).toBe(reloadButton);
  const details = alert.querySelector("details")!;
  expect(details.open).toBe(false);
  expect(details.querySelector("summary")!.textContent).toBe("Details");
  expect(details.querySelector("pre")!.textContent).toBe("TypeError: profile.rows is undefined\n    at ProfilePage (index.js:1:1)");

  fireEvent.click(reloadButton);
  expect(reload).toHaveBeenCalledTimes(1);

  await flush();
  const [report] = shell.callsOf("append_error_log");
  expect(report.source).toBe("window");
  expect(report.message).toBe("TypeError: profile.rows is undefined\n    at ProfilePage (index.js:1:1)");
  expect(report.context).toMatch(/^screen failed to draw: at Fails .* < at Breakable .* < at section .* < at CrashBoundary/);
});

test.each<[string, unknown, string]>([
  ["a thrown text", "no profile selected", "no profile selected"],
  ["a thrown object", { code: 3 }, '{"code":3}'],
])("the details of %s", (_, thrown, text) => {
  render(
    <CrashBoundary>
      <Fails error={thrown} />
    </CrashBoundary>,
  );
  expect(screen.getByRole("alert").querySelector("pre")!.textContent).toBe(text);
});

test.each<[string | undefined, string]>([
  [undefined, "screen failed to draw"],
  ["", "screen failed to draw"],
  [
    "\n    at Broken (a.js:1:1)\n\n    at div\n    at Section (b.js:2:2)\n    at main\n    at App (c.js:3:3)",
    "screen failed to draw: at Broken (a.js:1:1) < at div < at Section (b.js:2:2) < at main",
  ],
])("the report's place for the component stack %j", (stack, context) => {
  expect(drawFailureContext(stack)).toBe(context);
});

describe("screens in script chunks", () => {
  test("nothing is drawn while the chunk loads, then the screen", async () => {
    type MapProps = { name: string };
    let load!: (module: { default: ComponentType<MapProps> }) => void;
    const Map = lazyScreen<MapProps>(() => new Promise((resolve) => (load = resolve)));
    const view = render(
      <CrashBoundary>
        <div data-testid="slot">
          <Map name="Scene" />
        </div>
      </CrashBoundary>,
    );
    expect(screen.getByTestId("slot").innerHTML).toBe("");
    await act(async () => load({ default: ({ name }) => <p>Map {name}</p> }));
    expect(view.getByText("Map Scene")).toBeTruthy();
  });

  test("a chunk that fails to load ends in the crash screen", async () => {
    const Map = lazyScreen<object>(() => Promise.reject(new TypeError("Failed to fetch dynamically imported module")));
    render(
      <CrashBoundary>
        <Map />
      </CrashBoundary>,
    );
    expect(await screen.findByRole("heading", { name: "Something went wrong" })).toBeTruthy();
    await flush();
    expect(shell.callsOf("append_error_log")[0].message).toMatch(/^TypeError: Failed to fetch dynamically imported module/);
  });
});
