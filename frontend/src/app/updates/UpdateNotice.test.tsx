import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { renderToStaticMarkup } from "react-dom/server";
import { installMockShell, type MockShell } from "../../shell/mock";
import { releaseNotes } from "./releaseNotes";
import { formatDownloadSize, formatPublishedDate, UpdateBadge, UpdateDialogHost } from "./UpdateNotice";
import { resetUpdateStore, type UpdateCheckResult } from "./updateStore";

const HOUR = 3_600_000;

const release = (fields: Partial<UpdateCheckResult> = {}): UpdateCheckResult => ({
  ok: true,
  currentVersion: "0.2.1-beta.51",
  latestVersion: "0.3.0",
  updateAvailable: true,
  downloadUrl: "https://dl.test/Zarvo.deb?v=0.3.0",
  notes: "## Fixed\n- the map",
  sizeBytes: 150 * 1024 * 1024,
  sha256: "ab".repeat(32),
  publishedAt: "2025-03-04",
  error: "",
  ...fields,
});

const unreachable = (error: string): UpdateCheckResult => ({
  ...release({ ok: false, latestVersion: "", updateAvailable: false, downloadUrl: "", notes: "", sizeBytes: 0 }),
  sha256: "",
  publishedAt: "",
  error,
});

describe("the formats", () => {
  test.each<[number, string]>([
    [0, ""],
    [400 * 1024, "0 MB"],
    [150 * 1024 * 1024 + 600 * 1024, "151 MB"],
    [1023 * 1024 * 1024, "1,023 MB"],
    [1024 ** 3, "1.00 GB"],
    [1.5 * 1024 ** 3, "1.50 GB"],
  ])("%d bytes download as %j", (bytes, text) => expect(formatDownloadSize(bytes)).toBe(text));

  test.each<[string, string]>([
    ["2025-03-04", "March 4, 2025"],
    ["2025-03-04T23:30:00-05:00", new Date(Date.UTC(2025, 2, 5, 4, 30)).toLocaleDateString("en-US", { dateStyle: "long" })],
    ["", ""],
    ["soon", ""],
    ["2025-02-30", ""],
  ])("%j is published %j", (text, shown) => expect(formatPublishedDate(text)).toBe(shown));
});

describe("release notes", () => {
  const html = (notes: string) => renderToStaticMarkup(<>{releaseNotes(notes)}</>);

  test("a single number sign is dropped, two make a heading, and an indented line continues its item", () => {
    expect(html("# Zarvo 0.3.0\n## Fixed\n- maps that\n   stayed blank")).toBe("<h4>Fixed</h4><ul><li>maps that stayed blank</li></ul>");
  });

  test("paragraphs, lists, bold and code, and nothing else", () => {
    expect(html("First line\r\nsame **paragraph** with `a` and ``\n\n* one\n- two **open\nafter\n1. numbered [link](x) _it_ <b>raw</b>\n####### seven")).toBe(
      "<p>First line same <strong>paragraph</strong> with <code>a</code> and ``</p>" +
        "<ul><li>one</li><li>two **open</li></ul>" +
        "<p>after 1. numbered [link](x) _it_ &lt;b&gt;raw&lt;/b&gt; ####### seven</p>",
    );
  });
});

describe("the update notice", () => {
  let shell: MockShell;
  let answer: () => UpdateCheckResult | Promise<UpdateCheckResult>;

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-01-05T09:00:00Z"));
    resetUpdateStore();
    shell = installMockShell();
    answer = () => release();
    shell.handle("check_for_update", () => answer());
  });
  afterEach(() => vi.useRealTimers());

  const show = () =>
    render(
      <>
        <div data-testid="badges">
          <UpdateBadge />
        </div>
        <UpdateDialogHost />
      </>,
    );
  const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
  const focus = async (afterMs: number) => {
    vi.setSystemTime(Date.now() + afterMs);
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await wait(0);
  };
  const dialog = () => screen.queryByRole("dialog");
  const badge = () => screen.queryByRole("button", { name: /UPDATE/ });

  test("opens 1.5 s after start, and once put off comes back only for another version", async () => {
    show();
    await wait(1499);
    expect(shell.callsOf("check_for_update")).toHaveLength(0);
    await wait(1);
    const shown = within(dialog()!);
    expect(shown.getByRole("heading", { name: "Update Available" })).toBeTruthy();
    expect(shown.getByText("Version 0.3.0 - you have 0.2.1-beta.51")).toBeTruthy();
    expect(shown.getByText("Published March 4, 2025 · 150 MB download")).toBeTruthy();
    expect(shown.getByRole("heading", { name: "Fixed" })).toBeTruthy();
    expect(badge()!.title).toBe("Zarvo 0.3.0 is available");

    fireEvent.click(shown.getByRole("button", { name: "Remind me later" }));
    expect(dialog()).toBeNull();
    expect(badge()).toBeNull();

    await focus(5 * HOUR);
    expect(shell.callsOf("check_for_update")).toHaveLength(1);
    await focus(HOUR);
    expect(shell.callsOf("check_for_update")).toHaveLength(2);
    expect(dialog()).toBeNull();
    expect(badge()).toBeNull();

    answer = () => release({ latestVersion: "0.3.1" });
    await focus(6 * HOUR);
    expect(within(dialog()!).getByText("Version 0.3.1 - you have 0.2.1-beta.51")).toBeTruthy();
    expect(badge()).toBeTruthy();
    await wait(24 * HOUR);
    expect(shell.callsOf("check_for_update")).toHaveLength(3);
  });

  function deferred<T>() {
    let settle: (value: T) => void = () => {};
    let fail: (reason: unknown) => void = () => {};
    const promise = new Promise<T>((resolve, reject) => ((settle = resolve), (fail = reject)));
    return { promise, settle, fail };
  }

  test("a failed automatic check is silent, a check in flight is not doubled, and Check again tells why", async () => {
    answer = () => unreachable("Could not reach the update server: timed out");
    show();
    await wait(1500);
    expect(dialog()).toBeNull();
    expect(badge()).toBeNull();

    const pending = deferred<UpdateCheckResult>();
    answer = () => pending.promise;
    await focus(6 * HOUR);
    await focus(6 * HOUR);
    expect(shell.callsOf("check_for_update")).toHaveLength(2);
    await act(async () => pending.settle(release()));
    expect(within(dialog()!).getByRole("heading", { name: "Update Available" })).toBeTruthy();
    expect(badge()).toBeTruthy();

    // A later answer replaces the offer while the dialog stays open.
    answer = () => release({ latestVersion: "0.2.1-beta.51", updateAvailable: false });
    await focus(6 * HOUR);
    expect(within(dialog()!).getByRole("heading", { name: "Zarvo is Up to Date" })).toBeTruthy();
    expect(within(dialog()!).getByText("Version 0.2.1-beta.51")).toBeTruthy();
    expect(badge()).toBeNull();

    answer = () => {
      throw "Command check_for_update failed: boom";
    };
    fireEvent.click(screen.getByRole("button", { name: "Check again" }));
    await wait(0);
    expect(within(dialog()!).getByText("Command check_for_update failed: boom")).toBeTruthy();

    const again = deferred<UpdateCheckResult>();
    answer = () => again.promise;
    fireEvent.click(screen.getByRole("button", { name: "Check again" }));
    expect((screen.getByRole("button", { name: "Checking..." }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => again.settle(unreachable("Update server returned HTTP 500")));
    const problems = within(dialog()!)
      .getAllByRole("alert")
      .map((p) => p.textContent);
    expect(problems).toEqual([
      "The update server could not be reached, so there is no way to tell whether a newer version exists. Update server returned HTTP 500",
      "Command check_for_update failed: boom",
    ]);
  });

  test("the download follows the program's progress, and a failed start leaves the installer ready", async () => {
    const MiB = 1024 * 1024;
    answer = () => release({ sizeBytes: 100 * MiB });
    const download = deferred<string>();
    shell.handle("download_update", () => download.promise);
    shell.handle("install_update", () => {
      throw "Could not start the installer: No such file or directory (os error 2)";
    });
    show();
    await wait(1500);
    fireEvent.click(screen.getByRole("button", { name: "Download update" }));
    expect(shell.callsOf("download_update")).toEqual([{ url: "https://dl.test/Zarvo.deb?v=0.3.0", version: "0.3.0", expectedSha256: "ab".repeat(32), sizeBytes: 100 * MiB }]);
    expect((screen.getByRole("button", { name: "Downloading..." }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Remind me later" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole("status").textContent).toBe("Downloading 0% - 0 MB of 100 MB");

    // Without a length from the server the manifest's size stands.
    await act(async () => shell.emit("update-download-progress", { received: 50 * MiB, stage: "downloading", total: 0 }));
    expect(screen.getByRole("status").textContent).toBe("Downloading 50% - 50 MB of 100 MB");
    await act(async () => shell.emit("update-download-progress", { received: 300 * MiB, stage: "done", total: 200 * MiB }));
    expect(screen.getByRole("status").textContent).toBe("Downloading 100% - 300 MB of 200 MB");

    await act(async () => download.settle("/home/ana/.cache/com.vemo.zarvodesk/updates/Zarvo-Setup-0.3.0.deb"));
    expect(screen.getByText(/its checksum matches the one published/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Install and restart" }));
    await wait(0);
    expect(shell.callsOf("install_update")).toEqual([
      {
        installerPath: "/home/ana/.cache/com.vemo.zarvodesk/updates/Zarvo-Setup-0.3.0.deb",
        expectedSha256: "ab".repeat(32),
      },
    ]);
    expect(screen.getByRole("alert").textContent).toBe("Could not start the installer: No such file or directory (os error 2)");
    expect(screen.getByRole("button", { name: "Install and restart" })).toBeTruthy();
  });

  test("a failed download goes back to offering it", async () => {
    answer = () => release({ sizeBytes: 0 });
    shell.handle("download_update", () => {
      throw "An update is already downloading.";
    });
    show();
    await wait(1500);
    expect(screen.queryByText(/download$/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Download update" }));
    await wait(0);
    expect(screen.getByRole("alert").textContent).toBe("An update is already downloading.");
    expect((screen.getByRole("button", { name: "Download update" }) as HTMLButtonElement).disabled).toBe(false);
  });
});
